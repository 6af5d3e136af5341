// kestron-doctor's look at the archive types: their markers, their check
// batches, and the programs the batches call.
#include "tools/doctor/parts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "board/node_dir.h"
#include "board/upload_record.h"
#include "common/ascii.h"
#include "tools/doctor/helpers.h"

namespace kestron::doctor {
namespace {

// Bounds: no more of a batch than this is read, and sh -n gets this long.
constexpr int64_t kBatchReadLimit = 1 << 20;
constexpr int kShellCheckSeconds = 10;

// What the batches were found to name: each program with the batches that
// call it, and the batches that source scan.sh.
struct BatchNeeds {
  std::map<std::string, std::vector<std::string>> programs;
  std::vector<std::string> scanning;
};

// Whether `line` names `word` as a word of its own, not inside a longer
// name (of letters, digits, "_", "-" and ".").
bool NamesWord(const std::string& line, const std::string& word) {
  auto inName = [](char c) {
    return IsAsciiAlnum(c) || c == '_' || c == '-' || c == '.';
  };
  for (size_t at = line.find(word); at != std::string::npos;
       at = line.find(word, at + 1)) {
    size_t end = at + word.size();
    if ((at == 0 || !inName(line[at - 1])) &&
        (end == line.size() || !inName(line[end]))) {
      return true;
    }
  }
  return false;
}

// The lines of the shell script `text` that are not comments.
std::vector<std::string> CommandLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] != '#') lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// Whether the shell can run the batch of `type` as the checker runs it
// (sh BATCH): that it can be read, has no CR LF line ends and passes
// sh -n; and what it names as commands in its lines that are not
// comments, added to `needs`: kestron-extract or arj (a program it needs
// on PATH), or scan.sh (the example batches' virus scan).
void ExamineBatch(Context& ctx, Report& report, const std::string& type,
                  BatchNeeds& needs) {
  std::optional<std::string> name = TypeBatch(ctx.Work(), type);
  if (!name) return;
  const std::string leaf = ctx.Existing(name);
  const std::string unchecked = "every " + type + " upload is unchecked";
  std::optional<std::string> text =
      ReadWhole(ctx.platform, *name, OpenMode::kRead, kBatchReadLimit);
  if (!text) {
    report.Problem(leaf + " cannot be read: the shell cannot run it, so " +
                   unchecked);
    return;
  }
  const std::string path = ctx.platform.DisplayName(*name);
  if (!ctx.tools->ShellRunsBatches()) {
    // cmd.exe runs it: CR LF line ends are its own, and there is no sh -n.
  } else if (text->find("\r\n") != std::string::npos) {
    report.Problem(leaf + " has CR LF line ends (as DOS editors write them): "
                   "the shell takes each CR for part of its line, so " +
                   unchecked + "; sed -i 's/\\r$//' " + path + " converts it");
  } else {
    BoundedRun check =
        ctx.tools->RunBounded("/bin/sh", {"-n", path}, kShellCheckSeconds);
    std::string said = check.output;
    while (!said.empty() && said.back() == '\n') said.pop_back();
    if (!check.status) {
      report.Note("sh -n could not look at " + leaf);
    } else if (*check.status != 0) {
      report.Problem("sh -n " + path + " refuses " + leaf + " (\"" +
                     Visible(said) + "\"): " + unchecked);
    }
  }
  for (const std::string& line : CommandLines(*text)) {
    for (const char* program : {"kestron-extract", "arj"}) {
      std::vector<std::string>& callers = needs.programs[program];
      if (NamesWord(line, program) &&
          std::find(callers.begin(), callers.end(), leaf) == callers.end()) {
        callers.push_back(leaf);
      }
    }
    std::vector<std::string>& scanning = needs.scanning;
    if (NamesWord(line, "scan.sh") &&
        std::find(scanning.begin(), scanning.end(), leaf) == scanning.end()) {
      scanning.push_back(leaf);
    }
  }
}

