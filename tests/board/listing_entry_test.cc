#include "board/listing_entry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "support/fake_platform.h"
#include "support/listing_text.h"
#include "support/long_work_dir.h"
#include "support/temp_dir.h"
#include "support/work_dir_of.h"

namespace kestron {
namespace {

// Expected lines, built column by column.
std::string Main(const std::string& name, const std::string& size,
                 const std::string& date, const std::string& text) {
  return Cols(name, 12) + " " + Right(size, 8) + "  " + Right(date, 8) + "  " +
         Cols(text, 45) + "\r\n";
}
std::string Indented(const std::string& text) {
  return std::string(33, ' ') + Cols(text, 45) + "\r\n";
}

class ListingEntryTest : public ::testing::Test {
 protected:
  ListingEntryTest() {
    record.listingPath = dir.path() + "/DIR1";
    record.fileName = "GAME.ZIP";
    record.size = 12345;
    record.dateField = "12-31-98";
    record.uploaderRecordNo = 0;
    job.node = 3;
    job.uploaderName = "JOHN DOE\n";
    dir.MakeDir("3");
  }
  std::string Append(bool typeKnown = true) {
    EXPECT_TRUE(AppendListingEntry(fake, WorkDirOf(dir.work()), record, job, typeKnown,
                                   config, nullptr, &report));
    return dir.Read("DIR1");
  }
  // Appends to the listing that cannot take the entry; false when it did.
  bool AppendFails() {
    return !AppendListingEntry(fake, WorkDirOf(dir.work()), record, job, true,
                               config, nullptr, &report);
  }
  std::string MainLine(const std::string& text) {
    return Main("GAME.ZIP", "12345", "12-31-98", text);
  }
  // Whether the entry for the description `diz`, in a new listing, shows
  // `texts`: the main line's text, then the continuation lines'.
  ::testing::AssertionResult Shows(const std::string& diz,
                                   const std::vector<std::string>& texts) {
    dir.Write("3/FILE_ID.DIZ", diz);
    std::string expected = MainLine(texts.at(0));
    for (size_t i = 1; i < texts.size(); ++i) expected += Indented(texts[i]);
    std::remove(record.listingPath.c_str());
    std::string entry = Append();
    if (entry == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the entry is\n" << entry
                                         << "instead of\n" << expected;
  }
  TempDir dir;
  FakePlatform fake;
  UploadRecord record;
  JobInfo job;
  CheckerConfig config;
  EntryReport report;  // the last Append's
};

TEST_F(ListingEntryTest, WithoutDescriptionTheMainLineCarriesAMessage) {
  EXPECT_EQ(Append(true), MainLine("No file_id.diz found!"));
  EXPECT_EQ(report.source, EntryReport::Source::kNone);
  EXPECT_EQ(Append(false),
            MainLine("No file_id.diz found!") + MainLine("Unknown fileformat!"));
  EXPECT_EQ(MainLine("x").size(), 80u);
}

TEST_F(ListingEntryTest, MainLineCutsNameSizeAndText) {
  record.fileName = "VERYLONGNAME.ZIP";
  record.size = 123456789;
  record.dateField = std::string("1-2-3\0\0\0", 8);
  dir.Write("3/FILE_ID.DIZ", std::string(60, 'd') + "\r\n");
  EXPECT_EQ(Append(), Main("VERYLONGNAME", "12345678", "1-2-3",
                           std::string(45, 'd')));
}

TEST_F(ListingEntryTest, DescriptionLinesBecomeMainAndContinuationLines) {
  struct Case {
    std::string diz;
    std::vector<std::string> texts;  // main line text, then continuations
  } cases[] = {
      {"One line\r\n", {"One line"}},
      {"One line", {"One line"}},  // no line end: no character lost
      {"First\r\nSecond\r\nLast without end", {"First", "Second", "Last without end"}},
      {"First\r\n\r\nThird\r\n", {"First", "", "Third"}},
      {"First\r\nSecond\x1a" "hidden\r\n", {"First", "Second"}},
      {"\r\nSecond\r\n", {"", "Second"}},
      // A line of 400 characters is read as a piece of 299 and the rest.
      {std::string(400, 'a') + "\r\nb\r\n", {std::string(45, 'a'), std::string(45, 'a'), "b"}},
      // The 300th character begins the next piece.
      {std::string(299, 'a') + "Next piece\r\n", {std::string(45, 'a'), "Next piece"}},
      // A tab fills up to the next multiple of 8 columns of the field, then
      // the line is cut at 45 columns.
      {"a\tb\r\n\tc\r\n", {"a       b", "        c"}},
      {"1234567\tx\r\n12345678\tx", {"1234567 x", "12345678        x"}},
      {"\t\t\t\t\tabcdefgh\r\n" + std::string(41, 'z') + "\tgone",
       {std::string(40, ' ') + "abcde", std::string(41, 'z')}},
      {"\t\t\t\t\t\tgone", {""}},
      // A carriage return that ends a line is no character of its text: on
      // screen it would send the padding over the text.
      {"Last\r", {"Last"}},
      {"First\r\nLast\r", {"First", "Last"}},
      {"First\r\nLast\r\x1a", {"First", "Last"}},
      {"Twice\r\r\nconverted\r\r\n", {"Twice", "converted"}},
      {"Ends\r\r", {"Ends"}},
      {"\r", {""}},
      {"a\rb\r\n", {"a\rb"}},  // one inside a line is the line's own
  };
  for (const Case& c : cases) EXPECT_TRUE(Shows(c.diz, c.texts)) << c.diz;
  EXPECT_EQ(Indented("").substr(0, 78), std::string(78, ' '));
}

TEST_F(ListingEntryTest, FilterDropsContinuationLinesButNeverTheFirst) {
  config.filterChars = "-=*\n";
  config.filterPercent = 50;
  // A tab counts as one character, as read: "\t\t\t**" is 3 of 6.
  dir.Write("3/FILE_ID.DIZ",
            "----------\r\nGreat game\r\n\r\n== x ==\r\n-ab\r\n\t\t\t**\r\n"
            "\t\t**\r\n**********");
  EXPECT_EQ(Append(), MainLine("----------") + Indented("Great game") +
                          Indented("-ab") + Indented(std::string(24, ' ') + "**"));
  EXPECT_EQ(report.source, EntryReport::Source::kRead);
  EXPECT_EQ(report.linesRead, 8);
  EXPECT_EQ(report.linesKept, 4);
}

TEST_F(ListingEntryTest, FilterActsFromOnePercentAndIsOffBelow) {
  config.filterChars = "-\n";  // line 13 as read: its line end counts
  dir.Write("3/FILE_ID.DIZ", "First\r\n------\r\n\r\nKept");
  const std::string all = MainLine("First") + Indented("------") +
                          Indented("") + Indented("Kept");
  struct Case {
    int32_t percent;
    std::string expected;
  } cases[] = {
      {1, MainLine("First") + Indented("Kept")},
      {0, all},
      {-1, all},
  };
  for (const Case& c : cases) {
    config.filterPercent = c.percent;
    std::remove(record.listingPath.c_str());
    EXPECT_EQ(Append(), c.expected) << c.percent << "%";
  }
}

// No description makes more than 100 lines of an entry, the main line
// included and the lines the filter drops not counted, and no more than its
// first 64 KiB are read: a line the bound cuts ends there.
TEST_F(ListingEntryTest, DescriptionIsReadWithinItsBounds) {
  config.filterChars = "-\n";
  config.filterPercent = 50;
  std::string numbered, withFiller;
  std::vector<std::string> first100;
  for (int n = 1; n <= 150; ++n) {
    std::string text = "Line " + std::to_string(n);
    numbered += text + "\r\n";
    withFiller += text + "\r\n-----\r\n";
    if (n <= 100) first100.push_back(text);
  }
  // Filler lines (dropped) up to byte 65530, then a line across the bound.
  std::string acrossTheBound = "Title\r\n";
  while (acrossTheBound.size() + 2 * 300 < 65530) {
    acrossTheBound += std::string(298, '-') + "\r\n";
  }
  acrossTheBound += std::string(65530 - acrossTheBound.size() - 2, '-') + "\r\n";
  acrossTheBound += "BEFOREafter\r\nLater\r\n";
  ASSERT_EQ(acrossTheBound.substr(65530, 6), "BEFORE");

  struct Case {
    const char* what;
    std::string diz;
    std::vector<std::string> texts;  // main line text, then continuations
  } cases[] = {
      {"150 lines", numbered, first100},
      {"150 lines after each a dropped one", withFiller, first100},
      {"a line of 1,000,000 characters", std::string(1000000, 'd'),
       std::vector<std::string>(100, std::string(45, 'd'))},
      {"a line across the 64 KiB bound", acrossTheBound, {"Title", "BEFORE"}},
  };
  for (const Case& c : cases) EXPECT_TRUE(Shows(c.diz, c.texts)) << c.what;
}

// The node's description file is named from the work directory: a name of
// 255 characters is read, one of 256 is never formed.
TEST_F(ListingEntryTest, NodeFileNamesUpTo255CharactersAreRead) {
  // Node 3's description has a name of 255 characters, node 30's of 256.
  auto [sub, work] = MakeLongWorkDir(dir, 255, "3\\file_id.diz");
  for (int32_t node : {3, 30}) {
    job.node = node;
    dir.Write(sub + "/" + std::to_string(node) + "/file_id.diz", "Long way\r\n");
    std::remove(record.listingPath.c_str());
    EXPECT_TRUE(AppendListingEntry(fake, WorkDirOf(work), record, job, true, config));
    EXPECT_EQ(dir.Read("DIR1"),
              MainLine(node == 3 ? "Long way" : "No file_id.diz found!"))
        << node;
  }
}

TEST_F(ListingEntryTest, EmptyDescriptionFileCountsAsNone) {
  dir.Write("3/file_id.diz", "");
  EXPECT_EQ(Append(), MainLine("No file_id.diz found!"));
  EXPECT_EQ(report.source, EntryReport::Source::kNone);
  dir.Write("3/file_id.diz", "\x1a" "text after the end");
  EXPECT_EQ(Append(false),
            MainLine("No file_id.diz found!") + MainLine("Unknown fileformat!"));
}

TEST_F(ListingEntryTest, CorruptMarkerShowsTheCorruptText) {
  dir.Write("3/FILE_ID.DIZ", "Would be shown\r\nand this\r\n");
  dir.Write("3/CORRUPT.DAT", "");
  config.writeCustomLine = true;
  config.customText = "Custom";
  EXPECT_EQ(Append(), MainLine("File is corrupt") + Indented("Custom"));
  EXPECT_EQ(report.source, EntryReport::Source::kCorrupt);
}

TEST_F(ListingEntryTest, OptionalLinesComeInTheirOrder) {
  config.writeNodeStamp = config.writeCustomLine = config.writeUploaderLine =
      true;
  config.customText = std::string(50, 'c');
  job.node = 7;
  EXPECT_EQ(Append(),
            MainLine("No file_id.diz found!") + std::string(33, ' ') +
                "<--> Node: 007 At: 12:34:56 On: 12-31-98 <-->\r\n" +
                Indented(std::string(45, 'c')) +
                Indented("Uploaded by: JOHN DOE"));
}

// The stamp for values no clock gives, a node beyond three digits and
// dates that are short (zero bytes after the text) or too long.
TEST(NodeStamp, ShowsAnyNodeClockAndDate) {
  struct Case {
    int32_t node;
    LocalDateTime time;
    std::string date;
    std::string stamp;  // after the 33 spaces
  } cases[] = {
      {1000, {1, 2, 3}, "12-31-98",
       "<--> Node: 1000 At: 01:02:03 On: 12-31-98 <-->\n"},
      {5, {23, 59, 9}, std::string("1-2\0\0\0\0\0", 8),
       "<--> Node: 005 At: 23:59:09 On: 1-2      <-->\n"},
      {-5, {-1, 100, 0}, "longer-than-8",
       "<--> Node: -005 At: -1:100:0 On: longer-t <-->\n"},
      {INT32_MIN, {0, 0, 0}, "",
       "<--> Node: -2147483648 At: 00:00:00 On:          <-->\n"},
  };
  for (const Case& c : cases) {
    std::string stamp = "before\n";  // appended to what is there
    AppendNodeStamp(stamp, c.node, c.time, c.date);
    EXPECT_EQ(stamp, "before\n" + std::string(33, ' ') + c.stamp) << c.node;
  }
}

TEST_F(ListingEntryTest, UploaderLineComesFromItsRecordInTheUploaderFile) {
  config.writeUploaderLine = true;
  std::string sent = Cols("First uploader", 45) + "\r\n" +  // record 1
                     "Second uploader\r\n" + std::string(30, ' ') +  // record 2
                     std::string(45, 'T') + "\r\n" +         // record 3 at 94
                     std::string(46, 'U') + "X";             // record 4
  dir.Write("SENT.DAT", sent);
  struct Case {
    int32_t number;
    std::string text;
  } cases[] = {
      {1, "First uploader"},
      {2, "Second uploader"},
      {3, std::string(45, 'T')},
      {4, std::string(45, 'U')},
      {0, "Uploaded by: JOHN DOE"},
      {-2, "Uploaded by: JOHN DOE"},
      {6, "Uploaded by: JOHN DOE"},   // beyond the end of the file
      {INT32_MIN, "Uploaded by: JOHN DOE"},
  };
  for (const Case& c : cases) {
    record.uploaderRecordNo = c.number;
    std::remove(record.listingPath.c_str());
    EXPECT_EQ(Append(), MainLine("No file_id.diz found!") + Indented(c.text))
        << c.number;
  }
  std::remove((dir.path() + "/SENT.DAT").c_str());
  record.uploaderRecordNo = 1;
  job.uploaderName = std::string(29, 'N');  // a name without line end
  std::remove(record.listingPath.c_str());
  EXPECT_EQ(Append(), MainLine("No file_id.diz found!") +
                          Indented("Uploaded by: " + std::string(29, 'N')));
}

TEST_F(ListingEntryTest, EntryTakesThePlaceOfATrailingCtrlZ) {
  dir.Write("DIR1", "older entry\r\n\x1a");
  EXPECT_EQ(Append(), "older entry\r\n" + MainLine("No file_id.diz found!"));
  dir.Write("DIR1", "\x1a" "x");  // a Ctrl-Z not at the end stays
  EXPECT_EQ(Append(), "\x1a" "x" + MainLine("No file_id.diz found!"));
}

TEST_F(ListingEntryTest, ExistingCaseVariantOfTheListingIsAppendedTo) {
  dir.Write("dir1", "lower\r\n");
  AppendListingEntry(fake, WorkDirOf(dir.work()), record, job, true, config);
  EXPECT_EQ(dir.Read("dir1"), "lower\r\n" + MainLine("No file_id.diz found!"));
  EXPECT_FALSE(dir.Listed("DIR1"));
  EXPECT_TRUE(dir.Listed("dir1"));
}

TEST_F(ListingEntryTest, ListingThatCannotBeWrittenIsAFailure) {
  record.listingPath = dir.path() + "/missing/DIR1";
  EXPECT_TRUE(AppendFails());
  // The system's own words follow, in its language.
  const std::string opened = "cannot be opened: ";
  EXPECT_EQ(report.failure.substr(0, opened.size()), opened);
  EXPECT_GT(report.failure.size(), opened.size());
  // A device is no listing: nothing is written to it.
  if (std::filesystem::exists("/dev/full")) {
    record.listingPath = "/dev/full";
    EXPECT_TRUE(AppendFails());
    EXPECT_EQ(report.failure, "cannot be opened: Not a plain file");
  }
}

TEST_F(ListingEntryTest, AWriteThatFailsPartWayLeavesTheListingAsItWas) {
  fake.partialWriteName = record.listingPath;
  dir.Write("3/FILE_ID.DIZ", "One\r\nTwo\r\nThree\r\n");
  for (const std::string before :
       {"", "older entry\r\n", "older entry\r\n\x1a"}) {
    dir.Write("DIR1", before);
    EXPECT_FALSE(
        AppendListingEntry(fake, WorkDirOf(dir.work()), record, job, true, config));
    EXPECT_EQ(dir.Read("DIR1"), before);
  }
  EXPECT_EQ(fake.Log("fault").size(), 3u) << "each write failed part-way";
}

// Whatever single operation of an append fails, an append that fails
// leaves the listing as it was: one whose listing will not close after the
// whole entry was written takes the entry back, or the next run would list
// the upload again.
TEST_F(ListingEntryTest, AnAppendThatFailsAnywhereLeavesTheListingAsItWas) {
  dir.Write("3/FILE_ID.DIZ", "One\r\nTwo\r\n");
  const std::string before = "older entry\r\n\x1a";
  dir.Write("DIR1", before);
  ASSERT_TRUE(AppendListingEntry(fake, WorkDirOf(dir.work()), record, job, true, config));
  std::set<std::string> failures;
  for (int64_t k = 1; k <= fake.operations; ++k) {
    dir.Write("DIR1", before);
    FakePlatform faulty;
    faulty.failAt = k;
    if (AppendListingEntry(faulty, WorkDirOf(dir.work()), record, job, true, config, nullptr,
                           &report)) {
      continue;
    }
    EXPECT_EQ(dir.Read("DIR1"), before) << report.failure;
    failures.insert(report.failure);
  }
  EXPECT_TRUE(failures.count("could not be closed after the entry; the entry taken back"))
      << "the close failed once";
}

// An entry is taken back while the listing ends with it, and the Ctrl-Z
// it took the place of is given back; a listing that has grown past it
// keeps it, and one that is gone is not made again.
TEST_F(ListingEntryTest, AnEntryIsTakenBackOnlyWhileTheListingEndsWithIt) {
  const std::string entry = MainLine("No file_id.diz found!");
  struct Case {
    const char* what;
    std::string before;
    std::function<void()> meanwhile;
    bool taken;
    std::optional<std::string> after;  // nothing: no listing
  } cases[] = {
      {"as it was", "older\r\n", [] {}, true, "older\r\n"},
      {"it ended with a Ctrl-Z", "older\r\n\x1a", [] {}, true, "older\r\n\x1a"},
      {"another entry follows", "older\r\n",
       [&] { dir.Write("DIR1", dir.Read("DIR1") + "next\r\n"); }, false,
       "older\r\n" + entry + "next\r\n"},
      {"the listing is deleted", "older\r\n",
       [&] { std::filesystem::remove(record.listingPath); }, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("DIR1", c.before);
    ListingPlace place;
    ASSERT_TRUE(AppendListingEntry(fake, WorkDirOf(dir.work()), record, job, true,
                                   config, &place, &report));
    c.meanwhile();
    EXPECT_EQ(TakeBackListingEntry(fake, record.listingPath, place), c.taken);
    EXPECT_EQ(dir.Exists("DIR1"), c.after.has_value());
    if (c.after) {
      EXPECT_EQ(dir.Read("DIR1"), *c.after);
    }
  }
}

TEST_F(ListingEntryTest, DescriptionThatIsALinkIsNotRead) {
  dir.Write("secret", "private text\r\n");
  std::error_code error;
  std::filesystem::create_symlink(dir.path() + "/secret",
                                  dir.path() + "/3/FILE_ID.DIZ", error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  EXPECT_EQ(Append(), MainLine("No file_id.diz found!"));
  std::remove((dir.path() + "/3/FILE_ID.DIZ").c_str());
  dir.MakeDir("3/FILE_ID.DIZ");
  std::remove(record.listingPath.c_str());
  EXPECT_EQ(Append(), MainLine("No file_id.diz found!")) << "a directory";
}

// The main line's name and size, written and read back: what a later look
// at the listing for an upload's name finds.
TEST(MainLineFields, ReadBackAsWritten) {
  struct Case {
    std::string fileName;
    int32_t size;
    std::string dateField;
    std::string name;  // as read back
    std::string sizeShown;
  } cases[] = {
      {"GAME.ZIP", 12345, "12-31-98", "GAME.ZIP", "12345"},
      {"LONGESTNAME15CH", 0, "12-31-98", "LONGESTNAME1", "0"},
      {"A", INT32_MAX, std::string(8, '\0'), "A", "21474836"},
      {"NEG.ZIP", INT32_MIN, std::string("1-2\0\0\0\0\0", 8), "NEG.ZIP",
       "-2147483"},
  };
  for (const Case& c : cases) {
    UploadRecord record;
    record.fileName = c.fileName;
    record.size = c.size;
    record.dateField = c.dateField;
    std::string line;
    AppendMainLine(line, record, std::string(60, 't'));
    std::optional<MainLineFields> fields = ReadMainLine(line);
    ASSERT_TRUE(fields) << c.fileName;
    EXPECT_EQ(fields->name, c.name);
    EXPECT_EQ(fields->size, c.sizeShown) << c.fileName;
  }
  std::string indented;
  AppendIndentedLine(indented, "a continuation");
  EXPECT_FALSE(ReadMainLine(indented));
  EXPECT_FALSE(ReadMainLine("SHORT.ZIP 12"));
}

}  // namespace
}  // namespace kestron
