#include "intake/job_polling.h"

#include "common/number.h"
#include "common/text_reader.h"

namespace kestron {

void CreateWaitMarker(Platform& platform, const WorkDir& workDir) {
  std::optional<std::string> name = workDir.WaitMarker();
  if (!name) return;
  if (std::unique_ptr<File> file = platform.OpenFile(*name, OpenMode::kWrite)) {
    file->Close();
  }
}

void RemoveWaitMarker(Platform& platform, const WorkDir& workDir) {
  if (std::optional<std::string> name = workDir.WaitMarker()) {
    platform.RemoveFile(*name);
  }
}

std::optional<JobInfo> ReadJobInfo(Platform& platform, const WorkDir& workDir,
                                   int32_t node) {
  std::optional<std::string> name = workDir.JobControlFileAsPolled(node);
  if (!name) return std::nullopt;
  std::unique_ptr<File> file = platform.OpenFile(*name, OpenMode::kRead);
  if (!file) return std::nullopt;
  TextReader reader(*file);
  JobInfo job;
  job.node = node;
  std::string first;
  std::string last;
  bool complete = reader.ReadLine(kUploaderNameReadSize, job.uploaderName) &&
                  reader.ReadLine(kJobNumberReadSize, first) &&
                  reader.ReadLine(kJobNumberReadSize, last);
  job.controlFile.identity = file->Identity();
  file->Close();
  if (!complete) return std::nullopt;
  job.firstUpload = ParseNumber(first);
  job.lastUpload = ParseNumber(last);
  return job;
}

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
    for (int64_t node = firstNode; node <= lastNode && !found; ++node) {
      found = ReadJobInfo(platform, workDir, static_cast<int32_t>(node));
    }
    if (poll == kGiveUpPoll) {
      giveUp = true;
      RemoveWaitMarker(platform, workDir);
    }
    if (!found && !giveUp) platform.Pause(kPollPauseMs);
    if (found || poll == kLastPoll) break;
  }
  if (found && !giveUp) return found;
  return std::nullopt;
}

}  // namespace kestron
