// --help and --version of the four Linux programs, run as built: the answer
// on standard output, nothing on standard error, status 0, and nothing else
// done; every other flag stays the program's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "common/version.h"
#include "support/checker_process.h"
#include "support/temp_dir.h"

namespace kestron {
namespace {

// The names in the directory `path` and below it.
std::set<std::string> Names(const std::string& path) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(path)) {
    names.insert(e.path().string());
  }
  return names;
}

TEST(HelpAndVersion, EveryProgramAnswersOnStandardOutputAndDoesNothingElse) {
  TempDir dir;
  // The example board with a job for node 1: a checker or a submission
  // that ran in place of the answer would leave files behind or take it.
  std::filesystem::copy(KESTRON_EXAMPLES_DIR "/board", dir.path() + "/board",
                        std::filesystem::copy_options::recursive);
  const std::string work = dir.path() + "/board/work";
  const std::string upload = dir.path() + "/board/upload/GAME.ZIP";
  dir.Write("board/work/INFO.1", "JOHN DOE\r\n1\r\n1\r\n");
  dir.Write("board/work/FILE1.1", "DONE 0 " + upload + " " + dir.path() +
                                      "/board/files/GAME.ZIP " + dir.path() +
                                      "/board/files/DIR1 GAME.ZIP 488 "
                                      "12-22-26 ZIP\r\n");
  const std::set<std::string> before = Names(dir.path() + "/board");

  enum Answer { kUsage, kNameAndVersion, kNone };
  struct Case {
    const char* program;
    const char* binary;
    std::vector<std::string> arguments;
    Answer answer;
  } cases[] = {
      {"kestron", KESTRON_BINARY, {"--help"}, kUsage},
      {"kestron", KESTRON_BINARY, {"--version"}, kNameAndVersion},
      // Anywhere on the command line, beside a work directory and other
      // flags; the first of the two wins.
      {"kestron", KESTRON_BINARY, {"-q", work, "--help"}, kUsage},
      {"kestron", KESTRON_BINARY, {"--version", "--help", work}, kNameAndVersion},
      // Only the two words: any other flag is ignored as ever, so this is
      // a start without a work directory (in the test build, whose pause
      // before it ends is short).
      {"kestron", KESTRON_FASTTIME_BINARY, {"-h", "-version", "--Help", "-help"},
       kNone},
      {"kestron-submit", KESTRON_SUBMIT_BINARY, {"--help"}, kUsage},
      {"kestron-submit", KESTRON_SUBMIT_BINARY,
       {work, "--node", "1", "--uploader", "JOHN DOE", "--version", upload},
       kNameAndVersion},
      {"kestron-doctor", KESTRON_DOCTOR_BINARY, {"--help"}, kUsage},
      {"kestron-doctor", KESTRON_DOCTOR_BINARY, {work, "--version"}, kNameAndVersion},
      {"kestron-held", KESTRON_HELD_BINARY, {"--help"}, kUsage},
      {"kestron-held", KESTRON_HELD_BINARY, {work, "release", "--version"},
       kNameAndVersion},
      {"kestron-extract", KESTRON_EXTRACT_BINARY, {"--help"}, kUsage},
      {"kestron-extract", KESTRON_EXTRACT_BINARY,
       {upload, work + "/1/", "--version"}, kNameAndVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " +
                 ::testing::PrintToString(c.arguments));
    const std::string out = dir.path() + "/out", errors = dir.path() + "/errors";
    int status = WaitChecker(
        StartChecker(c.arguments, errors, {}, c.binary, out), 10000);
    std::string output = dir.Read("out"), errorText = dir.Read("errors");
    std::filesystem::remove(out);
    std::filesystem::remove(errors);
    const std::string program = c.program;
    switch (c.answer) {
      case kUsage:
        EXPECT_EQ(status, 0);
        EXPECT_EQ(output.rfind("usage: " + program + " ", 0), 0u) << output;
        EXPECT_TRUE(output.ends_with("\nSee " + program + "(1).\n")) << output;
        EXPECT_EQ(errorText, "");
        break;
      case kNameAndVersion:
        EXPECT_EQ(status, 0);
        EXPECT_EQ(output, program + " " + kVersion + "\n");
        EXPECT_EQ(errorText, "");
        break;
      case kNone:
        EXPECT_EQ(status, 2);
        EXPECT_EQ(output, "");
        EXPECT_EQ(errorText, "Wrong numbers of arguments\n");
        break;
    }
    EXPECT_EQ(Names(dir.path() + "/board"), before);
  }
}

}  // namespace
}  // namespace kestron
