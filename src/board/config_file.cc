#include "board/config_file.h"

#include <tuple>

#include "common/ascii.h"
#include "common/number.h"
#include "platform/memory/memory_file.h"

namespace kestron {

std::unique_ptr<File> OpenConfigFile(Platform& platform,
                                     const WorkDir& workDir) {
  std::optional<std::string> name = ConfigFile(workDir);
  if (!name) return nullptr;
  return platform.OpenFile(*name, OpenMode::kRead);
}

const char* ScanSettingName(ScanSetting scan) {
  switch (scan) {
    case ScanSetting::kRequired: return "required";
    case ScanSetting::kOptional: return "optional";
    case ScanSetting::kOff: return "off";
  }
  // Reached only by a value outside the enumeration.
  return "required";
}

const char* DuplicateNamesName(DuplicateNames names) {
  switch (names) {
    case DuplicateNames::kExact: return "exact";
    case DuplicateNames::kAnyExtension: return "any-extension";
    case DuplicateNames::kOff: return "off";
  }
  return "exact";
}

namespace {

// Takes off a single '\n' and nothing else, so a '\r' before it would stay.
void RemoveTrailingLineEnd(std::string& text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
}

// `text` without the blanks, tabs and line-end characters around it.
std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  size_t first = text.find_first_not_of(kBlanks);
  // Text of nothing but blanks ends here; substr would throw if it were given npos as its start.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Part of a line, quoted for a message: control characters shown as '?',
// no more than its first 40 characters.
std::string Quoted(std::string_view text) {
  constexpr size_t kShown = 40;
  std::string out = "\"";
  for (char c : text.substr(0, kShown)) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, count as
    // below 0x20 and turn into '?'.
    out.push_back(static_cast<unsigned char>(c) < 0x20 || c == '\x7f' ? '?' : c);
  }
  return out + (text.size() > kShown ? "...\"" : "\"");
}

// Takes yes or no, in any letter case, into `field`; anything else gives
// yes, the safe value.
std::string TakeYesNo(std::string_view value, bool& field) {
  // The field is set before the value is judged, so "maybe" gives true here and the next line only
  // supplies the reason. Only "no" gives false.
  field = !EqualIgnoringCase(value, "no");
  if (field && !EqualIgnoringCase(value, "yes")) return "not yes or no, so taken as yes";
  return "";
}

std::string YesNo(bool value) { return value ? "yes" : "no"; }

// Takes required, optional or off into `scan`; anything else gives
// required, the safe value.
std::string TakeScan(std::string_view value, ScanSetting& scan) {
  // Compares with the names ScanSettingName writes, so a value that was shown is also accepted
  // when read back.
  for (ScanSetting s : {ScanSetting::kRequired, ScanSetting::kOptional,
                        ScanSetting::kOff}) {
    if (EqualIgnoringCase(value, ScanSettingName(s))) {
      scan = s;
      return "";
    }
  }
  scan = ScanSetting::kRequired;
  return "not required, optional or off, so taken as required";
}

// Takes exact, any-extension or off into `names`; anything else gives
// exact, the default.
std::string TakeDuplicateNames(std::string_view value, DuplicateNames& names) {
  for (DuplicateNames n : {DuplicateNames::kExact, DuplicateNames::kAnyExtension,
                           DuplicateNames::kOff}) {
    if (EqualIgnoringCase(value, DuplicateNamesName(n))) {
      names = n;
      return "";
    }
  }
  names = DuplicateNames::kExact;
  return "not exact, any-extension or off, so taken as exact";
}

// Joins the paths with " | "; SplitPathList trims the added blanks off again, so the list survives
// being written and read.
std::string ShowPathList(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) {
    if (!text.empty()) text += std::string(" ") + kPathListSeparator + " ";
    text += path;
  }
  return text;
}

