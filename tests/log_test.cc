/*
 * Writes log lines through an in-memory platform and compares the resulting files byte for byte.
 * The platform's unmoved clock gives each line the same stamp, so whole lines can be expected
 * literally.
 */
#include "common/log.h"

#include <gtest/gtest.h>

#include "platform/memory/memory_platform.h"

namespace kestron {
namespace {

const WorkDir kWork = *WorkDir::FromParameter("C:\\WORK");

TEST(Log, EachEventIsOneLineOfDateTimeNodeAndUpload) {
  MemoryPlatform memory;
  memory.PutDirectory("C:\\WORK");
  Log log(memory, kWork);
  log.Write("start");
  log.Node(3, "job taken");
  log.Upload(3, "GAME.ZIP", "listed");
  ASSERT_TRUE(memory.Find("C:\\WORK\\KESTRON.LOG"));
  EXPECT_EQ(*memory.Find("C:\\WORK\\kestron.log"),
            "2026-12-31 23:59:58 start\r\n"
            "2026-12-31 23:59:58 node 3 job taken\r\n"
            "2026-12-31 23:59:58 node 3 GAME.ZIP listed\r\n");
}

TEST(Log, StartsAnewPastOneMebibyteKeepingOneOlderLog) {
  MemoryPlatform memory;
  memory.PutDirectory("C:\\WORK");
  // One byte past the bound, the smallest size that rotates.
  const std::string full(kLogRotateBytes + 1, 'x');
  struct Case {
    std::string before;  // the log's bytes before the line
    bool rotates;
  } cases[] = {
      {std::string(kLogRotateBytes, 'x'), false},  // at the bound: stays
      {full, true},
  };
  for (const Case& c : cases) {
    // Both files are put back for each case, so the first case leaves nothing to the second.
    memory.Put("C:\\WORK\\kestron.log", c.before);
    memory.Put("C:\\WORK\\kestron.log.1", "oldest");
    Log(memory, kWork).Write("next");
    const std::string line = "2026-12-31 23:59:58 next\r\n";
    // The size is judged before the line is added: a log exactly at the bound takes the line and
    // ends up past it.
    EXPECT_EQ(*memory.Find("C:\\WORK\\kestron.log"),
              c.rotates ? line : c.before + line);
    EXPECT_EQ(*memory.Find("C:\\WORK\\kestron.log.1"),
              c.rotates ? c.before : "oldest");
  }
}

TEST(Log, ALogThatCannotBeWrittenChangesNothing) {
  MemoryPlatform memory;  // no C:\WORK: the log cannot be made
  Log log(memory, kWork);
  log.Write("start");
  EXPECT_FALSE(memory.Find("C:\\WORK\\kestron.log"));
}

}  // namespace
}  // namespace kestron
