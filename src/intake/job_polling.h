// The wait marker and the job control files through which the board hands
// over a node's batch of uploads.
#ifndef KESTRON_INTAKE_JOB_POLLING_H_
#define KESTRON_INTAKE_JOB_POLLING_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/work_dir.h"
#include "platform/platform.h"

namespace kestron {

// Read sizes of the job control file's lines.
inline constexpr size_t kUploaderNameReadSize = 30;  // 29 characters
inline constexpr size_t kJobNumberReadSize = 255;    // 254 characters

// The poll schedule of one wait.
inline constexpr int kPollPauseMs = 10000;
inline constexpr int kGiveUpPoll = 6;
inline constexpr int kLastPoll = 12;

// A handshake file as the checker read it. Its identity then (nothing when
// it could not be told) tells it at the clean-up from a file that the board
// has made anew under its name.
struct FileAsRead {
  std::optional<FileIdentity> identity;
};

struct JobInfo {
  int32_t node = 0;
  std::string uploaderName;  // line 1 as read, its line end included
  int32_t firstUpload = 0;
  int32_t lastUpload = 0;
  // The job control file as read, and the upload records that were read
  // for the job, by number: the clean-up deletes no other file.
  FileAsRead controlFile;
  std::map<int32_t, FileAsRead> recordsRead;
};

// Creates the wait marker empty (an existing one is emptied).
void CreateWaitMarker(Platform& platform, const WorkDir& workDir);

// Deletes the wait marker: no checker takes jobs any more.
void RemoveWaitMarker(Platform& platform, const WorkDir& workDir);

// Reads the node's job control file. Nothing when it cannot be opened or
// holds fewer than three lines (it may still be being written).
std::optional<JobInfo> ReadJobInfo(Platform& platform, const WorkDir& workDir,
                                   int32_t node);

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
