/*
 * Runs ReadUploadRecord on record files in a temporary directory and checks the fields it returns,
 * or the reason it gives for returning none. Each test writes or withholds FILE2.7, calls the
 * fixture's Read, then looks at the result, at skip and at the fake platform's log. Time is the
 * fake's: pauses bring on the actions set with At, so a record can change between two attempts.
 * The log grows from one Read to the next, so a test that counts pauses twice clears it in
 * between.
 */
#include "board/upload_record.h"

#include <gtest/gtest.h>

#include <climits>

#include "support/fake_platform.h"
#include "support/temp_dir.h"
#include "support/work_dir_of.h"

namespace kestron {
namespace {

using Strings = std::vector<std::string>;

class UploadRecordTest : public ::testing::Test {
 protected:
  // A complete record of nine tokens, each followed by `sep`. The 1234 is the size it claims,
  // which counts only while src() cannot be opened, and that file is absent unless a test writes
  // it.
  std::string Record(const std::string& date = "12-31-98",
                     const std::string& sep = "\r\n") {
    return "X" + sep + "3" + sep + src() + sep + dir.path() + "/dest/GAME.ZIP" +
           sep + dir.path() + "/DIR1" + sep + "GAME.ZIP" + sep + "1234" + sep +
           date + sep + "ZIP" + sep;
  }
  std::string src() const { return dir.path() + "/up/GAME.ZIP"; }
  // The 2 and the 7 lead to FILE2.7, in either letter case: the size test writes file2.7.
  std::optional<UploadRecord> Read(bool swap = false) {
    return ReadUploadRecord(fake, WorkDirOf(dir.work()), 2, 7, swap, nullptr,
                            &skip);
  }
  TempDir dir;
  RecordSkip skip = RecordSkip::kNone;  // why the last Read gave nothing
  FakePlatform fake;
};

TEST_F(UploadRecordTest, ReadsNineTokensOnOneLineOrMany) {
  for (const char* sep : {"\r\n", " \t  ", "\n\n"}) {
    dir.Write("FILE2.7", Record("12-31-98", sep) + "trailing junk");
    std::optional<UploadRecord> r = Read();
    ASSERT_TRUE(r) << sep;
    EXPECT_EQ(r->uploaderRecordNo, 3);
    EXPECT_EQ(r->sourcePath, src());
    EXPECT_EQ(r->destinationPath, dir.path() + "/dest/GAME.ZIP");
    EXPECT_EQ(r->listingPath, dir.path() + "/DIR1");
    EXPECT_EQ(r->fileName, "GAME.ZIP");
    EXPECT_EQ(r->size, 1234) << "the upload itself does not exist";
    EXPECT_EQ(r->dateField, "12-31-98");
    EXPECT_EQ(r->archiveType, "ZIP");
  }
}

TEST_F(UploadRecordTest, SizeComesFromTheUploadWhenItOpens) {
  dir.Write("up/GAME.ZIP", std::string(777, 'z'));
  dir.Write("file2.7", Record());
  ASSERT_TRUE(Read());
  EXPECT_EQ(Read()->size, 777);
  // An empty upload still opens, so its 0 wins over the record's 1234.
  dir.Write("up/GAME.ZIP", "");
  EXPECT_EQ(Read()->size, 0);
}

// The field has exactly 8 characters, with NUL for those the token lacks. Swapped, it is
// characters 3-4, "/", 0-1, "/", 6-7: "12.31.1998" gives "31/12/19", since 6-7 are the first half
// of the year. Unswapped, the separators stay as they are.
TEST_F(UploadRecordTest, DateFieldIsSwappedOrTakenAsItIs) {
  struct Case {
    std::string token;
    bool swap;
    std::string field;
  } cases[] = {
      {"12-31-98", false, "12-31-98"},
      {"12-31-98", true, "31/12/98"},
      {"12.31.1998", true, "31/12/19"},
      {"12/31/1998", false, "12/31/19"},
      {"12-31-", false, std::string("12-31-\0\0", 8)},
      {"12-31", true, std::string("31/12/\0\0", 8)},
      {"1", true, std::string("\0\0/1\0/\0\0", 8)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeDateField(c.token, c.swap), c.field) << c.token << c.swap;
  }
  dir.Write("FILE2.7", Record("12-31-98"));
  EXPECT_EQ(Read(true)->dateField, "31/12/98");
}

TEST_F(UploadRecordTest, LongTokensAreCutOrMakeTheUploadBeSkipped) {
  std::string r = Record();
  // GAME.ZIP also ends both paths before it; the size behind it singles out the name token. The 21
  // characters put there are cut to 15.
  r.replace(r.find("GAME.ZIP\r\n1234"), 8, "AVERYLONGFILENAME.ZIP");
  r.replace(r.rfind("ZIP"), 3, "ZIPX");
  dir.Write("FILE2.7", r);
  std::optional<UploadRecord> rec = Read();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->fileName, "AVERYLONGFILENA");
  EXPECT_EQ(rec->archiveType, "ZIPX") << "kept long enough to be unknown";

