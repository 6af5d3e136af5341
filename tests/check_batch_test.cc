// The example check batches for Linux on real archives: each tests the
// archive, leaves corrupt.dat for a damaged one, and takes out FILE_ID.DIZ
// whatever its letter case, and nothing else.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "archive_writer.h"
#include "temp_dir.h"

namespace kestron {
namespace {

class CheckBatchTest : public ::testing::Test {
 protected:
  CheckBatchTest() { dir.MakeDir("node"); }
  std::string Path(const std::string& relative) const { return dir.path() + "/" + relative; }

  // Runs the example batch of `type` as the checker does.
  void Check(const std::string& type, const std::string& upload) {
    std::filesystem::remove_all(Path("node"));
    dir.MakeDir("node");
    std::string extract = KESTRON_EXTRACT_BINARY;
    std::string command = "cd '" + dir.path() + "' && PATH='" +
                          extract.substr(0, extract.rfind('/')) + ":'\"$PATH\" sh '" +
                          KESTRON_EXAMPLES_DIR "/batches/linux/" + type + ".bat' '" +
                          Path(upload) + "' '" + Path("node/") + "' </dev/null >/dev/null 2>&1";
    std::system(command.c_str());
  }
  std::vector<std::string> Node() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Path("node"))) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }
  // An archive of `type` holding `entries`, written as `file`.
  void Make(const std::string& type, const std::string& file,
            const std::vector<ArchiveEntry>& entries) {
    if (type == "ZIP") {
      WriteArchive(Path(file), entries);
    } else if (type == "LZH") {
      dir.Write(file, LhaArchive(entries));
    } else if (type == "RAR") {
      dir.Write(file, RarArchive(entries));
    } else {  // ARJ, with Debian's arj
      std::filesystem::remove_all(Path("pack"));
      std::string names;
      for (const ArchiveEntry& e : entries) {
        dir.Write("pack/" + e.path, e.content);
        names += " '" + e.path + "'";
      }
      std::string command = "cd '" + Path("pack") + "' && arj a -y ../" + file + names +
                            " >/dev/null 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0) << "is arj installed?";
    }
  }
  TempDir dir;
};

using Names = std::vector<std::string>;

TEST_F(CheckBatchTest, EachTypeTakesItsDescriptionAndFlagsDamage) {
  const std::string data(3000, 'r');
  for (const char* type : {"ZIP", "LZH", "RAR", "ARJ"}) {
    SCOPED_TRACE(type);
    std::string t = type;
    Make(t, "upper." + t, {{"README.TXT", data}, {"FILE_ID.DIZ", "Upper case\r\n"}});
    Check(t, "upper." + t);
    EXPECT_EQ(Node(), Names{"file_id.diz"});
    EXPECT_EQ(dir.Read("node/file_id.diz"), "Upper case\r\n");

    Make(t, "lower." + t, {{"file_id.diz", "Lower case\r\n"}, {"README.TXT", data}});
    Check(t, "lower." + t);
    EXPECT_EQ(Node(), Names{"file_id.diz"});
    EXPECT_EQ(dir.Read("node/file_id.diz"), "Lower case\r\n");

    Make(t, "none." + t, {{"README.TXT", data}});
    Check(t, "none." + t);
    EXPECT_EQ(Node(), Names{});

    std::string whole = dir.Read("upper." + t);
    dir.Write("cut." + t, whole.substr(0, whole.size() / 2));
    Check(t, "cut." + t);
    EXPECT_EQ(Node(), Names{"corrupt.dat"});
  }
}

TEST_F(CheckBatchTest, ALinkedDescriptionIsNeverTaken) {
  dir.Write("private", "secret\r\n");
  WriteArchive(Path("link.zip"), {{"FILE_ID.DIZ", "", Path("private")}, {"A", "a"}});
  Check("ZIP", "link.zip");
  EXPECT_EQ(Node(), Names{});
}

}  // namespace
}  // namespace kestron
