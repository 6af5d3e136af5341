// The parts of a set-up that kestron-doctor examines, each in its own file
// of this folder, in the order the doctor tells them. Each writes what it
// finds to the report as it finds it.
#ifndef KESTRON_TOOLS_DOCTOR_PARTS_H_
#define KESTRON_TOOLS_DOCTOR_PARTS_H_

#include <optional>
#include <string>
#include <vector>

#include "tools/doctor/context.h"
#include "tools/doctor/report.h"

namespace kestron::doctor {

// examine.cc: the whole set-up, every part below in turn, as far as the
// checker would get. The status.
int Examine(Context& ctx, Report& report);

// configuration.cc: whether a checker runs in the work directory, and its
// configuration, line by line, with the settings after the lines.

// Whether a checker runs, as kestron-submit tells it: the checker's lock
// is held from its start to its end, its wait marker there while it
// polls for jobs.
void ExamineChecker(Context& ctx, Report& report);

// Reads kestron.cfg into ctx.config as the checker reads it and explains
// each of its lines and settings. Whether the checker would go on with
// it: false when it cannot be opened, or when the work directory's name
// leaves no room for the nodes' names.
bool ExamineConfig(Context& ctx, Report& report);

// batches.cc: the archive types, their markers, their check batches, and
// the programs the batches call.

// The types with a marker and each one's batch, whether the shell can run
// it, then whether the programs the batches call are on the PATH the
// checker will have, and whether the virus scan they do can be done.
void ExamineBatches(Context& ctx, Report& report);

// scan.cc: the virus scan that the example batches' scan.sh does: the
// scanner it finds and the signatures it loads.

// The virus scan of scan.sh, which the batches `scanning` source, found
// as it finds its scanner along `path`: clamscan with
// KESTRON_CLAMAV_DATABASE when that is set, else clamdscan when clamd
// answers, else clamscan with its own database.
void ExamineScan(Context& ctx, Report& report, const std::string& path,
                 const std::vector<std::string>& scanning);

// service_unit.cc: the environment the checker gets from its systemd
// service unit, read to judge what the batches will find.

// Reads into ctx.unit and ctx.unitEnvironment the environment that the
// service unit gives the checker: the Environment= lines of
// kestron@.service (KESTRON_SERVICE_UNIT, or else the installed one) and of
// its drop-ins (UNIT.d/*.conf and
// /etc/systemd/system/kestron@.service.d/*.conf, in the order of their
// names).
void ReadCheckerEnvironment(Context& ctx);

// A variable of the checker's environment: the unit's, else the doctor's.
std::optional<std::string> CheckerVariable(Context& ctx, const std::string& name);

// Where CheckerVariable(ctx, name) comes from.
std::string FromWhere(const Context& ctx, const std::string& name);

// jobs.cc: the nodes, their work directories, their pending jobs with each
// upload's record, its destination and its listing.

// Whether each node of the configuration's range has its work directory.
void ExamineNodes(Context& ctx, Report& report);

// The jobs waiting for the checker: a job control file outside the node
// range, and each node's job with the records of its uploads.
void ExamineJobs(Context& ctx, Report& report);

// held_uploads.cc: the work directory's held folder.

// The uploads the checker holds, each with its record: information,
// but for a name whose numbers are all taken, so that the next upload of
// that name would stay at its source.
void ExamineHeld(Context& ctx, Report& report);

}  // namespace kestron::doctor

#endif  // KESTRON_TOOLS_DOCTOR_PARTS_H_
