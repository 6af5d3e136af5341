// kestron-doctor --try: a check batch run on a copy of an upload as the
// checker runs it, and what the checker makes of what it left.
#ifndef KESTRON_TOOLS_DOCTOR_TRY_H_
#define KESTRON_TOOLS_DOCTOR_TRY_H_

#include <string>

#include "tools/doctor/context.h"
#include "tools/doctor/report.h"

namespace kestron::doctor {

// Runs the check batch of `type` (from the upload's extension when
// empty) as the checker does, on a copy of `upload` in a private
// directory outside the work directory, with a node work directory of
// its own there; shows how it ended, what it wrote and left, and what the
// checker makes of that. The private directory goes with all in it. The
// status; kUsage when the upload cannot be read or copied.
int Try(Context& ctx, Report& report, const std::string& upload,
        std::string type);

}  // namespace kestron::doctor

#endif  // KESTRON_TOOLS_DOCTOR_TRY_H_
