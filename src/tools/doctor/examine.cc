// kestron-doctor's look at a whole set-up: every part in turn, as far as
// the checker would get.
#include <cstdio>

#include "board/config_file.h"
#include "tools/doctor/parts.h"

namespace kestron::doctor {

int Examine(Context& ctx, Report& report) {
  std::printf("Work directory %s\n", ctx.native.c_str());
  if (!ctx.dir) {
    report.Problem("the work directory's name leaves no room for kestron.cfg "
                   "beside it: the checker refuses it (status 2)");
    return report.Finish();
  }
  ExamineChecker(ctx, report);
  if (!ExamineConfig(ctx, report)) return report.Finish();
  // The batches are asked not to scan (whatever else may keep them from it).
  if (ctx.config.settings.scan == ScanSetting::kOff) {
    report.ListedUnscanned("scan = off in kestron.cfg");
  }
  ExamineBatches(ctx, report);
  ExamineNodes(ctx, report);
  ExamineJobs(ctx, report);
  ExamineHeld(ctx, report);
  return report.Finish();
}

}  // namespace kestron::doctor
