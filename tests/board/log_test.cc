#include "board/log.h"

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

// A name, a path or a batch's output can hold any byte: none reaches the
// log, or the terminal and journal that show standard error, as a control.
TEST(Log, EveryByteIsWrittenSafely) {
  const std::pair<std::string, std::string> cases[] = {
      {"GAME.ZIP\tsize 3", "GAME.ZIP\tsize 3"},
      {"\x1b]0;owned\x07title", "\\x1b]0;owned\\x07title"},
      {"\x1b[2K\x1b[1Aline erased", "\\x1b[2K\\x1b[1Aline erased"},
      {"one\r\n2026-12-31 23:59:58 forged", "one\\x0d\\x0a2026-12-31 23:59:58 forged"},
      {std::string("NUL\0in", 6), "NUL\\x00in"},
      {"Del\x7f", "Del\\x7f"},
      // Raw C1 bytes and other bytes that begin no UTF-8 sequence.
      {"\x80\x9b" "31m\xff\xfe", "\\x80\\x9b31m\\xff\\xfe"},
      // Cut, overlong, surrogate and beyond U+10FFFF: each byte alone.
      {"cut \xc3", "cut \\xc3"},
      {"\xc3(", "\\xc3("},
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      // Valid UTF-8 stays, but the C1 controls U+0080 to U+009F.
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"next\xc2\x85line \xc2\x9b" "31m \xc2\x9f\xc2\xa0",
       "next\\xc2\\x85line \\xc2\\x9b31m \\xc2\\x9f\xc2\xa0"},
      {"C:\\BBS\\xfer", "C:\\BBS\\xfer"},
  };
  for (const auto& [text, logged] : cases) {
    EXPECT_EQ(LogSafeText(text), logged) << text;
  }
  // The status window's echo gets the line as the log holds it.
  MemoryPlatform memory;
  memory.PutDirectory("C:\\WORK");
  Log log(memory, kWork);
  std::vector<std::string> echoed;
  log.EchoTo([&](std::string_view line) { echoed.emplace_back(line); });
  log.Upload(1, "EVIL\x1b[2J.ZIP", "uploader \x07JANE\r");
  const std::string line = "node 1 EVIL\\x1b[2J.ZIP uploader \\x07JANE\\x0d";
  EXPECT_EQ(*memory.Find("C:\\WORK\\kestron.log"), "2026-12-31 23:59:58 " + line + "\r\n");
  EXPECT_EQ(echoed, std::vector<std::string>{line});
}

TEST(Log, StartsAnewPastOneMebibyteKeepingOneOlderLog) {
  MemoryPlatform memory;
  memory.PutDirectory("C:\\WORK");
  const std::string full(kLogRotateBytes + 1, 'x');
  struct Case {
    std::string before;  // the log's bytes before the line
    bool rotates;
  } cases[] = {
      {std::string(kLogRotateBytes, 'x'), false},  // at the bound: stays
      {full, true},
  };
  for (const Case& c : cases) {
    memory.Put("C:\\WORK\\kestron.log", c.before);
    memory.Put("C:\\WORK\\kestron.log.1", "oldest");
    Log(memory, kWork).Write("next");
    const std::string line = "2026-12-31 23:59:58 next\r\n";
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
