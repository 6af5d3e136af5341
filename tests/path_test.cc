/*
 * Checks the two ways a board's DOS-style name is brought to a file on a POSIX disk. ToPosixPath
 * rewrites the text, taking drive directories from the lookup passed in, and ResolveCase matches
 * each component against the entries on disk whatever their letter case. The second test makes its
 * files first, since its answers depend on them.
 */
#include "platform/posix/path.h"

#include <gtest/gtest.h>

#include "fake_platform.h"

namespace kestron {
namespace {

// D's directory ends in a slash, so D:\x gives /srv/d/x only if no second slash is put in.
std::optional<std::string> Env(const std::string& name) {
  if (name == "KESTRON_DRIVE_C") return std::string("/srv/c");
  if (name == "KESTRON_DRIVE_D") return std::string("/srv/d/");
  return std::nullopt;
}

TEST(ToPosixPath, TurnsBackslashesAndMappedDrivesIntoPosixPaths) {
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
  for (const Case& c : cases) EXPECT_EQ(ToPosixPath(c.name, Env), c.path) << c.name;
}

TEST(ResolveCase, FindsEachComponentIgnoringCaseExactNameFirst) {
  TempDir dir;
  dir.Write("Work/INFO.3", "a");
  dir.Write("Work/Sub/file_id.DIZ", "b");
  const std::string p = dir.path();
  struct Case {
    std::string path;
    std::string resolved;
  } cases[] = {
      {p + "/work/info.3", p + "/Work/INFO.3"},
      {p + "/WORK/Info.3", p + "/Work/INFO.3"},
      {p + "/Work/INFO.3", p + "/Work/INFO.3"},
      {p + "/work/SUB/FILE_ID.DIZ", p + "/Work/Sub/file_id.DIZ"},
      {p + "/work/sub/", p + "/Work/Sub/"},
      {p + "//work//new.txt", p + "/Work/new.txt"},    // a new last component
      {p + "/nodir/INFO.3", p + "/nodir/INFO.3"},      // stays as written
      {p + "/work/../WORK/info.3", p + "/Work/../Work/INFO.3"},
  };
  // Must run before info.3 is written below: with it there, the first row would resolve to
  // Work/info.3.
  for (const Case& c : cases) EXPECT_EQ(ResolveCase(c.path), c.resolved);

  // Of two case variants the exact one wins, otherwise the first in order.
  dir.Write("Work/info.3", "c");
  EXPECT_EQ(ResolveCase(p + "/work/info.3"), p + "/Work/info.3");
  // Info.3 matches neither spelling exactly; INFO.3 sorts first because upper case precedes lower
  // case in ASCII.
  EXPECT_EQ(ResolveCase(p + "/work/Info.3"), p + "/Work/INFO.3");
}

}  // namespace
}  // namespace kestron
