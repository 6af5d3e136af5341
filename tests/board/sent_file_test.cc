#include "board/sent_file.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/temp_dir.h"
#include "support/work_dir_of.h"

namespace kestron {
namespace {

// Records its writer made read back by their numbers, each filled out to
// its size: an empty one, the longest, one between.
TEST(SentFile, WrittenRecordsReadBackByNumber) {
  const std::string longest(kMaxUploaderText, 'L');
  TempDir dir;
  dir.Write("SENT.DAT", SentRecordText("") + SentRecordText(longest) +
                            SentRecordText("From node 3"));
  FakePlatform fake;
  WorkDir work = WorkDirOf(dir.work());
  EXPECT_EQ(ReadSentRecord(fake, work, 1), std::string(kMaxUploaderText, ' '));
  EXPECT_EQ(ReadSentRecord(fake, work, 2), longest);
  EXPECT_EQ(ReadSentRecord(fake, work, 3),
            "From node 3" + std::string(kMaxUploaderText - 11, ' '));
  EXPECT_FALSE(ReadSentRecord(fake, work, 4)) << "past the last record";
  EXPECT_FALSE(ReadSentRecord(fake, work, 0)) << "numbers count from 1";
  EXPECT_EQ(SentRecordText(longest).size(),
            static_cast<size_t>(kUploaderRecordSize));
}

}  // namespace
}  // namespace kestron