// One row for each setting. Its take and show must agree: what show writes, take has to read back
// to the same value, or ConfigFileText would produce a file that means something else. The row
// order is also the order in which settings are written.
const SettingRule kSettingRules[] = {
    {"hold-damaged", "yes|no",
     "yes: an upload whose batch left corrupt.dat is held; no: it is listed "
     "as damaged",
     [](std::string_view v, Settings& s) { return TakeYesNo(v, s.holdDamaged); },
     [](const Settings& s) { return YesNo(s.holdDamaged); }},
    {"hold-unchecked", "yes|no",
     "yes: an upload whose check could not be done is held (no batch for its "
     "type, a batch that did not start, or one that ended with a status other "
     "than 0 and left neither corrupt.dat nor infected.dat); no: it is listed",
     [](std::string_view v, Settings& s) { return TakeYesNo(v, s.holdUnchecked); },
     [](const Settings& s) { return YesNo(s.holdUnchecked); }},
    {"scan", "required|optional|off",
     "required: an upload that was not scanned for viruses is held; optional: "
     "it is listed unscanned; off: the batches are asked not to scan. The "
     "batches get it as KESTRON_SCAN",
     [](std::string_view v, Settings& s) { return TakeScan(v, s.scan); },
     [](const Settings& s) { return std::string(ScanSettingName(s.scan)); }},
    {"duplicate-areas", "PATH | PATH ...",
     "the file-area directories in which an upload's duplicate is looked "
     "for, besides its own destination directory; paths separated by |, "
     "blanks within a path kept",
     [](std::string_view v, Settings& s) {
       s.duplicateAreas = SplitPathList(v);
       return std::string();
     },
     [](const Settings& s) { return ShowPathList(s.duplicateAreas); }},
    {"duplicate-listings", "PATH | PATH ...",
     "the listings whose entries' names count as files there (an area that "
     "is listed but not on disk); paths separated by |, blanks within a "
     "path kept",
     [](std::string_view v, Settings& s) {
       s.duplicateListings = SplitPathList(v);
       return std::string();
     },
     [](const Settings& s) { return ShowPathList(s.duplicateListings); }},
    {"duplicate-names", "exact|any-extension|off",
     "exact: an upload with the name of a file in those areas, or of an "
     "entry in those listings, in any letter case, is held as a duplicate; "
     "any-extension: also one whose name is the same before its last dot "
     "(GAME.ZIP and GAME.ARJ); off: names are not compared",
     [](std::string_view v, Settings& s) {
       return TakeDuplicateNames(v, s.duplicateNames);
     },
     [](const Settings& s) {
       return std::string(DuplicateNamesName(s.duplicateNames));
     }},
    {"duplicate-content", "yes|no",
     "yes: an upload with the same size and the same bytes as a file in "
     "those areas is held as a duplicate, whatever its name; no: bytes are "
     "not compared",
     [](std::string_view v, Settings& s) {
       // A bad value takes no, which holds nothing more.
       s.duplicateContent = EqualIgnoringCase(v, "yes");
       // Yes and no both give an empty reason; any other value has already become false above and
       // is reported.
       return s.duplicateContent || EqualIgnoringCase(v, "no")
                  ? std::string()
                  : std::string("not yes or no, so taken as no");
     },
     [](const Settings& s) { return YesNo(s.duplicateContent); }},
};

// The result points into the static table, so it stays valid for the whole run; null means no rule
// has that name.
const SettingRule* FindSettingRule(std::string_view name) {
  for (const SettingRule& rule : kSettingRules) {
    if (EqualIgnoringCase(name, rule.name)) return &rule;
  }
  return nullptr;
}

