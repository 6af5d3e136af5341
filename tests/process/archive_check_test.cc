#include "process/archive_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "common/ascii.h"
#include "platform/platform_wrapper.h"
#include "support/fake_platform.h"
#include "support/long_work_dir.h"
#include "support/temp_dir.h"
#include "support/work_dir_of.h"

namespace kestron {
namespace {

using Strings = std::vector<std::string>;

class ArchiveCheckTest : public ::testing::Test {
 protected:
  ArchiveCheckTest() {
    record.sourcePath = dir.path() + "/up/GAME.ZIP";
    record.archiveType = "ZIP";
  }
  // Whether the type is known; the whole result in `last`.
  bool Check() {
    last = RunArchiveCheck(fake, WorkDirOf(dir.work()), 3, record);
    return last.typeKnown;
  }
  TempDir dir;
  FakePlatform fake;
  UploadRecord record;
  ArchiveCheck last;
};

// The names a check clears before it runs: those a batch leaves and the
// upload's own copy (the record's type is ZIP); each of the first, with
// the CR at its end that a batch with CR LF line ends gives it too.
const Strings kClearedNames = {"file_id.diz",     "file_id.diz\r",
                               "corrupt.dat",     "corrupt.dat\r",
                               "infected.dat",    "infected.dat\r",
                               "unscanned.dat",   "unscanned.dat\r",
                               "UPLOAD.ZIP"};

// What the node work directory holds before a check: every spelling of
// the files a batch leaves and of the upload's copy, a copy of another
// type's upload, and names that only look like them.
struct LeftInNodeDir {
  const Strings cleared = {"FILE_ID.DIZ", "file_id.diz", "File_Id.Diz",
                           "CORRUPT.DAT", "corrupt.dat", "INFECTED.DAT",
                           "Infected.Dat", "UPLOAD.ZIP", "upload.zip"};
  const Strings otherCopies = {"Upload.7z"};
  const Strings kept = {"README.TXT", "UPLOAD.Z.P", "UPLOAD.ZIPX",
                        "corrupt.da", "file_id.diz.old", "infected.dat.txt",
                        "uploads.zip"};  // sorted
  void Put(TempDir& dir) const {
    for (const Strings* names : {&cleared, &otherCopies, &kept}) {
      for (const std::string& name : *names) dir.Write("3/" + name, "old " + name);
    }
  }
};

// An archive can hold FILE_ID.DIZ and file_id.diz both: the batch finds
// no spelling of either node file left, nor of the upload's copy, and
// everything else as it was. Each is deleted by its name until none of its
// spellings is left, the directory not read: what a check costs does not
// grow with the files the directory holds.
TEST_F(ArchiveCheckTest, ClearsEverySpellingOfTheNodeFilesThenRunsTheBatch) {
  const LeftInNodeDir left;
  left.Put(dir);
  std::string w = dir.work();
  // Where names are case-blind the spellings are one file: one deletion
  // takes each file, and one more finds none left.
  Strings deletes;
  for (const std::string& name : kClearedNames) {
    deletes.push_back("delete " + w + "3\\" + name);
    for (const std::string& spelling : left.cleared) {
      if (EqualIgnoringCase(spelling, name) && dir.Listed("3/" + spelling)) {
        deletes.push_back(deletes.back());
      }
    }
  }
  dir.Write("zip.pif", "");
  Strings seen;
  fake.batch = [&](const std::string&, const std::string&, const std::string&) {
    for (const auto& e : std::filesystem::directory_iterator(dir.path() + "/3")) {
      seen.push_back(e.path().filename().string());
    }
    return 7;  // an error status changes nothing
  };
  EXPECT_TRUE(Check());
  std::sort(seen.begin(), seen.end());
  Strings kept = left.kept;
  kept.insert(kept.end(), left.otherCopies.begin(), left.otherCopies.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(seen, kept) << "another type's copy is the run's to sweep";
  for (const std::string& name : left.kept) {
    EXPECT_EQ(dir.Read("3/" + name), "old " + name);
  }
  ASSERT_EQ(fake.log.size(), deletes.size() + 11);
  EXPECT_EQ(Strings(fake.log.begin(), fake.log.end() - 11), deletes);
  // What the batch left is looked up by name too, under each spelling.
  EXPECT_EQ(Strings(fake.log.end() - 11, fake.log.end()),
            (Strings{"open r " + w + "ZIP.pif ok",
                     "batch " + w + "ZIP.bat " + record.sourcePath + " " + w +
                         "3\\ 600000",
                     "batchend exited 7", "entry " + w + "3\\infected.dat",
                     "entry " + w + "3\\infected.dat\r",
                     "entry " + w + "3\\unscanned.dat",
                     "entry " + w + "3\\unscanned.dat\r",
                     "entry " + w + "3\\corrupt.dat",
                     "entry " + w + "3\\corrupt.dat\r",
                     "entry " + w + "3\\file_id.diz",
                     "entry " + w + "3\\file_id.diz\r"}))
      << "a batch runs for ten minutes at most";
  EXPECT_TRUE(last.batchCalled);
  EXPECT_EQ(last.batch.status, 7) << "the batch's end is told";
}

// A deletion that always succeeds, as one would while a process makes
// each file anew, still lets the check go on: no name is tried more often
// than it has spellings (file_id.diz has nine letters).
TEST_F(ArchiveCheckTest, FilesMadeAnewAsTheyGoCannotHoldTheCheck) {
  class Endless : public PlatformWrapper {
   public:
    using PlatformWrapper::PlatformWrapper;
    bool RemoveFile(const std::string& name) override {
      ++tries[name];
      return true;
    }
    std::map<std::string, int> tries;
  } endless(fake);
  record.archiveType = "7z";
  EXPECT_FALSE(
      RunArchiveCheck(endless, WorkDirOf(dir.work()), 3, record).typeKnown);
  const std::string node = dir.work() + "3\\";
  EXPECT_EQ(endless.tries[node + "file_id.diz"], 1 << 9);
  EXPECT_EQ(endless.tries[node + "UPLOAD.7z"], 1 << 7);
}

// A run's sweep of a node work directory, in one reading of it, takes
// every spelling of the files a batch leaves and the copies of every
// type's upload that a kill left, and nothing else.
TEST_F(ArchiveCheckTest, TheRunsSweepTakesTheCopiesOfEveryType) {
  const LeftInNodeDir left;
  left.Put(dir);
  SweepNodeDir(fake, WorkDirOf(dir.work()), 3);
  EXPECT_EQ(fake.Log("list"), (Strings{"list " + dir.work() + "3\\"}));
  Strings seen;
  for (const auto& e : std::filesystem::directory_iterator(dir.path() + "/3")) {
    seen.push_back(e.path().filename().string());
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, left.kept);
}

// The finding is infected.dat's first line, as the log can show it; an
// infected.dat that names none, or cannot be read as a plain file, still
// tells of one, and no link's target is ever read.
TEST_F(ArchiveCheckTest, AnInfectedDatLeftByTheBatchGivesItsFinding) {
  dir.Write("zip.pif", "");
  dir.Write("secret", "the first line of another file\n");
  // Windows gives links only to those allowed to make them.
  std::error_code noLinks;
  std::filesystem::create_symlink(dir.path() + "/secret", dir.path() + "/probe",
                                  noLinks);
  struct Case {
    const char* leaf;  // what the batch leaves in the node work directory
    std::string content;
    std::optional<std::string> finding;
  } cases[] = {
      {nullptr, "", std::nullopt},
      {"infected.dat", "Win.Test.Sample FOUND\r\nsecond line\r\n",
       "Win.Test.Sample FOUND"},
      {"INFECTED.DAT", "Sample  \n", "Sample"},
      // Kept as they are: the log shows them safely.
      {"infected.dat", "\x1b[31mRed\tline", "\x1b[31mRed\tline"},
      {"infected.dat", "Del\x7f" "ete\x7f", "Del\x7f" "ete\x7f"},
      {"infected.dat", std::string(300, 'v'), std::string(200, 'v')},
      {"infected.dat", "", "infected.dat names no finding"},
      {"infected.dat", "\r\n", "infected.dat names no finding"},
      {"infected.dat/", "", "infected.dat could not be read"},
      // Links: the content names what they lead to.
      {"infected.dat@", "secret", "infected.dat could not be read"},
      {"Infected.Dat@", "nowhere", "infected.dat could not be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf ? c.leaf + (": " + c.content) : "nothing left");
    if (c.leaf && std::string(c.leaf).back() == '@' && noLinks) continue;
    fake.batch = [&](const std::string&, const std::string&, const std::string&) {
      std::string leaf = c.leaf ? c.leaf : "";
      if (leaf.empty()) return 0;
      if (leaf.back() == '/') {
        dir.MakeDir("3/" + leaf);
      } else if (leaf.back() == '@') {
        dir.MakeDir("3");
        std::filesystem::create_symlink(dir.path() + "/" + c.content,
                                        dir.path() + "/3/" + leaf.substr(0, leaf.size() - 1));
      } else {
        dir.Write("3/" + leaf, c.content);
      }
      return 0;
    };
    EXPECT_TRUE(Check());
    EXPECT_EQ(last.infection, c.finding);
    std::filesystem::remove_all(dir.path() + "/3");
  }
}

// Where the platform refuses the upload's own path, the batch checks a
// copy of it, UPLOAD.<type as the record writes it> in the node work
// directory, which goes once the batch has ended, however it ended.
TEST_F(ArchiveCheckTest, AnUploadWhosePathIsRefusedIsCheckedOnACopy) {
  const std::string w = dir.work();
  dir.Write("zip.pif", "");
  dir.Write("up/GAME.ZIP", "the upload's bytes");
  dir.MakeDir("3");
  fake.refusedUpload = record.sourcePath;
  struct Case {
    const char* type;
    int status;
    std::optional<std::string> finding;
  } cases[] = {
      {"ZIP", 0, std::nullopt},
      {"zip", 0, std::nullopt},
      {"ZIP", 9, std::nullopt},
      {"ZIP", 1, "Sample FOUND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + ", status " + std::to_string(c.status));
    record.archiveType = c.type;
    const std::string copy = w + "3\\UPLOAD." + c.type;
    std::string seen;
    fake.batch = [&](const std::string&, const std::string& upload,
                     const std::string&) {
      seen = upload + ": " + dir.Read("3/UPLOAD." + std::string(c.type));
      if (c.finding) dir.Write("3/infected.dat", *c.finding + "\n");
      return c.status;
    };
    fake.log.clear();
    EXPECT_TRUE(Check());
    EXPECT_EQ(seen, copy + ": the upload's bytes");
    EXPECT_EQ(fake.Log("copy batch delete"),
              (Strings{"delete " + w + "3\\file_id.diz",
                       "delete " + w + "3\\file_id.diz\r",
                       "delete " + w + "3\\corrupt.dat",
                       "delete " + w + "3\\corrupt.dat\r",
                       "delete " + w + "3\\infected.dat",
                       "delete " + w + "3\\infected.dat\r",
                       "delete " + w + "3\\unscanned.dat",
                       "delete " + w + "3\\unscanned.dat\r",
                       "delete " + copy,
                       "batch " + w + c.type + ".bat " + record.sourcePath +
                           " " + w + "3\\ 600000",
                       "copy " + record.sourcePath + " -> " + copy,
                       "batch " + w + c.type + ".bat " + copy + " " + w +
                           "3\\ 600000",
                       "delete " + copy}));
    EXPECT_EQ(last.checkedCopy, "UPLOAD." + std::string(c.type));
    EXPECT_EQ(last.refusedPath, "the upload's path holds a character the "
                                "command interpreter would act on");
    EXPECT_FALSE(last.batch.refused);
    EXPECT_EQ(last.batch.status, c.status);
    EXPECT_EQ(last.infection, c.finding);
    EXPECT_FALSE(dir.Exists("3/UPLOAD.ZIP")) << "the copy goes";
    EXPECT_EQ(dir.Read("up/GAME.ZIP"), "the upload's bytes");
    std::filesystem::remove(dir.path() + "/3/infected.dat");
  }
}

// Where no copy can be made, nothing is handed to the batch: the check
// stays refused and says why, and what has the copy's name is left alone.
TEST_F(ArchiveCheckTest, AnUploadThatCannotBeCopiedStaysRefused) {
  dir.Write("zip.pif", "");
  fake.refusedUpload = record.sourcePath;
  struct Case {
    const char* what;
    std::function<void()> setUp;
    std::string failure;  // the reason's end, when it is not the system's
  } cases[] = {
      {"the upload is gone", [&] { dir.MakeDir("3"); }, ""},
      {"a folder has the copy's name",
       [&] {
         dir.Write("up/GAME.ZIP", "zip");
         dir.MakeDir("3/upload.zip");
       },
       ""},
      {"the copy fails",
       [&] {
         dir.Write("up/GAME.ZIP", "zip");
         // After the nine names cleared, the marker's open and close and
         // the batch.
         fake.failAt = fake.operations + 13;
       },
       "Injected fault)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.path() + "/3");
    std::filesystem::remove_all(dir.path() + "/up");
    c.setUp();
    fake.log.clear();
    EXPECT_TRUE(Check());
    EXPECT_EQ(fake.Log("batch").size(), 1u) << "the upload's own, refused";
    EXPECT_EQ(fake.Log("copy").size(), 1u);
    EXPECT_TRUE(last.batch.refused);
    EXPECT_FALSE(last.checkedCopy);
    const std::string reason =
        "the upload's path holds a character the command interpreter would "
        "act on; nor could a copy be made as UPLOAD.ZIP (";
    EXPECT_EQ(last.batch.reason.rfind(reason, 0), 0u) << last.batch.reason;
    if (!c.failure.empty()) {
      EXPECT_EQ(last.batch.reason, reason + c.failure);
    }
    EXPECT_EQ(dir.Exists("3/upload.zip"),
              std::string(c.what) == "a folder has the copy's name");
  }
}

TEST_F(ArchiveCheckTest, TypeWithoutMarkerIsUnknownAndRunsNothing) {
  dir.Write("ZIP.bat", "");
  dir.Write("3/File_Id.Diz", "old");
  EXPECT_FALSE(Check());
  EXPECT_TRUE(fake.Log("batch").empty());
  EXPECT_FALSE(dir.Exists("3/File_Id.Diz")) << "cleared all the same";
}

TEST_F(ArchiveCheckTest, OnlyShortAlphanumericTypesCanBeKnown) {
  for (const char* type : {"ZIP", "A", "7z", "r00", "lzh"}) {
    EXPECT_TRUE(IsValidArchiveType(type)) << type;
  }
  for (const char* type : {"", "ZIPX", "..", "a/b", "a\\b", "Z;Z", "$(x",
                           "a b", "Z.P", "\xc4"}) {
    EXPECT_FALSE(IsValidArchiveType(type)) << type;
  }
  // A type that names a marker outside the work directory is never tried.
  dir.Write("x.pif", "");
  dir.MakeDir("sub");
  record.archiveType = "..";
  EXPECT_FALSE(RunArchiveCheck(fake, WorkDirOf(dir.work() + "sub\\"), 3, record).typeKnown);
  EXPECT_TRUE(fake.Log("open batch").empty());
}

// The core sets no bound on the whole command line: a platform that hands
// the batch one line of text refuses a line too long itself, and one that
// hands it an argument vector needs none (with a work directory of 120
// characters, every batch would otherwise be kept from running).
TEST_F(ArchiveCheckTest, BatchIsHandedOnWhateverTheLengthOfItsWholeCommandLine) {
  auto [sub, work] = MakeLongWorkDir(dir, 120, "");
  dir.Write(sub + "/ZIP.pif", "");
  for (size_t length : {1u, 255u}) {
    fake.log.clear();
    record.sourcePath = "/" + std::string(length - 1, 'u');
    EXPECT_TRUE(RunArchiveCheck(fake, WorkDirOf(work), 3, record).typeKnown);
    EXPECT_EQ(fake.Log("batch"),
              (Strings{"batch " + work + "ZIP.bat " + record.sourcePath + " " +
                       work + "3\\ 600000"}))
        << "an upload path of " << length << " characters";
  }
}

// The node's files are named from the work directory; a name of 255
// characters is used (node 3), one of 256 is not formed at all (node 30;
// corrupt.dat is as long as file_id.diz).
TEST_F(ArchiveCheckTest, NodeFileNamesUpTo255CharactersAreCleared) {
  auto [sub, work] = MakeLongWorkDir(dir, 255, "3\\file_id.diz");
  for (int32_t node : {3, 30}) {
    std::string nodeDir = sub + "/" + std::to_string(node);
    dir.Write(nodeDir + "/file_id.diz", "old");
    dir.Write(nodeDir + "/corrupt.dat", "");
    fake.log.clear();
    RunArchiveCheck(fake, WorkDirOf(work), node, record);
    EXPECT_EQ(dir.Exists(nodeDir + "/file_id.diz"), node == 30) << node;
    EXPECT_EQ(dir.Exists(nodeDir + "/corrupt.dat"), node == 30) << node;
    // Each of the two deleted, then found no more; the copy's name, one
    // character shorter, is formed for node 30 too; infected.dat's and
    // unscanned.dat's are longer.
    const std::string file = work + std::to_string(node) + "\\";
    EXPECT_EQ(fake.Log("delete"),
              node == 3 ? (Strings{"delete " + file + "file_id.diz",
                                   "delete " + file + "file_id.diz",
                                   "delete " + file + "corrupt.dat",
                                   "delete " + file + "corrupt.dat",
                                   "delete " + file + "UPLOAD.ZIP"})
                        : (Strings{"delete " + file + "UPLOAD.ZIP"}))
        << node;
  }
}

}  // namespace
}  // namespace kestron
