// The held folder: a held upload's record written and read back, the names
// a hold takes, and the folder as kestron-held and the doctor list it.
#include "process/held_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/memory/memory_platform.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"
#include "support/work_dir_of.h"

namespace kestron {
namespace {

// Values at the edges of what a record must carry: the smallest and largest int, a name of 255
// characters, an empty date, and output with an empty line and with lines that look like "name:
// value" fields.
HoldRecord Sample() {
  HoldRecord record;
  record.heldAt = "2026-12-25 17:00:00";
  // Written as a subtraction because 2147483648 does not fit a 32-bit int: the minus sign would be
  // applied to a literal of a wider type.
  record.node = -2147483647 - 1;
  record.uploader = "JANE DOE";
  // A value to read back in the format tests. A hold writes the name it really took in its place,
  // as the GAME.ZIP case further down shows.
  record.heldAs = "GAME.ZIP.1";
  record.uploadedAs = std::string(255, 'p');
  record.size = 2147483647;
  record.reason = HoldReason::kUnchecked;
  record.reasonText = "not checked: its check batch exited with status 2";
  record.destination = "C:\\FILES\\GAME.ZIP";
  record.listing = "C:\\FILES\\FILES.BBS";
  record.fileName = "GAME.ZIP";
  record.date = "";
  record.type = "ZIP";
  record.uploaderRecordNo = 42;
  record.batch = "check batch exited with status 2 after 0.01 s";
  record.output = {"ZIP.bat: 1: Syntax error: word unexpected", "", "last: line"};
  return record;
}

TEST(HeldTest, ARecordReadsBackAsWritten) {
  const HoldRecord sample = Sample();
  std::string text = FormatHoldRecord(sample);
  // Written in text mode: the CR LF line ends read back the same.
  std::string crlf;
  // Each line feed becomes CR LF and other characters are copied as they are. Both arms build a
  // string so that the conditional has one type.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& form : {text, crlf}) {
    std::optional<HoldRecord> read = ParseHoldRecord(form);
    // Fatal, because the lines below dereference the result.
    ASSERT_TRUE(read);
    EXPECT_EQ(read->heldAt, sample.heldAt);
    EXPECT_EQ(read->node, sample.node);
    EXPECT_EQ(read->uploader, sample.uploader);
    EXPECT_EQ(read->heldAs, sample.heldAs);
    EXPECT_EQ(read->uploadedAs, sample.uploadedAs);
    EXPECT_EQ(read->size, sample.size);
    EXPECT_EQ(read->reason, sample.reason);
    EXPECT_EQ(read->reasonText, sample.reasonText);
    EXPECT_EQ(read->destination, sample.destination);
    EXPECT_EQ(read->listing, sample.listing);
    EXPECT_EQ(read->fileName, sample.fileName);
    EXPECT_EQ(read->date, sample.date);
    EXPECT_EQ(read->type, sample.type);
    EXPECT_EQ(read->uploaderRecordNo, sample.uploaderRecordNo);
    EXPECT_EQ(read->batch, sample.batch);
    EXPECT_EQ(read->output, sample.output);
  }
}

TEST(HeldTest, AValueNeverBreaksItsLineAndOnlyARecordReads) {
  HoldRecord sample = Sample();
  // Without the replacement, the CR LF would start a second reason line and turn kUnchecked into
  // an infection. Each control character becomes one question mark: two for CR LF, one for the
  // escape, one for 0x7f.
  sample.uploader = "EVIL\r\nreason: infected\x1b[2J\x7f";
  std::optional<HoldRecord> read = ParseHoldRecord(FormatHoldRecord(sample));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->uploader, "EVIL??reason: infected?[2J?");
  EXPECT_EQ(read->reason, HoldReason::kUnchecked);
  // A well-formed reason line is not enough to make an uploaded text file a record.
  EXPECT_FALSE(ParseHoldRecord("an uploaded file\r\nreason: infected\r\n"));
  EXPECT_FALSE(ParseHoldRecord(""));
}

class HoldTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the folder exists when the upload is written.
  // Each test gets its own fixture and thus a fresh folder.
  HoldTest() {
    record.sourcePath = dir.path() + "/up/GAME.ZIP";
    dir.Write("up/GAME.ZIP", "the upload");
  }
  HoldResult Hold() {
    return HoldUpload(fake, WorkDirOf(dir.work()), record, Sample());
  }
  TempDir dir;
  FakePlatform fake;
  UploadRecord record;
};

