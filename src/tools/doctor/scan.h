// kestron-doctor's look at the virus scan that the example batches'
// scan.sh does: the scanner it finds and the signatures it loads.
#ifndef KESTRON_TOOLS_DOCTOR_SCAN_H_
#define KESTRON_TOOLS_DOCTOR_SCAN_H_

#include <string>
#include <vector>

#include "tools/doctor/context.h"
#include "tools/doctor/report.h"

namespace kestron::doctor {

// The virus scan of scan.sh, which the batches `scanning` source, found
// as it finds its scanner along `path`: clamscan with
// KESTRON_CLAMAV_DATABASE when that is set, else clamdscan when clamd
// answers, else clamscan with its own database.
void ExamineScan(Context& ctx, Report& report, const std::string& path,
                 const std::vector<std::string>& scanning);

}  // namespace kestron::doctor

#endif  // KESTRON_TOOLS_DOCTOR_SCAN_H_
