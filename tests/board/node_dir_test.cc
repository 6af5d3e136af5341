#include "board/node_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/ascii.h"
#include "platform/memory/memory_platform.h"
#include "support/work_dir_of.h"

namespace kestron {
namespace {

using Strings = std::vector<std::string>;

// Under sh a batch with CR LF line ends leaves each file under its name
// with a CR at the end. Each file a batch leaves, under its own name, its
// CR spelling, both or neither: what the checker reads of it, whether it
// tells of CR LF line ends, and that the clearing before a check and the
// run's sweep both take every spelling (and no name that only looks like
// one).
TEST(NodeDir, AFileLeftUnderItsNameWithACrIsReadAsThatFile) {
  enum Presence { kPlain, kCr, kBoth, kNeither };
  struct Case {
    Presence presence;
    const char* read;  // the content read; none: nothing found
    bool crSpelled;
  } cases[] = {
      {kPlain, "plain", false},
      {kCr, "cr", true},
      {kBoth, "plain", false},  // the plain name wins
      {kNeither, nullptr, false},
  };
  const WorkDir work = WorkDirOf("C:\\WORK");
  const std::string node = *NodeDir(work, 3);
  // What the checker makes of each file: the marker's line, corrupt.dat's
  // presence, the description the entry reads.
  auto readOf = [&](MemoryPlatform& platform, const std::string& leaf,
                    const BatchVerdicts& verdicts) -> std::optional<std::string> {
    if (leaf == kInfectedMarkerName) return verdicts.infection;
    if (leaf == kUnscannedMarkerName) return verdicts.unscanned;
    std::unique_ptr<File> file = OpenNodeFile(platform, work, 3, leaf);
    if (leaf == kCorruptMarkerName) {
      EXPECT_EQ(verdicts.damaged, file != nullptr);
    }
    if (!file) return std::nullopt;
    std::string text(64, '\0');
    text.resize(static_cast<size_t>(file->Read(text.data(), text.size())));
    return text.substr(0, text.find('\n'));
  };
  for (const char* leaf : {kDescriptionFileName, kCorruptMarkerName,
                           kInfectedMarkerName, kUnscannedMarkerName}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(leaf) + ", case " + std::to_string(c.presence));
      MemoryPlatform platform;
      auto put = [&] {
        platform.PutDirectory(node);
        platform.Put(node + "UNRELATED.TXT", "");
        platform.Put(node + leaf + "\n", "a LF is no CR\n");
        if (c.presence == kPlain || c.presence == kBoth) {
          platform.Put(node + leaf, "plain\n");
        }
        if (c.presence == kCr || c.presence == kBoth) {
          platform.Put(node + AsciiUpperCopy(leaf) + "\r", "cr\n");
        }
      };
      put();
      BatchVerdicts verdicts;
      ReadVerdicts(platform, node, verdicts);
      std::optional<std::string> read = readOf(platform, leaf, verdicts);
      EXPECT_EQ(read, c.read ? std::optional<std::string>(c.read) : std::nullopt);
      EXPECT_EQ(verdicts.crSpelled, c.crSpelled);
      auto left = [&] {
        Strings names = platform.ListDirectory(node).value_or(Strings{});
        std::sort(names.begin(), names.end());
        return names;
      };
      const Strings kept = {"UNRELATED.TXT", leaf + std::string("\n")};
      ClearNodeDir(platform, work, 3, "ZIP");
      EXPECT_EQ(left(), kept) << "cleared";
      put();
      SweepNodeDir(platform, work, 3);
      EXPECT_EQ(left(), kept) << "swept";
    }
  }
}

}  // namespace
}  // namespace kestron
