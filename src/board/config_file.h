// kestron.cfg: fourteen lines, each with a fixed meaning by its position,
// then optional settings lines "name = value".
#ifndef KESTRON_BOARD_CONFIG_FILE_H_
#define KESTRON_BOARD_CONFIG_FILE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/text_reader.h"
#include "board/work_dir.h"
#include "platform/platform.h"

namespace kestron {

inline constexpr char kDefaultNoDescriptionText[] = "No file_id.diz found!";
inline constexpr char kDefaultCorruptText[] = "File is corrupt";
inline constexpr char kDefaultUnknownTypeText[] = "Unknown fileformat!";

// Read sizes of the configuration lines (a read of size n takes at most
// n - 1 characters).
inline constexpr size_t kConfigLineReadSize = 255;
inline constexpr size_t kConfigTextReadSize = 200;  // lines 4 to 7
inline constexpr int kConfigLineCount = 14;

// The read size of line `line` (counted from 1, up to kConfigLineCount).
size_t ConfigLineReadSize(int line);

// The settings lines after the fourteen: at most this many characters a
// line (a longer one is ignored), and no more than this many messages of
// them (the rest are left out, and a last one says so).
inline constexpr size_t kSettingLineReadSize = 4096;
inline constexpr size_t kSettingMessageLimit = 50;

// The environment variable through which the checker tells the check
// batches the scan setting (ScanSettingName).
inline constexpr char kScanVariable[] = "KESTRON_SCAN";

enum class ScanSetting { kRequired, kOptional, kOff };
// "required", "optional", "off"
const char* ScanSettingName(ScanSetting scan);

enum class DuplicateNames { kExact, kAnyExtension, kOff };
// "exact", "any-extension", "off"
const char* DuplicateNamesName(DuplicateNames names);

// The separator between the paths of duplicate-areas and
// duplicate-listings: no board path holds it.
inline constexpr char kPathListSeparator = '|';

// The paths of a duplicate-areas or duplicate-listings value: separated by
// kPathListSeparator, each trimmed of the blanks and tabs around it
// (blanks within it stay), empty ones left out.
std::vector<std::string> SplitPathList(std::string_view value);

struct Settings {
  bool holdDamaged = false;    // hold-damaged = yes|no
  bool holdUnchecked = false;  // hold-unchecked = yes|no
  ScanSetting scan = ScanSetting::kOptional;  // scan = required|optional|off
  // Where duplicate uploads are looked for, besides each upload's own
  // destination directory, and how they are told.
  std::vector<std::string> duplicateAreas;     // duplicate-areas = PATH | ...
  std::vector<std::string> duplicateListings;  // duplicate-listings = PATH | ...
  DuplicateNames duplicateNames = DuplicateNames::kExact;
  bool duplicateContent = false;  // duplicate-content = yes|no
};

// What reading the settings found worth saying: a problem (an unknown name,
// a bad value and the safe value taken) or a note (a line that is neither a
// setting, blank nor a comment).
struct SettingMessage {
  bool problem = false;
  int line = 0;  // the file's line, counted from 1
  std::string text;
  friend bool operator==(const SettingMessage&, const SettingMessage&) = default;
};

// One setting that a settings line may give.
struct SettingRule {
  const char* name;     // as a line writes it, in any letter case
  const char* values;   // what it takes, as the manual writes it: "yes|no"
  const char* meaning;  // what it does, for kestron-doctor
  // Takes `value` (trimmed) into `settings`. Returns "" for a good value;
  // for a bad one takes the safe value and returns why, for the sysop.
  std::string (*take)(std::string_view value, Settings& settings);
  // Its value in `settings`, as a line writes it.
  std::string (*show)(const Settings& settings);
};

// Every setting, in the order the manual gives them.
std::span<const SettingRule> SettingRules();

struct CheckerConfig {
  int32_t firstNode = 0;
  int32_t lastNode = 0;
  std::string noDescriptionText = kDefaultNoDescriptionText;
  std::string corruptText = kDefaultCorruptText;
  std::string unknownTypeText = kDefaultUnknownTypeText;
  bool swapDateOrder = false;
  bool writeUploaderLine = false;
  bool writeCustomLine = false;
  std::string customText;
  bool writeNodeStamp = false;
  std::string filterChars;  // line 13 as read, its line end included
  int32_t filterPercent = 0;
  Settings settings;
  std::vector<SettingMessage> settingMessages;
  // The line that gave each setting its value, by the rule's name; a
  // setting that no line gives is not there.
  std::map<std::string, int> settingLines;
  // Whether the file began with a UTF-8 byte-order mark, which was skipped.
  bool byteOrderMark = false;
};

// The configuration file "kestron.cfg".
std::optional<std::string> ConfigFile(const WorkDir& workDir);

// Opens the work directory's kestron.cfg for reading. Returns nullptr when
// it cannot be opened (or its name would be too long).
std::unique_ptr<File> OpenConfigFile(Platform& platform,
                                     const WorkDir& workDir);

// Skips the UTF-8 byte-order mark (EF BB BF) that some editors put at the
// start of a text file, before `reader`'s first read. Returns whether there
// was one.
bool SkipByteOrderMark(TextReader& reader);

// Reads the fourteen lines of `file` into `config`, then its settings lines,
// and closes the file. A byte-order mark at the start is skipped. The three
// message texts keep whatever `config` held when their lines are missing;
// every other missing line reads as an empty line.
//
// After the fourteen reads (an over-long line taking two), only lines that
// hold "=" are settings: "name = value", name and value trimmed of blanks,
// tabs and the line end. Blank lines and lines beginning with "#" are
// ignored; any other line is a note. An unknown name is a problem and
// ignored; a bad value takes the setting's safe value, a problem; a later
// line of a name wins over an earlier one, a note. Settings that no line
// gives keep their defaults.
void ReadConfigFile(File& file, CheckerConfig& config);

// The most of kestron.cfg that a running checker reads again to follow a
// change: a file longer than this is not read again (its settings in force
// stay), so that no file held whole can grow without end.
inline constexpr int64_t kMaxConfigRereadBytes = 1 << 20;

// Reads `text`, a kestron.cfg's whole text, into `config` as ReadConfigFile
// reads the file.
void ReadConfigText(std::string text, CheckerConfig& config);

// Whether `a` and `b` give the fourteen lines the same values (lines 3 and
// 4, which nothing uses, are not compared).
bool SameFixedLines(const CheckerConfig& a, const CheckerConfig& b);

// The settings whose value `after` changes from `before`, in the order of
// SettingRules(): for each its rule and its text for the log,
// "scan = required (was optional)" (an empty path list shown as
// "no paths").
struct SettingChange {
  const SettingRule* rule;
  std::string text;
};
std::vector<SettingChange> SettingChanges(const Settings& before,
                                          const Settings& after);

// The file's text as ReadConfigFile reads it back into `config`, each line
// ending in CR LF: the fourteen lines (lines 3 and 4 empty, a switch as 1
// or 0, the filter characters without the line end they hold), then a
// settings line for each setting whose value is not its default. Each text
// must fit its line's read size (ConfigLineReadSize) with its line end.
std::string ConfigFileText(const CheckerConfig& config);

}  // namespace kestron

#endif  // KESTRON_BOARD_CONFIG_FILE_H_
