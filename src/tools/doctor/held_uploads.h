// kestron-doctor's look at the work directory's held folder.
#ifndef KESTRON_TOOLS_DOCTOR_HELD_UPLOADS_H_
#define KESTRON_TOOLS_DOCTOR_HELD_UPLOADS_H_

#include "tools/doctor/context.h"
#include "tools/doctor/report.h"

namespace kestron::doctor {

// The uploads the checker holds, each with its record: information,
// but for a name whose numbers are all taken, so that the next upload of
// that name would stay at its source.
void ExamineHeld(Context& ctx, Report& report);

}  // namespace kestron::doctor

#endif  // KESTRON_TOOLS_DOCTOR_HELD_UPLOADS_H_
