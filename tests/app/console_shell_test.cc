#include "app/console/console_shell.h"

#include <gtest/gtest.h>

namespace kestron {
namespace {

TEST(ConsoleShell, WorkDirIsTheFirstNonEmptyParameterThatIsNoFlag) {
  struct Case {
    std::vector<std::string> parameters;
    std::string workDir;
  } cases[] = {
      {{}, ""},
      {{"-x", "-"}, ""},
      {{"", "-q", "/srv/bbs/work", "ignored"}, "/srv/bbs/work"},
      // Only "-" makes a flag here: a POSIX path begins with "/".
      {{"/srv/one", "/srv/two"}, "/srv/one"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConsoleShell(c.parameters).WorkDirParameter(), c.workDir)
        << ::testing::PrintToString(c.parameters);
  }
}

}  // namespace
}  // namespace kestron
