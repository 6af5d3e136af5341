// kestron-doctor's look at the work directory: whether a checker runs in
// it, and its configuration, line by line, with the settings after the
// lines.
#ifndef KESTRON_TOOLS_DOCTOR_CONFIGURATION_H_
#define KESTRON_TOOLS_DOCTOR_CONFIGURATION_H_

#include "tools/doctor/context.h"
#include "tools/doctor/report.h"

namespace kestron::doctor {

// Whether a checker runs, as kestron-submit tells it: the checker's lock
// is held from its start to its end, its wait marker there while it
// polls for jobs.
void ExamineChecker(Context& ctx, Report& report);

// Reads kestron.cfg into ctx.config as the checker reads it and explains
// each of its lines and settings. Whether the checker would go on with
// it: false when it cannot be opened, or when the work directory's name
// leaves no room for the nodes' names.
bool ExamineConfig(Context& ctx, Report& report);

}  // namespace kestron::doctor

#endif  // KESTRON_TOOLS_DOCTOR_CONFIGURATION_H_
