/*
 * Scans the nodes in ascending order on each poll until a job turns up, a stop is requested or the
 * polls run out.
 */
#include "intake/job_polling.h"

namespace kestron {

std::optional<JobInfo> WaitForJob(Platform& platform, const WorkDir& workDir,
                                  int32_t firstNode, int32_t lastNode,
                                  bool& giveUp) {
  std::optional<JobInfo> found;
  for (int poll = 1;; ++poll) {
    // A stop ends the wait: no checker takes jobs any more.
    if (platform.StopRequested()) {
      if (!giveUp) RemoveWaitMarker(platform, workDir);
      return std::nullopt;
    }
    // The 64-bit counter can pass lastNode even when that is the largest int32_t.
    for (int64_t node = firstNode; node <= lastNode && !found; ++node) {
      found = ReadJobInfo(platform, workDir, static_cast<int32_t>(node));
    }
    if (poll == kGiveUpPoll) {
      giveUp = true;
      RemoveWaitMarker(platform, workDir);
    }
    // Once giveUp is set, the remaining polls follow without pauses.
    if (!found && !giveUp) platform.Pause(kPollPauseMs);
    if (found || poll == kLastPoll) break;
  }
  if (found && !giveUp) return found;
  return std::nullopt;
}

}  // namespace kestron