  std::string path(256, 'p');
  dir.Write("FILE2.7", "X 1 " + path + " d l n 1 12-31-98 ZIP\n");
  EXPECT_FALSE(Read()) << "a path of 256 characters";
  EXPECT_EQ(skip, RecordSkip::kPathTooLong);
  EXPECT_EQ(fake.Log("pause").size(), 0u) << "skipped at once";
  dir.Write("FILE2.7", "X 1 " + path.substr(1) + " d l n 1 12-31-98 ZIP\n");
  EXPECT_TRUE(Read()) << "a path of 255 characters";
  EXPECT_EQ(skip, RecordSkip::kNone);
}

TEST_F(UploadRecordTest, APathThePlatformDoesNotAcceptMakesTheUploadBeSkipped) {
  dir.Write("FILE2.7", Record());
  for (const std::string& path :
       {src(), dir.path() + "/dest/GAME.ZIP", dir.path() + "/DIR1"}) {
    fake.refusedPath = path;
    fake.log.clear();
    EXPECT_FALSE(Read()) << path;
    EXPECT_EQ(skip, RecordSkip::kPathRefused);
    EXPECT_EQ(fake.Log("pause").size(), 0u) << "skipped at once";
  }
  // No path of the record is DIR2, so this refusal does not touch it.
  fake.refusedPath = dir.path() + "/DIR2";
  EXPECT_TRUE(Read());
}

// A pause follows each failed attempt, the twelfth too, hence as many pauses as opens.
TEST_F(UploadRecordTest, ARecordThatNeverOpensCostsTwelveAttempts) {
  EXPECT_FALSE(Read());
  EXPECT_EQ(skip, RecordSkip::kMissing);
  EXPECT_EQ(fake.Log("pause"), Strings(12, "pause 5000"));
  EXPECT_EQ(fake.Log("open").size(), 12u);
}

TEST_F(UploadRecordTest, ARecordThatAppearsLateIsReadAfterItsWaits) {
  fake.At(10000, [&] { dir.Write("FILE2.7", Record()); });
  EXPECT_TRUE(Read());
  EXPECT_EQ(fake.Log("pause"), Strings(2, "pause 5000")) << "third attempt";
}

TEST_F(UploadRecordTest, AnIncompleteRecordIsAFailedAttempt) {
  std::string whole = Record();
  // The first "ZIP\r\n" ends the source path, so only three tokens remain, the third cut short.
  // Attempts at 0, 5000 and 10000 fail; the fourth finds the whole record.
  dir.Write("FILE2.7", whole.substr(0, whole.find("ZIP\r\n")));
  fake.At(15000, [&] { dir.Write("FILE2.7", whole); });
  EXPECT_TRUE(Read());
  EXPECT_EQ(fake.Log("pause"), Strings(3, "pause 5000"));

  fake.log.clear();
  dir.Write("FILE2.7", "X 1 a b c");
  EXPECT_FALSE(Read());
  EXPECT_EQ(skip, RecordSkip::kIncomplete);
  EXPECT_EQ(fake.Log("pause"), Strings(12, "pause 5000"));
}

TEST_F(UploadRecordTest, WaitsWhileTheRecordSaysReady) {
  dir.Write("FILE2.7", "READY");
  fake.At(6000, [&] { dir.Write("FILE2.7", Record()); });
  EXPECT_TRUE(Read());
  EXPECT_EQ(fake.Log("pause"), Strings(2, "pause 3000"));

  // A record that stays READY is waited for twenty times, then read.
  fake.log.clear();
  // Turns the leading X into READY and keeps the other eight tokens valid, so the read after the
  // last wait succeeds.
  std::string ready = Record();
  ready[0] = 'R';
  ready.insert(1, "EADY");
  dir.Write("FILE2.7", ready);
  EXPECT_TRUE(Read());
  EXPECT_EQ(fake.Log("pause"), Strings(20, "pause 3000"));
}

// Once the file is gone, the twelve reopens follow without the 5000 pauses of a record missing
// from the start.
TEST_F(UploadRecordTest, ARecordThatVanishesDuringReadyIsSkipped) {
  dir.Write("FILE2.7", "READY 1 2 3 4 5 6 7 8");
  fake.At(3000, [&] { std::remove((dir.path() + "/FILE2.7").c_str()); });
  EXPECT_FALSE(Read());
  EXPECT_EQ(skip, RecordSkip::kMissing);
  EXPECT_EQ(fake.Log("pause"), Strings{"pause 3000"});
  EXPECT_EQ(fake.Log("open").size(), 13u) << "one open, twelve reopens";
}

// A record its writer made reads back as written, at each token's bounds:
// the longest paths, name and type, the widest numbers, a short date.
TEST_F(UploadRecordTest, WrittenRecordReadsBackAtItsBounds) {
  // Fills a path under the test's directory up to exactly kMaxPathToken characters; the
  // directory's own path must be shorter than that.
  auto path = [this](char fill) {
    std::string start = dir.path() + "/";
    return start + std::string(kMaxPathToken - start.size(), fill);
  };
  struct Case {
    UploadRecordTokens tokens;
    std::string dateField;  // as read back
  } cases[] = {
      {{"DONE", INT32_MIN, path('s'), path('d'), path('l'),
        std::string(kMaxFileNameToken, 'n'), INT32_MAX, "12-31-98", "ZIP"},
       "12-31-98"},
      {{"SUBMIT", INT32_MAX, src(), path('d'), path('l'), "A", INT32_MIN, "1-2",
        "7"},
       std::string("1-2\0\0\0\0\0", 8)},
  };
  for (const Case& c : cases) {
    dir.Write("FILE2.7", UploadRecordText(c.tokens));
    std::optional<UploadRecord> r = Read();
    ASSERT_TRUE(r) << c.tokens.first;
    EXPECT_EQ(r->uploaderRecordNo, c.tokens.uploaderRecordNo);
    EXPECT_EQ(r->sourcePath, c.tokens.sourcePath);
    EXPECT_EQ(r->destinationPath, c.tokens.destinationPath);
    EXPECT_EQ(r->listingPath, c.tokens.listingPath);
    EXPECT_EQ(r->fileName, c.tokens.fileName);
    // Neither source path exists on disk, so the size token itself comes back, even when negative.
    EXPECT_EQ(r->size, c.tokens.size);
    EXPECT_EQ(r->dateField, c.dateField);
    EXPECT_EQ(r->archiveType, c.tokens.archiveType);
  }
}

}  // namespace
}  // namespace kestron