// Reads the settings lines from `reader` on, the first of them the file's
// line `line`.
void ReadSettings(TextReader& reader, int line, CheckerConfig& config) {
  // Messages 1 to 50 are stored as given, the 51st is replaced by the closing note, and later ones
  // are dropped. The line number is captured by reference, so a message carries the line being
  // read at that moment.
  auto say = [&](bool problem, std::string text) {
    std::vector<SettingMessage>& messages = config.settingMessages;
    if (messages.size() > kSettingMessageLimit) return;
    if (messages.size() == kSettingMessageLimit) {
      problem = false;
      text = "more to say of the lines from here on: left out";
    }
    messages.push_back({problem, line, std::move(text)});
  };
  std::string text;
  for (; reader.ReadLine(kSettingLineReadSize, text); ++line) {
    // No line end before the end of the file means the read stopped at its size limit. The MetEnd
    // test lets a last line without a line end through as a normal one. The test counts on a
    // successful read leaving at least one character in the text.
    if (text.back() != '\n' && !reader.MetEnd()) {
      say(true, "longer than " + std::to_string(kSettingLineReadSize - 1) +
                    " characters: ignored");
      // Reads away the rest of the long line, which would otherwise be taken for further settings
      // lines and upset the line count.
      while (reader.ReadLine(kSettingLineReadSize, text) && text.back() != '\n') {
      }
      continue;
    }
    // This view, and the name and value cut from it, point into the text buffer and hold only
    // until the next read.
    std::string_view whole = Trimmed(text);
    if (whole.empty() || whole.front() == '#') continue;
    // Only the first "=" divides the line: "a = b=c" has the name "a" and the value "b=c".
    size_t equals = whole.find('=');
    if (equals == std::string_view::npos) {
      say(false, Quoted(whole) + " is not a setting (name = value), a comment "
                 "(#) or blank: ignored");
      continue;
    }
    std::string_view name = Trimmed(whole.substr(0, equals));
    std::string_view value = Trimmed(whole.substr(equals + 1));
    const SettingRule* rule = FindSettingRule(name);
    if (!rule) {
      say(true, name.empty() ? Quoted(whole) + " names no setting: ignored"
                             : "unknown setting " + Quoted(name) + ": ignored");
      continue;
    }
    // The key is the rule's own spelling, so "SCAN" and "scan" count as the same setting given
    // twice.
    auto [earlier, first] = config.settingLines.try_emplace(rule->name, line);
    if (!first) {
      say(false, std::string(rule->name) + " again (line " +
                     std::to_string(earlier->second) +
                     " gave it before): this line counts");
      earlier->second = line;
    }
    // Runs for a repeated name too, even with a bad value: "scan = off" followed by "scan = maybe"
    // ends as required, not off.
    std::string bad = rule->take(value, config.settings);
    if (!bad.empty()) {
      say(true, std::string(rule->name) + " = " + Quoted(value) + ": " + bad);
    }
  }
}

}  // namespace

std::span<const SettingRule> SettingRules() { return kSettingRules; }

// For "A | | B C" the bars are at 2 and 4, the parts trim to "A", nothing and "B C", and the
// result is "A" and "B C". An empty value gives an empty list.
std::vector<std::string> SplitPathList(std::string_view value) {
  std::vector<std::string> paths;
  size_t from = 0;
  for (;;) {
    size_t bar = value.find(kPathListSeparator, from);
    std::string_view part = Trimmed(
        value.substr(from, bar == std::string_view::npos ? bar : bar - from));
    if (!part.empty()) paths.emplace_back(part);
    if (bar == std::string_view::npos) return paths;
    // After a bar at the very end this equals the value's size, which substr accepts as an empty
    // part, so the loop still ends normally.
    from = bar + 1;
  }
}

bool SkipByteOrderMark(TextReader& reader) {
  return reader.SkipPrefix("\xef\xbb\xbf");
}

