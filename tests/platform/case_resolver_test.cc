#include "platform/posix/case_resolver.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kestron {
namespace {

TEST(CaseResolver, FindsEachComponentIgnoringCaseExactNameFirst) {
  TempDir dir;
  dir.Write("Work/INFO.3", "a");
  dir.Write("Work/Sub/file_id.DIZ", "b");
  const std::string p = dir.path();
  CaseResolver resolver;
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
  for (const Case& c : cases) EXPECT_EQ(resolver.Resolve(c.path), c.resolved);

  // Of two case variants the exact one wins, otherwise the first in order.
  dir.Write("Work/info.3", "c");
  EXPECT_EQ(resolver.Resolve(p + "/work/info.3"), p + "/Work/info.3");
  EXPECT_EQ(resolver.Resolve(p + "/work/Info.3"), p + "/Work/INFO.3");
}

}  // namespace
}  // namespace kestron
