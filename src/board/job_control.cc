/*
 * Keeps the board handshake on disk: the wait marker counts by its presence alone, while a job
 * passes as three text lines that one function builds and another parses into a JobInfo.
 */
#include "board/job_control.h"

#include "board/text_reader.h"
#include "common/number.h"

namespace kestron {

void CreateWaitMarker(Platform& platform, const WorkDir& workDir) {
  std::optional<std::string> name = WaitMarker(workDir);
  if (!name) return;
  if (std::unique_ptr<File> file = platform.OpenFile(*name, OpenMode::kWrite)) {
    file->Close();
  }
}

void RemoveWaitMarker(Platform& platform, const WorkDir& workDir) {
  if (std::optional<std::string> name = WaitMarker(workDir)) {
    platform.RemoveFile(*name);
  }
}

std::optional<JobInfo> ReadJobInfo(Platform& platform, const WorkDir& workDir,
                                   int32_t node) {
  std::optional<std::string> name = JobControlFileAsPolled(workDir, node);
  if (!name) return std::nullopt;
  std::unique_ptr<File> file = platform.OpenFile(*name, OpenMode::kRead);
  if (!file) return std::nullopt;
  TextReader reader(*file);
  JobInfo job;
  job.node = node;
  std::string first;
  std::string last;
  // The && stops at the first line that cannot be read, so a file cut off after two lines leaves
  // complete false and yields no job.
  bool complete = reader.ReadLine(kUploaderNameReadSize, job.uploaderName) &&
                  reader.ReadLine(kJobNumberReadSize, first) &&
                  reader.ReadLine(kJobNumberReadSize, last);
  // Taken from the still open handle, so it belongs to the very file the lines came from, even if
  // the name is reused later.
  job.controlFile.identity = file->Identity();
  file->Close();
  if (!complete) return std::nullopt;
  job.firstUpload = ParseNumber(first);
  job.lastUpload = ParseNumber(last);
  // recordsRead is still empty here; only the control file's identity is filled in.
  return job;
}

std::string JobInfoText(std::string_view uploader, int32_t firstUpload,
                        int32_t lastUpload) {
  // For "Ann", 3 and 5 this gives "Ann\r\n3\r\n5\r\n".
  return std::string(uploader) + "\r\n" + std::to_string(firstUpload) +
         "\r\n" + std::to_string(lastUpload) + "\r\n";
}

}  // namespace kestron
