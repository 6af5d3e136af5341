// kestron-doctor's look at the archive types: their markers, their check
// batches, and the programs the batches call.
#ifndef KESTRON_TOOLS_DOCTOR_BATCHES_H_
#define KESTRON_TOOLS_DOCTOR_BATCHES_H_

#include "tools/doctor/context.h"
#include "tools/doctor/report.h"

namespace kestron::doctor {

// The types with a marker and each one's batch, whether the shell can run
// it, then whether the programs the batches call are on the PATH the
// checker will have, and whether the virus scan they do can be done.
void ExamineBatches(Context& ctx, Report& report);

}  // namespace kestron::doctor

#endif  // KESTRON_TOOLS_DOCTOR_BATCHES_H_
