// kestron-doctor's look at the virus scan that the example batches'
// scan.sh does: the scanner it finds and the signatures it loads.
#include "tools/doctor/parts.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "board/config_file.h"
#include "common/ascii.h"
#include "tools/doctor/helpers.h"

namespace kestron::doctor {
namespace {

// The database clamscan loads when it is given none (Debian's).
constexpr char kClamscanDatabase[] = "/var/lib/clamav";

// clamd's configuration when KESTRON_CLAMD_CONFIG names none (Debian's,
// which clamdscan reads too).
constexpr char kClamdConfig[] = "/etc/clamav/clamd.conf";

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

// ClamAV's official databases, which freshclam fetches and keeps fresh,
// each a .cvd (as downloaded) or a .cld (as updated in place): main holds
// the bulk of the signatures, daily the new ones, bytecode ClamAV's
// bytecode signatures.
constexpr const char* kOfficial[] = {"main", "daily", "bytecode"};

// Official signatures built longer ago than this are stale: daily is
// built several times a day.
constexpr int64_t kStaleSeconds = 7 * 86400;

// The build time in the header of the .cvd or .cld file `name`: its first
// 512 bytes, "ClamAV-VDB:" and fields parted by colons, the eighth field
// after that the time in seconds since 1970.
std::optional<int64_t> BuildTime(Context& ctx, const std::string& name) {
  std::optional<std::string> header =
      ReadWhole(ctx.platform, name, OpenMode::kRead, 512);
  const std::string magic = "ClamAV-VDB:";
  if (!header || header->compare(0, magic.size(), magic) != 0) return std::nullopt;
  size_t at = 0;
  for (int field = 0; field < 8 && at != std::string::npos; ++field) {
    at = header->find(':', at + 1);
  }
  if (at == std::string::npos) return std::nullopt;
  int64_t seconds = 0;
  size_t digits = 0;
  for (size_t i = at + 1; i < header->size() && digits < 18 &&
                          (*header)[i] >= '0' && (*header)[i] <= '9';
       ++i, ++digits) {
    seconds = seconds * 10 + ((*header)[i] - '0');
  }
  if (digits == 0) return std::nullopt;
  return seconds;
}

// Now, in seconds since 1970, from the platform's local time taken for
// UTC: off by the time zone's offset, which a week's bound does not mind.
int64_t Now(Context& ctx) {
  LocalDateTime t = ctx.platform.LocalTime();
  namespace chrono = std::chrono;
  chrono::sys_days date = chrono::year{t.year} /
                          chrono::month{static_cast<unsigned>(t.month)} /
                          chrono::day{static_cast<unsigned>(t.day)};
  return int64_t{date.time_since_epoch().count()} * 86400 + t.hour * 3600 +
         t.minute * 60 + t.second;
}

// "3 days ago" for an age of `seconds`.
std::string Ago(int64_t seconds) {
  int64_t days = seconds / 86400;
  if (days < 1) return "under a day ago";
  return std::to_string(days) + (days == 1 ? " day ago" : " days ago");
}

// Which of the official databases the database `database` holds among
// its signature files `files` (each by its name there, with its path),
// said in one line, and what that means for `scanner`'s scan: neither main
// nor daily is a problem, but for a trial's database (`trial`) a note; one
// of them missing, or the newer of them built over a week ago, a note.
void ExamineOfficial(Context& ctx, Report& report, const std::string& database,
                     const std::map<std::string, std::string>& files,
                     const std::string& scanner, bool trial) {
  const int64_t now = Now(ctx);
  std::string line;
  bool present[std::size(kOfficial)] = {};
  std::optional<int64_t> newest;  // the latest build time of main and daily
  std::string newestFile;
  for (size_t kind = 0; kind < std::size(kOfficial); ++kind) {
    for (const char* suffix : {".cvd", ".cld"}) {
      const std::string file = kOfficial[kind] + std::string(suffix);
      auto found = files.find(file);
      if (found == files.end()) continue;
      present[kind] = true;
      std::optional<int64_t> built = BuildTime(ctx, found->second);
      line += (line.empty() ? "" : ", ") + file +
              (built ? " built " + Ago(now - *built) : " (no build time in its header)");
      if (built && kind < 2 && (!newest || *built > *newest)) {
        newest = built;
        newestFile = file;
      }
    }
    if (!present[kind]) line += (line.empty() ? "no " : ", no ") + std::string(kOfficial[kind]);
  }
  if (!std::count(std::begin(present), std::end(present), true)) {
    std::printf("  ClamAV's official databases: none (main, daily, bytecode)\n");
  } else {
    std::printf("  ClamAV's official databases (age by the build time in each "
                "one's header): %s\n", line.c_str());
  }
  const bool hasMain = present[0], hasDaily = present[1];
  if (!hasMain && !hasDaily) {
    std::string what =
        database + " has neither main nor daily (.cvd or .cld), ClamAV's "
        "official signatures: " + scanner +
        (files.empty() ? " has no signature file there at all"
                       : " finds no virus but what its " + std::to_string(files.size()) +
                             " signature file" + (files.size() == 1 ? " names" : "s name"));
    if (trial) {
      report.Note(what + "; KESTRON_CLAMAV_DATABASE, set in the doctor's "
                  "environment only, names it as for a trial (a test "
                  "signature's): a checker that scans with it lets every "
                  "real virus through");
    } else {
      report.Problem(what + "; freshclam (or the clamav-freshclam service) "
                     "fetches them");
    }
    return;
  }
  if (!hasMain || !hasDaily) {
    report.Note(database + " has no " + (hasMain ? "daily" : "main") + " (.cvd or "
                ".cld): " + scanner + " has only " + (hasMain ? "main" : "daily") +
                "'s share of ClamAV's official signatures; freshclam (or the "
                "clamav-freshclam service) fetches it");
  }
  if (newest && now - *newest > kStaleSeconds) {
    report.Note("the newest of ClamAV's official signatures in " + database +
                ", " + newestFile + ", was built " + Ago(now - *newest) +
                " (by its header): freshclam (the clamav-freshclam service) "
                "keeps them fresh; journalctl -u clamav-freshclam shows why "
                "it did not");
  }
}

// The signatures of the ClamAV database `database` (a directory, or one
// file) that `scanner` loads: none is a problem for clamscan, which loads
// them for each upload because of `why` (empty for clamd); some, a note of
// what they cost it. Which official databases are among them is judged
// too; `trial` when KESTRON_CLAMAV_DATABASE names the database in the
// doctor's environment only.
void ExamineSignatures(Context& ctx, Report& report, const std::string& database,
                       const std::string& scanner, const std::string& why,
                       bool trial = false) {
  std::optional<FileStatus> status = ctx.platform.StatFile(database);
  std::map<std::string, std::string> files;  // by name, each with its path
  int64_t bytes = 0;
  if (status && status->kind == FileKind::kFile && status->size > 0) {
    files[database.substr(database.find_last_of('/') + 1)] = database;
    bytes = status->size;
  } else if (status && status->kind == FileKind::kDirectory) {
    for (const std::string& name : ctx.platform.ListDirectory(database).value_or(
             std::vector<std::string>())) {
      std::optional<FileStatus> file = ctx.platform.StatFile(database + "/" + name);
      if (IsSignatureFile(name) && file && file->kind == FileKind::kFile &&
          file->size > 0) {
        files[name] = database + "/" + name;
        bytes += file->size;
      }
    }
  }
  if (files.empty() && !why.empty()) {
    const std::string none = "clamscan finds no signatures in " + database;
    report.Problem(none + " (no *.cvd, *.cld or other signature file): every "
                   "upload is a scanner error, " + Unscanned(ctx, report, none) +
                   "; freshclam (or the clamav-freshclam service) fetches them");
    return;
  }
  char size[32];
  std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(bytes) / 1e6);
  std::printf("  signatures: %s in %zu file%s\n", size, files.size(),
              files.size() == 1 ? "" : "s");
  ExamineOfficial(ctx, report, database, files, scanner, trial);
  if (why.empty()) return;
  report.Note(why + ": clamscan loads the whole database (" + size + ") again "
              "for every upload. With ClamAV's full signature set (some 4 "
              "million signatures) that took 7 to 9 s and 1.4 GB of memory per "
              "upload, against 48 ms through clamd: over two hours for a job "
              "of 1,000 uploads. A busy board runs clamd (clamav-daemon)");
}

// The database of the clamd that clamdscan reaches: the DatabaseDirectory
// of clamd's configuration (KESTRON_CLAMD_CONFIG, else Debian's), else
// clamd's default, the one clamscan loads.
std::string ClamdDatabase(Context& ctx) {
  std::optional<std::string> named = CheckerVariable(ctx, "KESTRON_CLAMD_CONFIG");
  const std::string config = named && !named->empty() ? *named : kClamdConfig;
  std::optional<std::string> text = ReadWhole(ctx.platform, config);
  std::string database = kClamscanDatabase;
  std::string from = "clamd's default: " + config +
                     (text ? " sets no DatabaseDirectory" : " cannot be read");
  const std::string option = "DatabaseDirectory";
  size_t at = 0;
  while (text && at < text->size()) {
    size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(at, end - at);
    at = end + 1;
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, option.size(), option) != 0) {
      continue;
    }
    size_t value = line.find_first_not_of(" \t", start + option.size());
    size_t last = line.find_last_not_of(" \t\r");
    if (value == std::string::npos || value == start + option.size()) continue;
    database = line.substr(value, last + 1 - value);
    from = "the DatabaseDirectory of " + config;
  }
  std::printf("  clamd's database: %s (%s)\n", database.c_str(), from.c_str());
  return database;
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
    ExamineSignatures(ctx, report, *database, "clamscan",
                      "KESTRON_CLAMAV_DATABASE is set, so the batches scan with "
                      "clamscan and do not ask clamd",
                      !ctx.unitEnvironment.count("KESTRON_CLAMAV_DATABASE"));
    return;
  }
  if (clamdscan && DaemonAnswers(ctx, *clamdscan)) {
    std::printf("  %s: clamd answers, and scans each upload with the "
                "signatures it holds\n", clamdscan->c_str());
    ExamineSignatures(ctx, report, ClamdDatabase(ctx), "clamd", "");
    return;
  }
  if (clamscan) {
    std::string why = clamdscan ? "clamd does not answer clamdscan --ping"
                                : "there is no clamdscan";
    std::printf("  %s with its own database (%s)\n", clamscan->c_str(), why.c_str());
    ExamineSignatures(ctx, report, kClamscanDatabase, "clamscan", why);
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
