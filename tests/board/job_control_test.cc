#include "board/job_control.h"

#include <gtest/gtest.h>

#include <climits>

#include "support/fake_platform.h"
#include "support/temp_dir.h"
#include "support/work_dir_of.h"

namespace kestron {
namespace {

// A job control file its writer made reads back as written: the longest
// name the name line holds whole, an empty one, the widest numbers.
TEST(JobControlFile, WrittenFileReadsBackAtItsBounds) {
  struct Case {
    std::string uploader;
    int32_t first;
    int32_t last;
  } cases[] = {
      {std::string(kMaxUploaderName, 'n'), INT32_MIN, INT32_MAX},
      {"", 0, -1},
      {"JOHN DOE", 1, 12},
  };
  TempDir dir;
  FakePlatform fake;
  for (const Case& c : cases) {
    dir.Write("INFO.7", JobInfoText(c.uploader, c.first, c.last));
    std::optional<JobInfo> job = ReadJobInfo(fake, WorkDirOf(dir.work()), 7);
    ASSERT_TRUE(job) << c.uploader;
    EXPECT_EQ(job->node, 7);
    EXPECT_EQ(job->uploaderName, c.uploader + "\n");
    EXPECT_EQ(job->firstUpload, c.first);
    EXPECT_EQ(job->lastUpload, c.last);
  }
}

}  // namespace
}  // namespace kestron
