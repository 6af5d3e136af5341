// kestron-doctor's look at the work directory: whether a checker runs in
// it, and its configuration, line by line, with the settings after the
// lines.
#include "tools/doctor/parts.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "board/config_file.h"
#include "board/job_control.h"
#include "board/text_reader.h"
#include "common/number.h"
#include "tools/doctor/helpers.h"

namespace kestron::doctor {
namespace {

// The settings after the fourteen lines: each with its value as the
// checker takes it and where from, and what it does; then what their
// lines give to say.
void ExplainSettings(Context& ctx, Report& report) {
  const CheckerConfig& config = ctx.config;
  std::printf("\nSettings (the lines after those: name = value)\n");
  for (const SettingRule& rule : SettingRules()) {
    // settingLines holds a setting's name only when a line of the file set it, so a missing entry
    // means that the value shown below is the default.
    auto line = config.settingLines.find(rule.name);
    std::string from = line == config.settingLines.end()
                           ? "the default: no line sets it"
                           : "line " + std::to_string(line->second);
    // The value comes from the parsed settings and not from the line's text, so a default and a
    // value from the file are shown in the same way.
    std::printf("  %s = %s (%s; takes %s)\n      %s\n", rule.name,
                rule.show(config.settings).c_str(), from.c_str(), rule.values,
                rule.meaning);
  }
  // An area or listing of the duplicate settings that cannot be read
  // holds no upload: the checker says so in its log.
  for (const std::string& area : config.settings.duplicateAreas) {
    // Only a listing that fails counts: an area that is merely empty still gives a value and
    // passes.
    if (!ctx.platform.ListDirectory(area)) {
      report.Problem("duplicate-areas: " + Visible(area) + " cannot be read as "
                     "a directory: no duplicate there is found");
    }
  }
  for (const std::string& listing : config.settings.duplicateListings) {
    // Opening the listing is the whole test. The file is closed again at the end of the condition,
    // and its entries are not looked at.
    if (!ctx.platform.OpenFile(listing, OpenMode::kRead)) {
      report.Problem("duplicate-listings: " + Visible(listing) + " cannot be "
                     "read: no duplicate of its entries is found");
    }
  }
  // These were gathered while the configuration was read, so ReadConfigFile has to run before this
  // function. They come last, after the settings they speak of have been shown.
  for (const SettingMessage& message : config.settingMessages) {
    std::string text = "line " + std::to_string(message.line) + ": " + message.text;
    if (message.problem) {
      report.Problem(text);
    } else {
      report.Note(text);
    }
  }
}

}  // namespace

// Two facts, the lock and the wait marker, give four cases. Only a marker without a held lock is
// reported as a problem; the other three are plain states that are just printed.
void ExamineChecker(Context& ctx, Report& report) {
  std::printf("\nChecker\n");
  std::optional<std::string> lock = LockFile(ctx.Work());
  // When the work directory yields no lock name, the platform is not asked and the checker counts
  // as not running.
  bool runs = lock && ctx.platform.LockFile(*lock, LockWait::kAsk).busy;
  bool marker = ctx.Exists(WaitMarker(ctx.Work()));
  if (runs && marker) {
    std::printf("  a checker runs and polls for jobs (kestron.lock is held, "
                "wait.dat is there)\n");
  } else if (runs) {
    std::printf("  a checker runs and is ending (kestron.lock is held, no "
                "wait.dat): kestron-submit starts the next one\n");
  } else if (marker) {
    report.Problem("wait.dat is stale: no checker runs (kestron.lock is "
                   "free), so it was left by one that was killed; a board that "
                   "looks at it starts no checker (kestron-submit starts one "
                   "all the same, and the next checker deletes it when it "
                   "ends)");
  } else {
    std::printf("  no checker runs (kestron.lock is free)\n");
  }
}

bool ExamineConfig(Context& ctx, Report& report) {
  // A reference, not a copy: it is bound before the file is read, yet shows what ReadConfigFile
  // puts into ctx.config further down.
  const CheckerConfig& config = ctx.config;
  std::unique_ptr<File> file = OpenConfigFile(ctx.platform, ctx.Work());
  // Printed before the test for a failed open, so that the report names the file even then.
  // Existing gives the spelling found in the directory, such as KESTRON.CFG.
  std::printf(
      "\nConfiguration %s\n",
      ctx.tools->Joined(ctx.native, ctx.Existing(ConfigFile(ctx.Work()))).c_str());
  if (!file) {
    report.Problem("kestron.cfg cannot be opened: the checker shows \"Could "
                   "not open KESTRON.CFG\" and ends with status 1");
    return false;
  }
  ReadConfigFile(*file, ctx.config);
  // The first pass has used up the file, so it is opened afresh to go through the raw lines from
  // the start. That way each line's text can stand beside the value the checker took from it.
  file = OpenConfigFile(ctx.platform, ctx.Work());
  TextReader reader(*file);
  if (SkipByteOrderMark(reader)) {
    report.Note("kestron.cfg begins with a UTF-8 byte-order mark (as some "
                "editors write one): the checker skips it");
  }
  struct Line {
    const char* meaning;
    bool flag = false;  // 1 is on, anything else off
  } lines[kConfigLineCount] = {
      {"first node to watch"},
      {"last node to watch"},
      {"not used"},
      {"not used"},
      {"text when a known archive type leaves no FILE_ID.DIZ"},
      {"text when the check batch leaves corrupt.dat"},
      {"text when the archive type has no marker"},
      {"1: dates day first (DD/MM/YY)", true},
      {"1: uploader line from SENT.DAT", true},
      {"1: custom line", true},
      {"the custom line (its last character is dropped)"},
      {"1: node stamp", true},
      {"filter characters (the line end counts as one)"},
      {"filter percentage (0 or less: off)"},
  };
  std::string values[kConfigLineCount] = {
      std::to_string(config.firstNode),
      std::to_string(config.lastNode),
      "",
      "",
      "\"" + Visible(config.noDescriptionText) + "\"",
      "\"" + Visible(config.corruptText) + "\"",
      "\"" + Visible(config.unknownTypeText) + "\"",
      config.swapDateOrder ? "on" : "off",
      config.writeUploaderLine ? "on" : "off",
      config.writeCustomLine ? "on" : "off",
      "\"" + Visible(config.customText) + "\"",
      config.writeNodeStamp ? "on" : "off",
      std::to_string(config.filterChars.size()) + " characters \"" +
          Visible(config.filterChars) + "\"",
      config.filterPercent >= 1 ? std::to_string(config.filterPercent) + "%" : "off",
  };
  bool shifted = false;
  for (int i = 0; i < kConfigLineCount; ++i) {
    std::string text;
    const size_t size = ConfigLineReadSize(i + 1);
    bool present = reader.ReadLine(size, text);
    std::string shown = present ? "\"" + Visible(text) + "\"" : "(missing)";
    std::printf("  line %2d %-34s %s", i + 1, shown.c_str(), lines[i].meaning);
    if (!values[i].empty()) std::printf(": %s", values[i].c_str());
    std::printf("\n");
    if (present && text.back() != '\n' && !reader.MetEnd()) {
      std::printf("  NOTE: line %d is longer than %zu characters: its rest is "
                  "read as line %d, and every later line moves down by one\n",
                  i + 1, size - 2, i + 2);
      // Only remembered here, so that the report gets one problem after the loop however many
      // lines are too long.
      shifted = true;
    }
    if (!present) {
      report.Note("line " + std::to_string(i + 1) + " is missing: it reads as "
                  "empty (a text keeps its built-in value)");
    }
    // Drops the line end, so "1\n" compares as "1". Without a line end, find gives npos and the
    // whole text is kept.
    std::string value = text.substr(0, text.find('\n'));
    // An empty flag line is reported too, as it is neither "0" nor "1". A missing line is not,
    // because it already has its note above.
    if (present && lines[i].flag && value != "0" && value != "1") {
      report.Problem("line " + std::to_string(i + 1) + " \"" + Visible(value) +
                     "\" is not 0 or 1: the checker reads the number " +
                     std::to_string(ParseNumber(value)) + " from it, so this "
                     "setting is " + (ParseFlag(value) ? "on" : "off"));
    }
  }
  // Values from 0 to 100 pass without a note.
  if (config.filterPercent < 0) {
    report.Note("line 14: a percentage below 0 turns the filter off, as 0 does");
  } else if (config.filterPercent > 100) {
    report.Note("line 14: a percentage above 100 works as 100 does: no line "
                "has more than 100% filter characters, so the filter drops "
                "only a line with no character before a NUL byte");
  }
  if (shifted) {
    report.Problem("an over-long line shifts the configuration's later lines");
  }
  ExplainSettings(ctx, report);
  // This does not end the look with false: the checker still starts with such a range, it just
  // finds no node to poll.
  if (config.firstNode > config.lastNode) {
    report.Problem("the first node is above the last: no job is ever polled");
  }
  // Needs the node range from the file, so it can only be asked once the configuration has been
  // read.
  if (!ctx.Work().HoldsNodes(config.firstNode, config.lastNode,
                             ctx.platform.CheckBatchLineLimit())) {
    report.Problem("the work directory's name leaves no room for the names of "
                   "the nodes' jobs: the checker refuses it (status 2)");
    return false;
  }
  return true;
}

}  // namespace kestron::doctor
