// The job control file: any bytes give no job or a job whose name fits.
#include <cstdint>

#include "board/job_control.h"
#include "fuzz_check.h"
#include "platform/memory/memory_platform.h"

using namespace kestron;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  MemoryPlatform platform;
  platform.Put("W\\INFO.7", bytes);
  std::optional<JobInfo> job =
      ReadJobInfo(platform, *WorkDir::FromParameter("W"), 7);
  std::string text = TextOf(bytes);
  // No job is a valid answer for any bytes; the rules below bind only a job that was returned.
  if (!job) return 0;
  FUZZ_CHECK(job->node == 7);
  FUZZ_CHECK(!job->uploaderName.empty() && job->uploaderName.size() <= 29);
  size_t end = job->uploaderName.find('\n');
  // A line end may only be the name's last character, so the name never runs into a second line.
  FUZZ_CHECK(end == std::string::npos || end == job->uploaderName.size() - 1);
  FUZZ_CHECK(text.compare(0, job->uploaderName.size(), job->uploaderName) == 0);
  // Reading must leave the file in place, byte for byte; the lower-case name finds it too.
  FUZZ_CHECK(platform.Find("W\\info.7") && *platform.Find("W\\info.7") == bytes);
  return 0;
}