void ReadConfigFile(File& file, CheckerConfig& config) {
  TextReader reader(file);
  config.byteOrderMark = SkipByteOrderMark(reader);
  std::string line;
  int lineEnds = 0;  // of the file's lines the reads took
  auto read = [&](size_t size) {
    bool present = reader.ReadLine(size, line);
    if (present && line.back() == '\n') ++lineEnds;
    return present;
  };
  // A missing line reads as an empty line.
  auto next = [&](size_t size) {
    read(size);
    return line;
  };
  // A message text line replaces its default only when it is there.
  auto text = [&](std::string& field) {
    // A line that is present but empty still replaces the default with an empty text; only a
    // missing line leaves the field alone.
    if (read(kConfigTextReadSize)) {
      RemoveTrailingLineEnd(line);
      field = line;
    }
  };

  // From here the order of the calls is the file format: each call takes the next line, so moving,
  // adding or dropping one shifts the meaning of every line after it.
  config.firstNode = ParseNumber(next(kConfigLineReadSize));
  config.lastNode = ParseNumber(next(kConfigLineReadSize));
  // The two unused lines still have to be read to bring the reader to the message texts.
  next(kConfigLineReadSize);  // line 3: not used
  next(kConfigTextReadSize);  // line 4: not used
  text(config.noDescriptionText);
  text(config.corruptText);
  text(config.unknownTypeText);
  config.swapDateOrder = ParseFlag(next(kConfigLineReadSize));
  config.writeUploaderLine = ParseFlag(next(kConfigLineReadSize));
  config.writeCustomLine = ParseFlag(next(kConfigLineReadSize));
  config.customText = next(kConfigLineReadSize);
  if (!config.customText.empty()) config.customText.pop_back();
  config.writeNodeStamp = ParseFlag(next(kConfigLineReadSize));
  config.filterChars = next(kConfigLineReadSize);
  config.filterPercent = ParseNumber(next(kConfigLineReadSize));
  // Must follow the last positional read, since the settings start wherever the reader then
  // stands.
  ReadSettings(reader, lineEnds + 1, config);
  file.Close();
}

void ReadConfigText(std::string text, CheckerConfig& config) {
  MemoryFile file(std::move(text));
  ReadConfigFile(file, config);
}

bool SameFixedLines(const CheckerConfig& a, const CheckerConfig& b) {
  auto lines = [](const CheckerConfig& c) {
    return std::tie(c.firstNode, c.lastNode, c.noDescriptionText,
                    c.corruptText, c.unknownTypeText, c.swapDateOrder,
                    c.writeUploaderLine, c.writeCustomLine, c.customText,
                    c.writeNodeStamp, c.filterChars, c.filterPercent);
  };
  return lines(a) == lines(b);
}

std::vector<SettingChange> SettingChanges(const Settings& before,
                                          const Settings& after) {
  auto shown = [](std::string value) {
    return value.empty() ? std::string("no paths") : value;
  };
  std::vector<SettingChange> changes;
  for (const SettingRule& rule : kSettingRules) {
    std::string was = rule.show(before);
    std::string now = rule.show(after);
    if (now == was) continue;
    changes.push_back({&rule, std::string(rule.name) + " = " + shown(now) +
                                  " (was " + shown(was) + ")"});
  }
  return changes;
}

std::string ConfigFileText(const CheckerConfig& config) {
  auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
  // Works on a copy, as the config keeps the line end it was read with; leaving that in would put
  // an extra line break in the file and move the lines after it down by one.
  std::string filterChars = config.filterChars;
  RemoveTrailingLineEnd(filterChars);
  std::string text;
  for (const std::string& line :
       {std::to_string(config.firstNode), std::to_string(config.lastNode),
        std::string(), std::string(), config.noDescriptionText,
        config.corruptText, config.unknownTypeText,
        flag(config.swapDateOrder), flag(config.writeUploaderLine),
        flag(config.writeCustomLine), config.customText,
        flag(config.writeNodeStamp), filterChars,
        std::to_string(config.filterPercent)}) {
    text += line + "\r\n";
  }
  // Values are compared as shown text, so a setting that a line gave explicitly with its default
  // value is not written. With holdDamaged true, the text gains "hold-damaged = yes".
  const Settings defaults;
  for (const SettingRule& rule : SettingRules()) {
    std::string value = rule.show(config.settings);
    if (value != rule.show(defaults)) {
      text += std::string(rule.name) + " = " + value + "\r\n";
    }
  }
  return text;
}

size_t ConfigLineReadSize(int line) {
  return line >= 4 && line <= 7 ? kConfigTextReadSize : kConfigLineReadSize;
}

std::optional<std::string> ConfigFile(const WorkDir& workDir) {
  return workDir.FixedName("kestron.cfg");
}

}  // namespace kestron
