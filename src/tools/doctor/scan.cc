// kestron-doctor's look at the virus scan that the example batches'
// scan.sh does: the scanner it finds and the signatures it loads.
#include "tools/doctor/parts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>

#include "board/config_file.h"
#include "common/ascii.h"

namespace kestron::doctor {
namespace {

// The database clamscan loads when it is given none (Debian's).
constexpr char kClamscanDatabase[] = "/var/lib/clamav";

// How long clamd's ping may take.
constexpr int kPingSeconds = 15;

// Whether the file `name` (a leaf) is one of a ClamAV signature database's.
bool IsSignatureFile(const std::string& name) {
  static const std::set<std::string> kinds = {
      "cvd", "cld", "cud", "hdb", "hdu", "hsb", "hsu", "mdb", "mdu", "msb",
      "msu", "ndb", "ndu", "ldb", "ldu", "idb", "cdb", "gdb", "pdb", "wdb",
      "cbc", "ftm", "sdb", "yar", "yara"};
  size_t dot = name.rfind('.');
  return dot != std::string::npos &&
         kinds.count(AsciiLowerCopy(name.substr(dot + 1))) > 0;
}

// Whether the clamd that `clamdscan` reaches answers its ping, in the
// checker's clamd configuration.
bool DaemonAnswers(Context& ctx, const std::string& clamdscan) {
  std::vector<std::string> arguments;
  std::optional<std::string> config = CheckerVariable(ctx, "KESTRON_CLAMD_CONFIG");
  if (config && !config->empty()) arguments.push_back("--config-file=" + *config);
  arguments.push_back("--ping=1");
  return ctx.tools->RunBounded(clamdscan, arguments, kPingSeconds).status == 0;
}

// What becomes of an upload that is not scanned, by the scan setting, when
// none is, for the reason `why`.
std::string Unscanned(const Context& ctx, Report& report, const std::string& why) {
  if (ctx.config.settings.scan == ScanSetting::kRequired) return "held, not scanned";
  report.ListedUnscanned(why);
  return "listed and moved into the file area unscanned";
}

// No scan can be done, for the reason `why`: a problem when the scan is
// required, since every upload is then held.
void NoScanner(const Context& ctx, Report& report, const std::string& why) {
  if (ctx.config.settings.scan == ScanSetting::kRequired) {
    report.Problem(why + ": with scan = required every upload is held, not "
                   "scanned");
  } else {
    report.Note(why + ": uploads go into the file area unscanned");
    report.ListedUnscanned(why);
  }
}

// The signatures of the ClamAV database `database` (a directory, or one
// file) that clamscan loads for each upload, because of `why`: none is a
// problem; some, a note of what they cost.
void ExamineSignatures(Context& ctx, Report& report, const std::string& database,
                       const std::string& why) {
  std::optional<FileStatus> status = ctx.platform.StatFile(database);
  int files = 0;
  int64_t bytes = 0;
  if (status && status->kind == FileKind::kFile && status->size > 0) {
    files = 1;
    bytes = status->size;
  } else if (status && status->kind == FileKind::kDirectory) {
    for (const std::string& name : ctx.platform.ListDirectory(database).value_or(
             std::vector<std::string>())) {
      std::optional<FileStatus> file = ctx.platform.StatFile(database + "/" + name);
      if (IsSignatureFile(name) && file && file->kind == FileKind::kFile &&
          file->size > 0) {
        ++files;
        bytes += file->size;
      }
    }
  }
  if (files == 0) {
    const std::string none = "clamscan finds no signatures in " + database;
    report.Problem(none + " (no *.cvd, *.cld or other signature file): every "
                   "upload is a scanner error, " + Unscanned(ctx, report, none) +
                   "; freshclam (or the clamav-freshclam service) fetches them");
    return;
  }
  char size[32];
  std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(bytes) / 1e6);
  std::printf("  signatures: %s in %d file%s\n", size, files, files == 1 ? "" : "s");
  report.Note(why + ": clamscan loads the whole database (" + size + ") again "
              "for every upload. With ClamAV's full signature set (some 4 "
              "million signatures) that took 7 to 9 s and 1.4 GB of memory per "
              "upload, against 48 ms through clamd: over two hours for a job "
              "of 1,000 uploads. A busy board runs clamd (clamav-daemon)");
}

}  // namespace

void ExamineScan(Context& ctx, Report& report, const std::string& path,
                 const std::vector<std::string>& scanning) {
  std::string by;
  for (const std::string& caller : scanning) by += (by.empty() ? "" : ", ") + caller;
  const char* setting = ScanSettingName(ctx.config.settings.scan);
  std::printf("\nVirus scan (scan.sh, for %s; scan = %s)\n", by.c_str(), setting);
  if (ctx.config.settings.scan == ScanSetting::kOff) {
    std::printf("  none: the batches scan nothing\n");
    return;
  }
  // The batches source it by this very name.
  std::vector<std::string> entries = ctx.Entries();
  if (std::find(entries.begin(), entries.end(), "scan.sh") == entries.end()) {
    NoScanner(ctx, report, "there is no scan.sh beside the batches");
    return;
  }
  std::optional<std::string> database =
      CheckerVariable(ctx, "KESTRON_CLAMAV_DATABASE");
  std::optional<std::string> clamscan = ctx.tools->FindOnPath("clamscan", path);
  std::optional<std::string> clamdscan = ctx.tools->FindOnPath("clamdscan", path);
  if (database && !database->empty()) {
    std::printf("  KESTRON_CLAMAV_DATABASE %s (%s)\n", database->c_str(),
                FromWhere(ctx, "KESTRON_CLAMAV_DATABASE").c_str());
    if (!clamscan) {
      NoScanner(ctx, report, "KESTRON_CLAMAV_DATABASE is set, but there is no "
                "clamscan on the checker's PATH");
      return;
    }
    std::printf("  %s with that database; clamd is not asked\n", clamscan->c_str());
    ExamineSignatures(ctx, report, *database, "KESTRON_CLAMAV_DATABASE is set, "
                      "so the batches scan with clamscan and do not ask clamd");
    return;
  }
  if (clamdscan && DaemonAnswers(ctx, *clamdscan)) {
    std::printf("  %s: clamd answers, and scans each upload with the "
                "signatures it holds\n", clamdscan->c_str());
    return;
  }
  if (clamscan) {
    std::string why = clamdscan ? "clamd does not answer clamdscan --ping"
                                : "there is no clamdscan";
    std::printf("  %s with its own database (%s)\n", clamscan->c_str(), why.c_str());
    ExamineSignatures(ctx, report, kClamscanDatabase, why);
    return;
  }
  if (clamdscan) {
    const std::string none = "clamd does not answer " + *clamdscan +
                             " --ping, and there is no clamscan";
    report.Problem(none + ": every upload is a scanner error, " +
                   Unscanned(ctx, report, none));
    return;
  }
  NoScanner(ctx, report, "no virus scanner (clamdscan, clamscan) on the "
            "checker's PATH");
}

}  // namespace kestron::doctor
