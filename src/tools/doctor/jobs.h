// kestron-doctor's look at the nodes: their work directories, their
// pending jobs with each upload's record, its destination and its listing.
#ifndef KESTRON_TOOLS_DOCTOR_JOBS_H_
#define KESTRON_TOOLS_DOCTOR_JOBS_H_

#include "tools/doctor/context.h"
#include "tools/doctor/report.h"

namespace kestron::doctor {

// Whether each node of the configuration's range has its work directory.
void ExamineNodes(Context& ctx, Report& report);

// The jobs waiting for the checker: a job control file outside the node
// range, and each node's job with the records of its uploads.
void ExamineJobs(Context& ctx, Report& report);

}  // namespace kestron::doctor

#endif  // KESTRON_TOOLS_DOCTOR_JOBS_H_
