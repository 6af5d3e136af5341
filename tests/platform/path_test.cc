/*
 * Checks path helpers on strings alone, without making files. Translate turns a board name into a
 * POSIX path through a drive lookup passed in, while DirectoryPart, NamePart and JoinPath take
 * paths apart at the last slash and put them together.
 */
#include "platform/posix/path.h"

#include <gtest/gtest.h>

namespace kestron {
namespace {

std::optional<std::string> Env(const std::string& name) {
  if (name == "KESTRON_DRIVE_C") return std::string("/srv/c");
  if (name == "KESTRON_DRIVE_D") return std::string("/srv/d/");
  return std::nullopt;
}

TEST(Translate, TurnsBackslashesAndMappedDrivesIntoPosixPaths) {
  struct Case {
    const char* name;
    std::optional<std::string> path;
  } cases[] = {
      {"/srv/work\\Info.3", "/srv/work/Info.3"},
      {"work\\3\\file_id.diz", "work/3/file_id.diz"},
      {"C:\\UP\\GAME.ZIP", "/srv/c/UP/GAME.ZIP"},
      {"c:\\UP\\", "/srv/c/UP/"},
      {"C:GAME.ZIP", "/srv/c/GAME.ZIP"},
      {"D:\\x", "/srv/d/x"},
      {"E:\\x", std::nullopt},  // a drive without a directory
      {"relative", "relative"},
  };
  for (const Case& c : cases) EXPECT_EQ(Translate(c.name, Env), c.path) << c.name;
}

TEST(PathText, SplitsAndJoinsAtTheLastSlash) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  } cases[] = {
      {"/srv/work/INFO.3", "/srv/work", "INFO.3"},
      {"/INFO.3", "/", "INFO.3"},
      {"INFO.3", "", "INFO.3"},
      {"work/", "work", ""},
      {"/", "/", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // The root keeps its slash, which tells /INFO.3 from the relative INFO.3, whose directory is
    // empty.
    EXPECT_EQ(DirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(NamePart(c.path), c.name) << c.path;
  }
  EXPECT_EQ(JoinPath("/srv/work", "INFO.3"), "/srv/work/INFO.3");
  EXPECT_EQ(JoinPath("/", "INFO.3"), "/INFO.3");
  EXPECT_EQ(JoinPath("work/", "INFO.3"), "work/INFO.3");
  // A slash added here would turn a relative name into one at the root.
  EXPECT_EQ(JoinPath("", "INFO.3"), "INFO.3");
}

}  // namespace
}  // namespace kestron