// The types with a marker, each with its batch; what the batches name.
BatchNeeds ExamineTypes(Context& ctx, Report& report) {
  const CheckerConfig& config = ctx.config;
  BatchNeeds needs;
  std::printf("\nArchive types\n");
  std::set<std::string> markers, batches;
  bool read = false;  // a batch was looked at
  for (const std::string& name : ctx.Entries()) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    std::string ext = AsciiLowerCopy(name.substr(dot + 1));
    std::string stem = AsciiUpperCopy(name.substr(0, dot));
    if (ext == "pif") markers.insert(stem);
    if (ext == "bat") batches.insert(stem);
  }
  for (const std::string& type : markers) {
    if (!IsValidArchiveType(type)) {
      report.Note("marker " + type + ".pif: \"" + type + "\" is not one to "
                  "three letters or digits, so no upload's type can name it");
      continue;
    }
    bool batch = batches.count(type) > 0;
    std::printf("  %-3s known (marker %s.pif), batch %s\n", type.c_str(),
                type.c_str(), batch ? (type + ".bat found").c_str() : "MISSING");
    if (!batch) {
      // The checker finds the batch cannot run: the upload is unchecked.
      const ScanSetting scan = config.settings.scan;
      report.Problem(
          type + " uploads are known but have no batch: " +
          (config.settings.holdUnchecked
               ? std::string("they are held, not checked (hold-unchecked = yes)")
           : scan == ScanSetting::kRequired
               ? std::string("they are held, not checked (scan = required)")
               : "they are listed unchecked, with \"" +
                     config.noDescriptionText + "\""));
    } else {
      ExamineBatch(ctx, report, type, needs);
      read = true;
    }
  }
  if (read && !ctx.tools->ShellRunsBatches()) {
    report.Note("cmd.exe runs the batches here: the doctor does not check "
                "their syntax (sh -n is for Linux's), nor the virus scan they "
                "call; kestron-doctor --try runs one on an upload");
  }
  if (read && ctx.platform.RunsAsSuperuser()) {
    report.Note(std::string("cannot tell whether the checker may read the "
                            "batches: ") + kRootCannotTell);
  }
  for (const std::string& type : batches) {
    if (!markers.count(type)) {
      report.Note("batch " + type + ".bat has no marker " + type +
                  ".pif: it never runs");
    }
  }
  if (markers.empty()) {
    report.Note("no marker: every upload gets \"" + config.unknownTypeText + "\"");
  }
  return needs;
}

// The programs that the batches name are on the PATH the checker will
// have, and the scan that the example batches' scan.sh does can be done.
void ExamineBatchNeeds(Context& ctx, Report& report, const BatchNeeds& needs) {
  bool any = !needs.scanning.empty();
  for (const auto& [program, callers] : needs.programs) {
    any = any || !callers.empty();
  }
  if (!any) return;
  // systemd starts the checker on Linux only.
  if (ctx.tools->ShellRunsBatches()) ReadCheckerEnvironment(ctx);
  const std::string path = CheckerVariable(ctx, "PATH").value_or("");
  std::printf("\nPrograms the batches call\n  PATH %s (%s)\n", path.c_str(),
              FromWhere(ctx, "PATH").c_str());
  for (const auto& [program, callers] : needs.programs) {
    if (callers.empty()) continue;
    std::string by;
    for (const std::string& caller : callers) by += (by.empty() ? "" : ", ") + caller;
    std::optional<std::string> found = ctx.tools->FindOnPath(program, path);
    std::printf("  %s (%s): %s\n", program.c_str(), by.c_str(),
                found ? found->c_str() : "MISSING");
    if (!found) {
      report.Problem(program + ", which " + by + " calls, is not on the "
                     "checker's PATH: the batch ends with status 127 and "
                     "leaves its uploads unchecked");
    }
  }
  if (!needs.scanning.empty() && ctx.tools->ShellRunsBatches()) {
    ExamineScan(ctx, report, path, needs.scanning);
  }
}

}  // namespace

void ExamineBatches(Context& ctx, Report& report) {
  ExamineBatchNeeds(ctx, report, ExamineTypes(ctx, report));
}

}  // namespace kestron::doctor