// A name is free only when no upload and no record has it, in any letter
// case; a record goes beside the upload under its held name.
TEST_F(HoldTest, AHoldTakesTheFirstNameThatNeitherAnUploadNorARecordHas) {
  struct Case {
    const char* name;
    // In the last row GAME.ZIP is taken by an upload and GAME.ZIP.1 by a record alone, in other
    // letter case, so the first free name is GAME.ZIP.2.
    std::vector<std::string> there;
    std::string heldAs;
  } cases[] = {
      {"an empty folder", {}, "GAME.ZIP"},
      {"its name held", {"game.zip"}, "GAME.ZIP.1"},
      {"a record of its name left alone", {"GAME.ZIP record.txt"}, "GAME.ZIP.1"},
      {"the first number's record there", {"GAME.ZIP", "game.zip.1 RECORD.TXT"},
       "GAME.ZIP.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case writes nothing into the folder afterwards, so it also shows that a hold works
    // when the folder is not there yet.
    std::filesystem::remove_all(dir.path() + "/held");
    // Written again for each case, since the hold before it moved the upload away.
    dir.Write("up/GAME.ZIP", "the upload");
    for (const std::string& name : c.there) dir.Write("held/" + name, "older");
    HoldResult result = Hold();
    ASSERT_TRUE(result.held) << result.failure;
    EXPECT_EQ(dir.Read("held/" + c.heldAs), "the upload");
    EXPECT_FALSE(dir.Exists("up/GAME.ZIP"));
    std::optional<HoldRecord> written =
        ParseHoldRecord(dir.Read("held/" + c.heldAs + " record.txt"));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->heldAs, c.heldAs);
    EXPECT_EQ(written->reasonText, Sample().reasonText);
    for (const std::string& name : c.there) {
      EXPECT_EQ(dir.Read("held/" + name), "older") << "replaced";
    }
  }
}

// The board's name of an upload may name it on a drive's current
// directory: it is held under what follows the drive's colon.
TEST(HeldTest, AnUploadIsHeldUnderTheLastPartOfItsBoardName) {
  for (const char* source : {"D:\\UP\\GAME.ZIP", "D:/UP/GAME.ZIP", "D:GAME.ZIP"}) {
    SCOPED_TRACE(source);
    // A new platform for each spelling: with the earlier GAME.ZIP still held, the next would
    // become GAME.ZIP.1.
    MemoryPlatform memory;
    memory.PutDirectory("C:\\WORK");
    memory.Put(source, "the upload");
    UploadRecord record;
    record.sourcePath = source;
    HoldResult result = HoldUpload(memory, WorkDirOf("C:\\WORK"), record, Sample());
    // If the hold fails, its failure text is compared instead, so the test's message tells why.
    EXPECT_EQ(result.held.value_or(result.failure), "C:\\WORK\\held\\GAME.ZIP");
  }
}

TEST_F(HoldTest, TheFolderListsEachHeldUploadWithItsRecord) {
  // Gives GAME.ZIP with a good record. The files written next are the other kinds: an upload
  // without a record, one with an unreadable record, a record without an upload, and a directory,
  // which must not be listed.
  ASSERT_TRUE(Hold().held);
  dir.Write("held/OLD.ZIP", "held before records were kept");
  dir.Write("held/BAD.ZIP", "x");
  dir.Write("held/BAD.ZIP record.txt", "not a record");
  dir.Write("held/GONE.ZIP record.txt", FormatHoldRecord(Sample()));
  dir.MakeDir("held/folder");
  std::optional<HeldFolder> folder = ListHeld(fake, WorkDirOf(dir.work()));
  ASSERT_TRUE(folder);
  ASSERT_EQ(folder->uploads.size(), 3u);
  // Sorted by name, not by the order of writing, which was GAME, OLD, BAD.
  EXPECT_EQ(folder->uploads[0].name, "BAD.ZIP");
  EXPECT_TRUE(folder->uploads[0].recordUnreadable);
  EXPECT_EQ(folder->uploads[1].name, "GAME.ZIP");
  ASSERT_TRUE(folder->uploads[1].record);
  EXPECT_EQ(folder->uploads[1].record->reason, HoldReason::kUnchecked);
  // The length of "the upload", 10 bytes, as the file has it, and not the 2147483647 that Sample
  // gives.
  EXPECT_EQ(folder->uploads[1].size, 10);
  EXPECT_EQ(folder->uploads[2].name, "OLD.ZIP");
  // No record and an unreadable one are told apart: both leave the upload listed, but only BAD.ZIP
  // has the flag set.
  EXPECT_FALSE(folder->uploads[2].record);
  EXPECT_FALSE(folder->uploads[2].recordUnreadable);
  EXPECT_EQ(folder->strayRecords, std::vector<std::string>{"GONE.ZIP record.txt"});
  std::filesystem::remove_all(dir.path() + "/held");
  // A missing folder gives no value at all, so callers must test the result before they use it.
  EXPECT_FALSE(ListHeld(fake, WorkDirOf(dir.work())));
}

}  // namespace
}  // namespace kestron
