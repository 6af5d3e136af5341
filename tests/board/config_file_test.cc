/*
 * Pins down how the configuration text becomes a CheckerConfig. The first fourteen reads fill
 * fields purely by position, so a line too long for one read shifts the fields after it; what
 * follows is read as "name = value" settings, with comments and blank lines allowed. Nearly every
 * test builds its text from kTypical with Join, passes it through Read and compares fields, or
 * compares the short listing SettingsOf makes of settings and messages. The last test goes the
 * other way round, from a filled config through ConfigFileText and back.
 */
#include "board/config_file.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/memory/memory_file.h"

namespace kestron {
namespace {

const std::vector<std::string> kTypical = {
    "1", "4", "ignored", "ignored", "No description", "Corrupt!", "Unknown!",
    "0", "1", "1", "Checked by Kestron", "1", "-=*", "50"};

std::string Join(const std::vector<std::string>& lines,
                 const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// Starts from a fresh config each time, so a field the file does not reach shows its default and
// nothing from an earlier read.
CheckerConfig Read(const std::string& content) {
  MemoryFile file(content);
  CheckerConfig config;
  ReadConfigFile(file, config);
  return config;
}

TEST(ConfigFile, ReadsEveryLineByItsPosition) {
  // Both kinds of line end must give the same fields; even filterChars, which keeps its line end,
  // holds a bare "\n" after CR LF.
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
  // Join would end the eleventh line as well, so only ten go through it and "Custom" is added
  // bare. The character dropped is normally the line end; here it is the "m".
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
  EXPECT_EQ(c.customText, std::string(253, 'c'));
  EXPECT_FALSE(c.writeNodeStamp);
  EXPECT_EQ(c.filterChars, "1\n");
  EXPECT_EQ(c.filterPercent, 0) << "line 13 of the file, -=*";
}

// A flag is on only when its line converts to exactly 1, not to just any number but 0. Conversion
// skips leading blanks, takes a sign and stops at the first character that is no digit: "  1 yes"
// gives 1, "yes" and an empty line give 0.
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
  // An empty last line is a number line without digits, so the percentage becomes 0 and not an
  // error.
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
  // Only these three texts have a default to fall back on. The custom text and the filter
  // characters end up empty, flags off and numbers 0.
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
  // Unlike a missing line, an empty one that is there counts as a value, which lets a board switch
  // a text off.
  lines[4] = "";
  EXPECT_EQ(Read(Join(lines)).noDescriptionText, "");
}

// The settings and messages of `c` in a short form: each setting's value,
// then per message "problem|note <line>: <text>".
std::vector<std::string> SettingsOf(const CheckerConfig& c) {
  // All settings come first, in the order of SettingRules(), then the messages in theirs. The
  // tests rely on this when they pick entries by index or from the end.
  std::vector<std::string> out;
  for (const SettingRule& rule : SettingRules()) {
    out.push_back(std::string(rule.name) + " " + rule.show(c.settings));
  }
  for (const SettingMessage& m : c.settingMessages) {
    out.push_back((m.problem ? "problem " : "note ") + std::to_string(m.line) +
                  ": " + m.text);
  }
  return out;
}

// `said` with the duplicate settings' defaults after its first three, the
// other settings'.
std::vector<std::string> WithDuplicateDefaults(std::vector<std::string> said) {
  // `said` must hold at least the three settings that come before these. The two path lists are
  // empty by default, which is why their entries end in a blank.
  said.insert(said.begin() + 3, {"duplicate-areas ", "duplicate-listings ",
                                 "duplicate-names exact", "duplicate-content no"});
  return said;
}

TEST(ConfigFile, SettingsLinesFollowTheFourteen) {
  using Strings = std::vector<std::string>;
  const Strings kDefaults = {"hold-damaged no", "hold-unchecked no", "scan optional"};
  std::vector<std::string> overlong = kTypical;
  overlong[4] = std::string(199, 'x');  // the fourteen reads end at line 13
  struct Case {
    const char* what;
    std::string content;
    // Unknown names, bad values and over-long lines are problems; repeated settings and lines
    // without an equals sign are notes. A bad value here takes the stricter choice, but an
    // over-long line is dropped whole: its hold-damaged stays at "no", and the next line is still
    // read. Quoted text is cut after 40 characters, with "?" for each control character: "?[1m?"
    // and 35 of the 50 z's.
    Strings said;
  } cases[] = {
      {"no settings", Join(kTypical), kDefaults},
      {"blank lines and comments", Join(kTypical) + "\r\n \t\r\n# scan = off\r\n  #x\r\n",
       kDefaults},
      {"blanks around the equals sign, CR LF",
       Join(kTypical) + "hold-damaged=yes\r\n\thold-unchecked \t=\t yes \r\nscan = off\r\n",
       {"hold-damaged yes", "hold-unchecked yes", "scan off"}},
      {"LF, any letter case, no line end at the end",
       Join(kTypical, "\n") + "HOLD-Damaged = Yes\nscan=Required",
       {"hold-damaged yes", "hold-unchecked no", "scan required"}},
      {"a line without an equals sign", Join(kTypical) + "hold-damaged yes\r\n",
       {kDefaults[0], kDefaults[1], kDefaults[2],
        "note 15: \"hold-damaged yes\" is not a setting (name = value), a "
        "comment (#) or blank: ignored"}},
      {"unknown names", Join(kTypical) + "colour = blue\r\n= yes\r\n",
       {kDefaults[0], kDefaults[1], kDefaults[2],
        "problem 15: unknown setting \"colour\": ignored",
        "problem 16: \"= yes\" names no setting: ignored"}},
      {"bad values take the safe ones",
       Join(kTypical) + "hold-damaged = maybe\r\nhold-unchecked =\r\nscan = sometimes\r\n",
       {"hold-damaged yes", "hold-unchecked yes", "scan required",
        "problem 15: hold-damaged = \"maybe\": not yes or no, so taken as yes",
        "problem 16: hold-unchecked = \"\": not yes or no, so taken as yes",
        "problem 17: scan = \"sometimes\": not required, optional or off, so "
        "taken as required"}},
      {"a later line wins", Join(kTypical) + "scan = off\r\n\r\nscan = required\r\n"
                                             "hold-damaged = yes\r\nhold-damaged = no\r\n",
       {"hold-damaged no", "hold-unchecked no", "scan required",
        "note 17: scan again (line 15 gave it before): this line counts",
        "note 19: hold-damaged again (line 18 gave it before): this line counts"}},
      {"lines counted in the file after an over-long one",
       Join(overlong) + "scan = off\r\n",
       {"hold-damaged no", "hold-unchecked no", "scan off",
        "note 14: \"50\" is not a setting (name = value), a comment (#) or "
        "blank: ignored"}},
      {"an over-long settings line",
       Join(kTypical) + "hold-damaged = " + std::string(5000, 'y') + "\r\nscan = off\r\n",
       {"hold-damaged no", "hold-unchecked no", "scan off",
        "problem 15: longer than 4095 characters: ignored"}},
      {"control characters and long texts shown short",
       Join(kTypical) + "\x1b[1m\x7f" + std::string(50, 'z') + "\r\n",
       {kDefaults[0], kDefaults[1], kDefaults[2],
        "note 15: \"?[1m?" + std::string(35, 'z') + "...\" is not a setting "
        "(name = value), a comment (#) or blank: ignored"}},
      {"a Ctrl-Z ends the settings too", Join(kTypical) + "\x1ascan = off\r\n", kDefaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckerConfig config = Read(c.content);
    // The cases leave out the duplicate settings, since none of them sets one; their defaults are
    // put in here.
    EXPECT_EQ(SettingsOf(config), WithDuplicateDefaults(c.said));
  }

  CheckerConfig repeated = Read(Join(kTypical) + "scan = off\r\nhold-damaged = yes\r\nscan = off\r\n");
  EXPECT_EQ(repeated.settingLines,
            (std::map<std::string, int>{{"hold-damaged", 16}, {"scan", 17}}));
}

// The duplicate settings: paths apart at each bar, blanks within a path
// kept; a bad value takes the default, which holds no more.
TEST(ConfigFile, DuplicateSettingsTakePathListsAndTheirWords) {
  // Blanks around a path are trimmed and empty parts dropped, so the doubled bar and the blank at
  // the end add no path. The words are matched in any letter case.
  CheckerConfig config = Read(
      Join(kTypical) +
      "duplicate-areas = C:\\FILES\\MY GAMES |C:\\FILES\\UTILS|| \r\n"
      "duplicate-listings = C:\\OFFLINE\\DIR 9\r\n"
      "duplicate-names = Any-Extension\r\nduplicate-content = YES\r\n");
  EXPECT_EQ(config.settings.duplicateAreas,
            (std::vector<std::string>{"C:\\FILES\\MY GAMES", "C:\\FILES\\UTILS"}));
  EXPECT_EQ(config.settings.duplicateListings,
            std::vector<std::string>{"C:\\OFFLINE\\DIR 9"});
  EXPECT_EQ(config.settings.duplicateNames, DuplicateNames::kAnyExtension);
  EXPECT_TRUE(config.settings.duplicateContent);
  EXPECT_TRUE(config.settingMessages.empty());
  std::vector<std::string> said = SettingsOf(config);
  // Index 3 is the first entry after hold-damaged, hold-unchecked and scan. The list is shown with
  // " | " between paths, however it was spaced in the file.
  EXPECT_EQ(said[3], "duplicate-areas C:\\FILES\\MY GAMES | C:\\FILES\\UTILS");

  CheckerConfig bad = Read(Join(kTypical) +
                           "duplicate-names = name\r\nduplicate-content = sure\r\n");
  EXPECT_EQ(bad.settings.duplicateNames, DuplicateNames::kExact);
  EXPECT_FALSE(bad.settings.duplicateContent);
  said = SettingsOf(bad);
  EXPECT_EQ(std::vector<std::string>(said.end() - 2, said.end()),
            (std::vector<std::string>{
                "problem 15: duplicate-names = \"name\": not exact, "
                "any-extension or off, so taken as exact",
                "problem 16: duplicate-content = \"sure\": not yes or no, so "
                "taken as no"}));
}

TEST(ConfigFile, MessagesOfSettingsLinesAreBounded) {
  std::string lines;
  // Each junk line earns one note. There must be more of them than kSettingMessageLimit, or the
  // closing message would not appear.
  for (int i = 0; i < 60; ++i) lines += "junk\r\n";
  lines += "scan = off\r\n";
  CheckerConfig c = Read(Join(kTypical) + lines);
  ASSERT_EQ(c.settingMessages.size(), kSettingMessageLimit + 1);
  EXPECT_EQ(c.settingMessages.back().line, 15 + static_cast<int>(kSettingMessageLimit));
  EXPECT_EQ(c.settingMessages.back().text,
            "more to say of the lines from here on: left out");
  EXPECT_EQ(c.settings.scan, ScanSetting::kOff) << "the lines are still read";
}

// A UTF-8 byte-order mark, as some editors write one, is skipped; only the
// whole mark, at the very start.
TEST(ConfigFile, AByteOrderMarkAtTheStartIsSkipped) {
  const std::string bom = "\xef\xbb\xbf";
  CheckerConfig c = Read(bom + Join(kTypical) + "scan = off\r\n");
  EXPECT_TRUE(c.byteOrderMark);
  EXPECT_EQ(c.firstNode, 1);
  EXPECT_EQ(c.filterPercent, 50);
  EXPECT_EQ(c.settingLines, (std::map<std::string, int>{{"scan", 15}}));

  c = Read(Join(kTypical));
  EXPECT_FALSE(c.byteOrderMark);
  EXPECT_EQ(c.firstNode, 1);

  // With nothing behind the mark the file reads like an empty one, except that the mark is
  // reported.
  c = Read(bom);
  EXPECT_TRUE(c.byteOrderMark);
  EXPECT_EQ(c.firstNode, 0);
  EXPECT_EQ(c.noDescriptionText, kDefaultNoDescriptionText);

  std::vector<std::string> lines = kTypical;
  lines[0] = "\xef\xbb" + lines[0];  // not the whole mark
  c = Read(Join(lines));
  EXPECT_FALSE(c.byteOrderMark);
  EXPECT_EQ(c.firstNode, 0);
  EXPECT_EQ(c.lastNode, 4);
}

// A file its writer made reads back as written: each text as long as its
// line holds it, the widest node numbers, settings away from their
// defaults.
TEST(ConfigFile, WrittenFileReadsBackAtItsBounds) {
  CheckerConfig written;
  written.firstNode = INT32_MIN;
  written.lastNode = INT32_MAX;
  // At these lengths a text and its line end still fit one read. If the line end were left over,
  // every later field would shift, as it does after an over-long line.
  const size_t text = kConfigTextReadSize - 2;  // the line end takes one
  const size_t line = kConfigLineReadSize - 2;
  written.noDescriptionText = std::string(text, 'n');
  written.corruptText = std::string(text, 'c');
  // Has to be written as an empty line: were it left out, the lines after it would move up by one.
  written.unknownTypeText = "";
  written.swapDateOrder = true;
  written.writeCustomLine = true;
  written.customText = std::string(line, 'x');
  // The reader keeps this line's end as part of the value, so the value to compare with must carry
  // it too.
  written.filterChars = std::string(line, '-') + "\n";
  written.filterPercent = -1;
  written.settings.holdDamaged = true;
  written.settings.scan = ScanSetting::kRequired;
  // Writer and reader are tested as a pair: a change to the order of lines or to a read's size on
  // one side only shows up below.
  CheckerConfig c = Read(ConfigFileText(written));
  EXPECT_EQ(c.firstNode, written.firstNode);
  EXPECT_EQ(c.lastNode, written.lastNode);
  EXPECT_EQ(c.noDescriptionText, written.noDescriptionText);
  EXPECT_EQ(c.corruptText, written.corruptText);
  EXPECT_EQ(c.unknownTypeText, "");
  EXPECT_TRUE(c.swapDateOrder);
  EXPECT_FALSE(c.writeUploaderLine);
  EXPECT_TRUE(c.writeCustomLine);
  EXPECT_EQ(c.customText, written.customText);
  EXPECT_FALSE(c.writeNodeStamp);
  EXPECT_EQ(c.filterChars, written.filterChars);
  EXPECT_EQ(c.filterPercent, -1);
  EXPECT_TRUE(c.settings.holdDamaged);
  EXPECT_FALSE(c.settings.holdUnchecked);
  EXPECT_EQ(c.settings.scan, ScanSetting::kRequired);
  EXPECT_TRUE(c.settingMessages.empty());
  EXPECT_EQ(c.settingLines.size(), 2u) << "defaults are not written";
}

}  // namespace
}  // namespace kestron
