/*
 * Builds configuration texts, reads them from a file in memory with ReadConfigFile and compares
 * the resulting fields. A line has its meaning by position alone, so tests change one entry of
 * kTypical, join the lines and look at the field of that line. Where a line is too long or
 * missing, they also check what the lines after it become.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>

#include "platform/memory/memory_file.h"

namespace kestron {
namespace {

// Index i is line i + 1 of the file: 0 and 1 are the node range, 4 to 6 the texts, 7 to 9 and 11
// the flags, 10 the custom text, 12 the filter characters and 13 the percentage.
const std::vector<std::string> kTypical = {
    "1", "4", "ignored", "ignored", "No description", "Corrupt!", "Unknown!",
    "0", "1", "1", "Checked by Kestron", "1", "-=*", "50"};

// Each line gets `end`, the last one too; a test that needs a last line without it appends that
// line itself.
std::string Join(const std::vector<std::string>& lines,
                 const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

CheckerConfig Read(const std::string& content) {
  MemoryFile file(content);
  // A fresh config for each read, so a field that the reader leaves alone shows its default.
  CheckerConfig config;
  ReadConfigFile(file, config);
  return config;
}

TEST(ConfigFile, ReadsEveryLineByItsPosition) {
  for (const char* end : {"\r\n", "\n"}) {
    CheckerConfig c = Read(Join(kTypical, end));
    EXPECT_EQ(c.firstNode, 1);
    EXPECT_EQ(c.lastNode, 4);
    EXPECT_EQ(c.noDescriptionText, "No description");
    EXPECT_EQ(c.corruptText, "Corrupt!");
    EXPECT_EQ(c.unknownTypeText, "Unknown!");
    EXPECT_FALSE(c.swapDateOrder);
    EXPECT_TRUE(c.writeUploaderLine);
    EXPECT_TRUE(c.writeCustomLine);
    EXPECT_EQ(c.customText, "Checked by Kestron");
    EXPECT_TRUE(c.writeNodeStamp);
    EXPECT_EQ(c.filterChars, "-=*\n") << "line end included";
    EXPECT_EQ(c.filterPercent, 50);
  }
}

TEST(ConfigFile, CustomTextLosesItsLastCharacterWhateverItIs) {
  std::vector<std::string> lines = kTypical;
  // The last line of the file without a line end loses a real character.
  lines.resize(11);
  CheckerConfig c = Read(Join({lines.begin(), lines.end() - 1}) + "Custom");
  EXPECT_EQ(c.customText, "Custo");
}

TEST(ConfigFile, OverlongLineIsReadAsTwoAndShiftsTheRest) {
  // Line 5 of 199 characters: its line end is read as line 6.
  std::vector<std::string> lines = kTypical;
  lines[4] = std::string(199, 'x');
  lines[6] = "1";  // line 7 of the file becomes the date-order flag
  CheckerConfig c = Read(Join(lines));
  EXPECT_EQ(c.noDescriptionText, std::string(199, 'x'));
  EXPECT_EQ(c.corruptText, "");
  EXPECT_EQ(c.unknownTypeText, "Corrupt!");
  EXPECT_TRUE(c.swapDateOrder);

  // Line 11 of 254 characters: its line end is read as line 12.
  lines = kTypical;
  lines[10] = std::string(254, 'c');
  c = Read(Join(lines));
  // The piece of 254 holds no line end, so the dropped last character is a real one.
  EXPECT_EQ(c.customText, std::string(253, 'c'));
  EXPECT_FALSE(c.writeNodeStamp);
  EXPECT_EQ(c.filterChars, "1\n");
  EXPECT_EQ(c.filterPercent, 0) << "line 13 of the file, -=*";
}

TEST(ConfigFile, FlagAndNumberLinesConvert) {
  struct Case {
    const char* line;
    bool flag;
  } cases[] = {{"1", true},  {"01", true}, {"+1", true}, {"  1 yes", true},
               {"0", false}, {"2", false}, {"-1", false}, {"yes", false},
               {"", false}};
  for (const Case& k : cases) {
    std::vector<std::string> lines = kTypical;
    lines[7] = lines[8] = lines[9] = lines[11] = k.line;
    CheckerConfig c = Read(Join(lines));
    EXPECT_EQ(c.swapDateOrder, k.flag) << k.line;
    EXPECT_EQ(c.writeUploaderLine, k.flag) << k.line;
    EXPECT_EQ(c.writeCustomLine, k.flag) << k.line;
    EXPECT_EQ(c.writeNodeStamp, k.flag) << k.line;
  }
  std::vector<std::string> lines = kTypical;
  lines[0] = "  42";
  lines[1] = "-3 nodes";
  lines[13] = "";
  CheckerConfig c = Read(Join(lines));
  EXPECT_EQ(c.firstNode, 42);
  EXPECT_EQ(c.lastNode, -3);
  EXPECT_EQ(c.filterPercent, 0);
}

TEST(ConfigFile, CtrlZEndsTheFileAndLinesAfterTheFourteenthDoNothing) {
  std::string content = Join(kTypical) + "junk\r\n99\r\n";
  CheckerConfig c = Read(content);
  EXPECT_EQ(c.filterPercent, 50);

  std::vector<std::string> head(kTypical.begin(), kTypical.begin() + 4);
  c = Read(Join(head) + "\x1a" + Join({kTypical.begin() + 4, kTypical.end()}));
  EXPECT_EQ(c.noDescriptionText, kDefaultNoDescriptionText);
}

TEST(ConfigFile, MissingLinesReadAsEmptyButTextsKeepTheirDefaults) {
  // Only lines 1 to 4: line 4's text must not leak into line 5's field.
  CheckerConfig c = Read(Join({"2", "3", "x", "line four"}));
  EXPECT_EQ(c.firstNode, 2);
  EXPECT_EQ(c.lastNode, 3);
  EXPECT_EQ(c.noDescriptionText, kDefaultNoDescriptionText);
  EXPECT_EQ(c.corruptText, kDefaultCorruptText);
  EXPECT_EQ(c.unknownTypeText, kDefaultUnknownTypeText);
  EXPECT_FALSE(c.swapDateOrder);
  EXPECT_FALSE(c.writeUploaderLine);
  EXPECT_FALSE(c.writeCustomLine);
  EXPECT_EQ(c.customText, "");
  EXPECT_FALSE(c.writeNodeStamp);
  EXPECT_EQ(c.filterChars, "");
  EXPECT_EQ(c.filterPercent, 0);

  c = Read("");
  EXPECT_EQ(c.firstNode, 0);
  EXPECT_EQ(c.lastNode, 0);
  EXPECT_EQ(c.unknownTypeText, kDefaultUnknownTypeText);
}

TEST(ConfigFile, AnEmptyTextLineReplacesItsDefault) {
  std::vector<std::string> lines = kTypical;
  // The line is there with nothing but its line end, which sets an empty text; a line past the end
  // of the file leaves the default.
  lines[4] = "";
  EXPECT_EQ(Read(Join(lines)).noDescriptionText, "");
}

}  // namespace
}  // namespace kestron
