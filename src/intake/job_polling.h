// The wait for a job: the poll of the nodes' job control files.
#ifndef KESTRON_INTAKE_JOB_POLLING_H_
#define KESTRON_INTAKE_JOB_POLLING_H_

#include <cstdint>
#include <optional>

#include "board/job_control.h"
#include "board/work_dir.h"
#include "platform/platform.h"

namespace kestron {

// The poll schedule of one wait.
inline constexpr int kPollPauseMs = 10000;
inline constexpr int kGiveUpPoll = 6;
inline constexpr int kLastPoll = 12;

// How long a wait for a job lasts before it gives up: the pauses before
// the give-up poll.
inline constexpr int kGiveUpSeconds = (kGiveUpPoll - 1) * kPollPauseMs / 1000;

// Polls nodes firstNode..lastNode every 10 s and returns the job of the
// lowest node that one of the first five polls finds. At the sixth poll it
// sets `giveUp` and deletes the wait marker; then it returns nothing. A job
// control file seen from the sixth poll on is left in place for the next
// start of the checker. A stop requested before a poll ends the wait too,
// the wait marker deleted: then it returns nothing with `giveUp` unset.
std::optional<JobInfo> WaitForJob(Platform& platform, const WorkDir& workDir,
                                  int32_t firstNode, int32_t lastNode,
                                  bool& giveUp);

}  // namespace kestron

#endif  // KESTRON_INTAKE_JOB_POLLING_H_
