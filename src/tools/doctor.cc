// kestron-doctor: reads a work directory as the checker would and explains
// it, line by line; writes nothing.
//   kestron-doctor WORKDIR
//   kestron-doctor WORKDIR --preview FILE_ID.DIZ [--type T]
//   kestron-doctor WORKDIR --try FILE [--type T]
#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "common/about.h"
#include "common/ascii.h"
#include "common/number.h"
#include "common/text_reader.h"
#include "config/config_file.h"
#include "intake/job_polling.h"
#include "intake/upload_record.h"
#include "platform/memory/memory_platform.h"
#include "platform/platform_wrapper.h"
#include "process/archive_check.h"
#include "process/description_reader.h"
#include "process/fate.h"
#include "process/held.h"
#include "process/listing_entry.h"
#include "tools/read_only_platform.h"
#include "tools/non_portable.h"
#include "tools/upload_type.h"

namespace kestron {
namespace {

// Exit statuses.
constexpr int kHealthy = 0;
constexpr int kProblems = 1;
constexpr int kUsage = 2;

constexpr char kUsageText[] =
    "usage: kestron-doctor WORKDIR [--preview FILE_ID.DIZ | --try FILE] [--type T]";

// A text with every character made visible: the line end as \n.
std::string Visible(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Reads the file `name` through `platform`, opened in `mode`: all of it, or
// no more than its first `limit` bytes; nothing when it cannot be opened or
// read.
std::optional<std::string> ReadWhole(
    Platform& platform, const std::string& name,
    OpenMode mode = OpenMode::kRead,
    int64_t limit = std::numeric_limits<int64_t>::max()) {
  std::unique_ptr<File> file = platform.OpenFile(name, mode);
  if (!file) return std::nullopt;
  std::string out;
  char buffer[1 << 16];
  int64_t n = 0;
  while (static_cast<int64_t>(out.size()) < limit) {
    int64_t left = limit - static_cast<int64_t>(out.size());
    n = file->Read(buffer, static_cast<size_t>(
                               std::min<int64_t>(left, sizeof buffer)));
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  if (n < 0) return std::nullopt;
  return out;
}

// The directory part of a board name or path: all before its last
// separator ("." when it has none).
std::string ParentOf(const std::string& name) {
  size_t at = name.find_last_of("\\/");
  if (at == std::string::npos) return ".";
  return name.substr(0, std::max<size_t>(at, 1));
}

// What a look at a directory's entry tells of it: a file's size, or its kind.
std::string Described(const std::optional<FileStatus>& status) {
  if (!status) return "cannot be looked at";
  if (status->kind == FileKind::kFile) return std::to_string(status->size) + " bytes";
  return status->kind == FileKind::kDirectory ? "a directory" : "not a plain file";
}

// The preview's platform: the files in memory, the clock the host's.
class PreviewPlatform : public PlatformWrapper {
 public:
  PreviewPlatform(MemoryPlatform& memory, Platform& host)
      : PlatformWrapper(memory), host_(host) {}
  LocalDateTime LocalTime() override { return host_.LocalTime(); }

 private:
  Platform& host_;
};

// A private directory, deleted with all in it at the latest when the
// object goes, however the work in it ended.
class PrivateDirectory {
 public:
  explicit PrivateDirectory(std::string path) : path_(std::move(path)) {}
  ~PrivateDirectory() { Remove(); }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  // Deletes it now: whether nothing is left.
  bool Remove() {
    bool gone = path_.empty() || RemoveTree(path_);
    path_.clear();
    return gone;
  }

 private:
  std::string path_;
};

class Doctor {
 public:
  Doctor(std::string workDir) : native_(std::move(workDir)) {
    while (native_.size() > 1 && native_.back() == '/') native_.pop_back();
    dir_ = WorkDir::FromParameter(native_);
  }

  int Examine() {
    std::printf("Work directory %s\n", native_.c_str());
    if (!dir_) {
      Problem("the work directory's name leaves no room for kestron.cfg beside "
              "it: the checker refuses it (status 2)");
      return Finish();
    }
    ExamineChecker();
    if (!ExamineConfig()) return Finish();
    ExamineTypes();
    ExamineNodes();
    ExamineJobs();
    ExamineHeld();
    return Finish();
  }

  int Preview(const std::string& description, const std::string& type) {
    if (!dir_) {
      std::fprintf(stderr, "kestron-doctor: the work directory's name is too long\n");
      return kUsage;
    }
    ReadSettings();
    std::optional<std::string> text = ReadDescription(description);
    if (!text) {
      std::fprintf(stderr, "kestron-doctor: cannot read %s\n", description.c_str());
      return kUsage;
    }
    ShowDescription("Description " + description, *text);
    UploadRecord record;
    record.fileName = "EXAMPLE." + type.substr(0, 3);
    record.size = 123456;
    ArchiveCheck check;
    check.typeKnown = IsKnownType(type);
    check.batchCalled = check.typeKnown;
    check.batch.end = BatchResult::End::kExited;
    check.batch.status = 0;
    std::printf("\nIf the batch left this description and ended with status 0:\n");
    if (ShowFate(check, type)) ShowEntry(record, type, check.typeKnown, text, false);
    return problems_.empty() ? kHealthy : kProblems;
  }

  // Runs the check batch of `type` (from the upload's extension when
  // empty) as the checker does, on a copy of `upload` in a private
  // directory outside the work directory, with a node work directory of
  // its own there; shows how it ended, what it wrote and left, and what the
  // checker makes of that. The private directory goes with all in it.
  int Try(const std::string& upload, std::string type) {
    if (!dir_) {
      std::fprintf(stderr, "kestron-doctor: the work directory's name is too long\n");
      return kUsage;
    }
    if (upload.find('\\') != std::string::npos) {
      std::fprintf(stderr, "kestron-doctor: %s: a backslash, which the checker "
                   "reads as a directory separator\n", upload.c_str());
      return kUsage;
    }
    std::optional<FileStatus> status = platform_.StatFile(upload);
    if (!status || status->kind != FileKind::kFile) {
      std::fprintf(stderr, "kestron-doctor: cannot read %s\n", upload.c_str());
      return kUsage;
    }
    ReadSettings();
    const std::string leaf = upload.substr(upload.rfind('/') + 1);
    if (type.empty()) type = ArchiveTypeOfName(leaf);
    UploadRecord record;
    record.fileName = leaf;
    record.size = static_cast<int32_t>(std::min<int64_t>(
        status->size, std::numeric_limits<int32_t>::max()));
    record.archiveType = type;

    std::printf("Work directory %s\n", native_.c_str());
    std::printf("\nTrying %s as type %s\n", upload.c_str(), Visible(type).c_str());
    if (!IsKnownType(type)) {
      Problem("type \"" + Visible(type) + "\" is not known (no marker " +
              Visible(type) + ".pif): the checker runs no batch for it, and "
              "its entry shows \"" + config_.unknownTypeText + "\"");
      ArchiveCheck unknown;
      if (ShowFate(unknown, type)) {
        ShowEntry(record, type, false, std::nullopt, false);
      }
      return Finish();
    }
    std::printf("  known (marker %s)\n", Existing(Work().TypeMarker(type)).c_str());

    // The private directory: in $TMPDIR, unless that lies in the work
    // directory, else in /tmp.
    const std::string work = AbsolutePath(native_);
    std::string base = platform_.ReadEnvironment("TMPDIR").value_or("");
    const std::string whole = base.empty() ? "" : AbsolutePath(base);
    if (whole.empty() || whole == work || whole.rfind(work + "/", 0) == 0) {
      base = "/tmp";
    }
    std::optional<std::string> made = MakePrivateDirectory(base, "kestron-doctor");
    if (!made) {
      std::fprintf(stderr, "kestron-doctor: cannot make a private directory in %s\n",
                   base.c_str());
      return kUsage;
    }
    PrivateDirectory scratch(*made);
    // The copy in a folder of its own, so that no upload's name meets the
    // node work directory's.
    const std::string nodeDir = *made + "/" + std::to_string(config_.firstNode);
    const std::string copy = *made + "/upload/" + leaf;
    if (!host_->MakeDirectory(nodeDir) ||
        !host_->MakeDirectory(*made + "/upload") ||
        !CopyFile(upload, copy)) {
      std::fprintf(stderr, "kestron-doctor: cannot copy %s into %s\n",
                   upload.c_str(), made->c_str());
      return kUsage;
    }
    std::printf("  a copy of the upload: %s\n", copy.c_str());
    std::printf("  the node work directory: %s/ (the batch's current directory is "
                "%s)\n", nodeDir.c_str(), made->c_str());

    // The batch, named in the work directory as a whole path, since it runs
    // in the private directory.
    std::optional<WorkDir> absolute = WorkDir::FromParameter(work);
    std::optional<std::string> batch =
        absolute ? absolute->TypeBatch(type) : std::nullopt;
    std::printf("\nCheck batch %s/%s\n", native_.c_str(),
                Existing(Work().TypeBatch(type)).c_str());
    // As the checker tells the batches the scan setting.
    const char* scan = ScanSettingName(config_.settings.scan);
    if (host_->SetEnvironment(kScanVariable, scan)) {
      std::printf("  run with %s=%s (the scan setting)\n", kScanVariable, scan);
    } else {
      Problem(std::string("cannot set ") + kScanVariable + " for the batch");
    }
    BatchResult result;
    if (!batch) {
      result.reason = "its name is too long";
    } else {
      CatchStopSignals();
      CurrentDirectoryChange inside(*made);
      if (inside.entered()) {
        result = host_->RunCheckBatch(*batch, copy, nodeDir + "\\",
                                      kCheckBatchTimeoutMs);
      } else {
        result.reason = "the private directory cannot be entered";
      }
    }
    ShowBatch(result);
    ArchiveCheck check;
    check.typeKnown = true;
    check.batchCalled = batch.has_value();
    check.batch = result;
    ReadVerdicts(platform_, nodeDir + "\\", check);
    ShowLeft(nodeDir, record, type, check);
    if (!scratch.Remove()) {
      Problem("the private directory " + *made + " could not be deleted whole");
    } else {
      std::printf("\nThe private directory %s is deleted with all in it.\n",
                  made->c_str());
    }
    return Finish();
  }

 private:
  // The work directory, its name's length checked.
  const WorkDir& Work() const { return *dir_; }
  // The configuration as the checker reads it, when it can be read.
  void ReadSettings() {
    if (std::unique_ptr<File> cfg = OpenConfigFile(platform_, Work())) {
      ReadConfigFile(*cfg, config_);
    }
  }
  bool IsKnownType(const std::string& type) {
    return IsValidArchiveType(type) && Exists(Work().TypeMarker(type));
  }

  // Reads the description file `name` as the checker reads file_id.diz: a
  // plain file only, never blocking, and no more of it than the checker
  // reads, and a byte beyond that tells that there is more.
  std::optional<std::string> ReadDescription(const std::string& name) {
    return ReadWhole(platform_, name, OpenMode::kReadRegular,
                     kDescriptionByteLimit + 1);
  }

  // Shows the lines of the description `text` as the checker reads them,
  // under `title`: which is the main line, which the filter drops.
  void ShowDescription(const std::string& title, std::string text) {
    bool longer = static_cast<int64_t>(text.size()) > kDescriptionByteLimit;
    if (longer) text.resize(kDescriptionByteLimit);
    MemoryPlatform files;
    files.Put(kDescriptionFileName, text);
    std::unique_ptr<File> file = files.OpenFile(kDescriptionFileName, OpenMode::kRead);
    DescriptionReader lines(*file, config_);
    std::printf("%s, as the checker reads it:\n", title.c_str());
    std::string line;
    DescriptionLineUse use;
    for (int n = 1; lines.Next(line, use); ++n) {
      const char* mark = use == DescriptionLineUse::kMainLine ? "main line"
                         : use == DescriptionLineUse::kKept   ? "kept     "
                                                              : "DROPPED  ";
      std::printf("  %3d %s %s\n", n, mark, Visible(line).c_str());
    }
    if (lines.EntryFull()) {
      std::printf("  (the checker reads no further: the entry has its %d "
                  "description lines)\n", kDescriptionLineLimit);
    } else if (longer) {
      std::printf("  (the file goes on: the checker reads its first %lld bytes "
                  "only)\n", static_cast<long long>(kDescriptionByteLimit));
    }
    if (config_.filterPercent >= 1) {
      std::printf("  (the filter drops a line after the first when more than %d%% "
                  "of its characters before any NUL, its line end counted, are "
                  "among \"%s\")\n",
                  config_.filterPercent, Visible(config_.filterChars).c_str());
    }
  }

  // Shows the listing entry the checker writes for `record`, an upload of
  // `type` on the first node from the first uploader record, with this
  // work directory's settings, from what its check left in the node work
  // directory: the description `description` (file_id.diz) and corrupt.dat
  // when `corrupt`. Everything is done in memory.
  void ShowEntry(UploadRecord record, const std::string& type, bool known,
                 const std::optional<std::string>& description, bool corrupt) {
    MemoryPlatform files;
    PreviewPlatform memory(files, platform_);
    JobInfo job;
    job.node = config_.firstNode;
    job.uploaderName = "SYSOP\n";
    if (description) {
      files.Put(Work().NodeFile(job.node, kDescriptionFileName).value_or(""),
                *description);
    }
    if (corrupt) {
      files.Put(Work().NodeFile(job.node, kCorruptMarkerName).value_or(""), "");
    }
    record.dateField = MakeDateField(TodayMonthFirst(), config_.swapDateOrder);
    record.uploaderRecordNo = 1;
    record.listingPath = "LISTING";
    std::optional<std::string> sentName = Work().UploaderFile();
    if (std::optional<std::string> sent =
            sentName ? ReadWhole(platform_, *sentName) : std::nullopt) {
      files.Put(*sentName, *sent);
    }
    AppendListingEntry(memory, Work(), record, job, known, config_);
    std::string entry = *files.Find("LISTING");
    std::printf("The listing entry (node %d, uploader record 1, type %s %s):\n",
                job.node, Visible(type).c_str(), known ? "known" : "unknown");
    for (size_t at = 0; at < entry.size();) {
      size_t end = entry.find("\r\n", at);
      std::printf("  |%s|\n", entry.substr(at, end - at).c_str());
      at = end + 2;
    }
  }

  // Copies the file `from` to the new file `to`, both through the host.
  bool CopyFile(const std::string& from, const std::string& to) {
    std::unique_ptr<File> in = platform_.OpenFile(from, OpenMode::kRead);
    std::unique_ptr<File> out = in ? host_->OpenFile(to, OpenMode::kWrite) : nullptr;
    if (!out) return false;
    char buffer[1 << 16];
    int64_t n;
    while ((n = in->Read(buffer, sizeof buffer)) > 0) {
      if (!out->Write(buffer, static_cast<size_t>(n))) return false;
    }
    return n == 0 && out->Close();
  }

  // How the batch ended and what it wrote, each line of its output with its
  // characters made visible.
  void ShowBatch(const BatchResult& batch) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s",
                  static_cast<double>(batch.milliseconds) / 1000);
    switch (batch.end) {
      case BatchResult::End::kNotStarted:
        std::printf("  did not start: %s\n", batch.reason.c_str());
        return;
      case BatchResult::End::kTimedOut:
        std::printf("  still ran at its time limit of %d s: it was ended with "
                    "all it started, as the checker ends it\n",
                    kCheckBatchTimeoutMs / 1000);
        break;
      case BatchResult::End::kStopped:
        std::printf("  ended by a stop signal after %s, with all it started\n",
                    seconds);
        break;
      case BatchResult::End::kExited:
        if (batch.status < 0) {
          std::printf("  ended by a signal after %s\n", seconds);
        } else {
          std::printf("  exited with status %d after %s%s\n", batch.status,
                      seconds,
                      batch.status == 126 || batch.status == 127
                          ? ", which the shell gives for a command it cannot "
                            "find (127) or cannot run (126): see its output"
                          : "");
        }
        break;
    }
    std::printf("  its output (standard output and error, as the log keeps "
                "it):\n");
    if (batch.output.empty()) std::printf("    (none)\n");
    for (size_t at = 0; at < batch.output.size();) {
      size_t end = std::min(batch.output.find('\n', at), batch.output.size());
      std::printf("    %s\n", Visible(batch.output.substr(at, end - at)).c_str());
      at = end + 1;
    }
    if (batch.outputCut) {
      std::printf("    (more than %zu bytes: the rest was not kept)\n",
                  kBatchOutputBytes);
    }
  }

  // What the batch left in the node work directory `nodeDir`, found as the
  // checker finds it (any letter case, a plain file only), and the entry
  // the checker writes from it, or that it writes none.
  void ShowLeft(const std::string& nodeDir, const UploadRecord& record,
                const std::string& type, const ArchiveCheck& check) {
    std::printf("\nLeft in the node work directory:\n");
    std::vector<std::string> names =
        host_->ListDirectory(nodeDir).value_or(std::vector<std::string>());
    std::sort(names.begin(), names.end());
    if (names.empty()) std::printf("  nothing\n");
    for (const std::string& name : names) {
      std::string what = Described(host_->StatFile(nodeDir + "/" + name));
      bool read = EqualIgnoringCase(name, kDescriptionFileName) ||
                  EqualIgnoringCase(name, kCorruptMarkerName) ||
                  EqualIgnoringCase(name, kInfectedMarkerName) ||
                  EqualIgnoringCase(name, kUnscannedMarkerName);
      std::printf("  %s: %s%s\n", Visible(name).c_str(), what.c_str(),
                  read ? "" : " (the checker does not look at it)");
    }
    const std::string node = nodeDir + "\\";
    std::optional<std::string> description =
        ReadDescription(node + kDescriptionFileName);
    if (check.infection) {
      std::printf("  infected.dat names the finding %s\n",
                  Visible(*check.infection).c_str());
    } else if (check.unscanned) {
      std::printf("  unscanned.dat says why the scan was not done: %s\n",
                  Visible(*check.unscanned).c_str());
    }
    std::printf("\n");
    if (check.damaged && !check.infection) {
      Problem("the batch left corrupt.dat: the checker lists the upload as \"" +
              config_.corruptText + "\"");
    } else if (description && !check.infection) {
      ShowDescription("The description the batch left", *description);
    } else if (!check.infection) {
      Note("the batch left no file_id.diz: the entry shows \"" +
           config_.noDescriptionText + "\"");
    }
    if (ShowFate(check, type)) {
      ShowEntry(record, type, true, description, check.damaged);
    }
  }

  // What the checker does with an upload whose check was `check`, as it
  // decides it: a hold, or a listing of an upload it could not check or
  // scan, is a problem. Returns whether it writes an entry.
  bool ShowFate(const ArchiveCheck& check, const std::string& type) {
    UploadFacts facts;
    facts.check = &check;
    facts.type = type;
    Fate fate = DecideFate(facts, config_.settings);
    const std::string held = native_ + "/" + Existing(Work().HeldDir());
    switch (fate.kind) {
      case Fate::Kind::kHeld:
        if (fate.hold == HoldReason::kInfected) {
          Problem("the batch left infected.dat (" + Visible(*check.infection) +
                  "): the checker holds the upload in " + held +
                  " (the work directory's held folder) and writes no entry "
                  "for it");
        } else {
          Problem("the checker holds the upload in " + held + " (the work "
                  "directory's held folder), " + fate.reason + ", and writes "
                  "no entry for it");
        }
        return false;
      case Fate::Kind::kListed:
      case Fate::Kind::kListedDamaged:
        if (!fate.reason.empty()) {
          Problem("the checker lists and moves this upload, but it is " +
                  fate.reason);
        }
        return true;
      case Fate::Kind::kSkipped:
      case Fate::Kind::kLeft:
        Problem("the checker leaves the upload where it is: " + fate.reason);
        return false;
    }
    return false;
  }
  bool Exists(const std::optional<std::string>& boardName) {
    return boardName &&
           platform_.OpenFile(*boardName, OpenMode::kRead) != nullptr;
  }
  // A work-directory name without the work directory.
  std::string Leaf(const std::optional<std::string>& name) const {
    return name ? name->substr(Work().text().size()) : std::string();
  }
  // The work directory's entries, in byte order.
  std::vector<std::string> Entries() {
    std::vector<std::string> names =
        platform_.ListDirectory(Work().text())
            .value_or(std::vector<std::string>());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The work directory's entry for the work-directory name `name`,
  // whatever its letter case (the exact spelling first), as the checker
  // finds it; the name's own part when there is none.
  std::string Existing(const std::optional<std::string>& name) {
    std::string leaf = Leaf(name);
    if (!leaf.empty() && leaf.back() == '\\') leaf.pop_back();
    std::vector<std::string> entries = Entries();
    if (std::count(entries.begin(), entries.end(), leaf)) return leaf;
    for (const std::string& entry : entries) {
      if (EqualIgnoringCase(entry, leaf)) return entry;
    }
    return leaf;
  }

  void Problem(const std::string& text) {
    problems_.push_back(text);
    std::printf("  PROBLEM: %s\n", text.c_str());
  }
  void Note(const std::string& text) { std::printf("  note: %s\n", text.c_str()); }

  // Whether a checker runs, as kestron-submit tells it: the checker's lock
  // is held from its start to its end, its wait marker there while it
  // polls for jobs.
  void ExamineChecker() {
    std::printf("\nChecker\n");
    std::optional<std::string> lock = Work().LockFile();
    bool runs = lock && platform_.LockFile(*lock, LockWait::kAsk).busy;
    bool marker = Exists(Work().WaitMarker());
    if (runs && marker) {
      std::printf("  a checker runs and polls for jobs (kestron.lock is held, "
                  "wait.dat is there)\n");
    } else if (runs) {
      std::printf("  a checker runs and is ending (kestron.lock is held, no "
                  "wait.dat): kestron-submit starts the next one\n");
    } else if (marker) {
      Problem("wait.dat is stale: no checker runs (kestron.lock is free), so it "
              "was left by one that was killed; a board that looks at it starts "
              "no checker (kestron-submit starts one all the same, and the next "
              "checker deletes it when it ends)");
    } else {
      std::printf("  no checker runs (kestron.lock is free)\n");
    }
  }

  bool ExamineConfig() {
    std::unique_ptr<File> file = OpenConfigFile(platform_, Work());
    std::printf("\nConfiguration %s/%s\n", native_.c_str(),
                Existing(Work().ConfigFile()).c_str());
    if (!file) {
      Problem("kestron.cfg cannot be opened: the checker shows \"Could not open "
              "KESTRON.CFG\" and ends with status 1");
      return false;
    }
    ReadConfigFile(*file, config_);
    file = OpenConfigFile(platform_, Work());
    TextReader reader(*file);
    if (SkipByteOrderMark(reader)) {
      Note("kestron.cfg begins with a UTF-8 byte-order mark (as some editors "
           "write one): the checker skips it");
    }
    struct Line {
      size_t size;
      const char* meaning;
      bool flag = false;  // 1 is on, anything else off
    } lines[kConfigLineCount] = {
        {255, "first node to watch"},
        {255, "last node to watch"},
        {255, "not used"},
        {200, "not used"},
        {200, "text when a known archive type leaves no FILE_ID.DIZ"},
        {200, "text when the check batch leaves corrupt.dat"},
        {200, "text when the archive type has no marker"},
        {255, "1: dates day first (DD/MM/YY)", true},
        {255, "1: uploader line from SENT.DAT", true},
        {255, "1: custom line", true},
        {255, "the custom line (its last character is dropped)"},
        {255, "1: node stamp", true},
        {255, "filter characters (the line end counts as one)"},
        {255, "filter percentage (0 or less: off)"},
    };
    std::string values[kConfigLineCount] = {
        std::to_string(config_.firstNode),
        std::to_string(config_.lastNode),
        "",
        "",
        "\"" + Visible(config_.noDescriptionText) + "\"",
        "\"" + Visible(config_.corruptText) + "\"",
        "\"" + Visible(config_.unknownTypeText) + "\"",
        config_.swapDateOrder ? "on" : "off",
        config_.writeUploaderLine ? "on" : "off",
        config_.writeCustomLine ? "on" : "off",
        "\"" + Visible(config_.customText) + "\"",
        config_.writeNodeStamp ? "on" : "off",
        std::to_string(config_.filterChars.size()) + " characters \"" +
            Visible(config_.filterChars) + "\"",
        config_.filterPercent >= 1 ? std::to_string(config_.filterPercent) + "%" : "off",
    };
    bool shifted = false;
    for (int i = 0; i < kConfigLineCount; ++i) {
      std::string text;
      bool present = reader.ReadLine(lines[i].size, text);
      std::string shown = present ? "\"" + Visible(text) + "\"" : "(missing)";
      std::printf("  line %2d %-34s %s", i + 1, shown.c_str(), lines[i].meaning);
      if (!values[i].empty()) std::printf(": %s", values[i].c_str());
      std::printf("\n");
      if (present && text.back() != '\n' && !reader.MetEnd()) {
        std::printf("  NOTE: line %d is longer than %zu characters: its rest is "
                    "read as line %d, and every later line moves down by one\n",
                    i + 1, lines[i].size - 2, i + 2);
        shifted = true;
      }
      if (!present) {
        Note("line " + std::to_string(i + 1) +
             " is missing: it reads as empty (a text keeps its built-in value)");
      }
      std::string value = text.substr(0, text.find('\n'));
      if (present && lines[i].flag && value != "0" && value != "1") {
        Problem("line " + std::to_string(i + 1) + " \"" + Visible(value) +
                "\" is not 0 or 1: the checker reads the number " +
                std::to_string(ParseNumber(value)) + " from it, so this "
                "setting is " + (ParseFlag(value) ? "on" : "off"));
      }
    }
    if (config_.filterPercent < 0) {
      Note("line 14: a percentage below 0 turns the filter off, as 0 does");
    } else if (config_.filterPercent > 100) {
      Note("line 14: a percentage above 100 works as 100 does: no line has more "
           "than 100% filter characters, so the filter drops only a line with "
           "no character before a NUL byte");
    }
    if (shifted) Problem("an over-long line shifts the configuration's later lines");
    ExplainSettings();
    if (config_.firstNode > config_.lastNode) {
      Problem("the first node is above the last: no job is ever polled");
    }
    if (!Work().HoldsNodes(config_.firstNode, config_.lastNode,
                           platform_.CheckBatchLineLimit())) {
      Problem("the work directory's name leaves no room for the names of the "
              "nodes' jobs: the checker refuses it (status 2)");
      return false;
    }
    return true;
  }

  // The settings after the fourteen lines: each with its value as the
  // checker takes it and where from, and what it does; then what their
  // lines give to say.
  void ExplainSettings() {
    std::printf("\nSettings (the lines after those: name = value)\n");
    for (const SettingRule& rule : SettingRules()) {
      auto line = config_.settingLines.find(rule.name);
      std::string from = line == config_.settingLines.end()
                             ? "the default: no line sets it"
                             : "line " + std::to_string(line->second);
      std::printf("  %s = %s (%s; takes %s)\n      %s\n", rule.name,
                  rule.show(config_.settings).c_str(), from.c_str(), rule.values,
                  rule.meaning);
    }
    for (const SettingMessage& message : config_.settingMessages) {
      std::string text = "line " + std::to_string(message.line) + ": " + message.text;
      if (message.problem) {
        Problem(text);
      } else {
        Note(text);
      }
    }
  }

  void ExamineTypes() {
    std::printf("\nArchive types\n");
    std::set<std::string> markers, batches;
    {
      for (const std::string& name : Entries()) {
        size_t dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        std::string ext = AsciiLowerCopy(name.substr(dot + 1));
        std::string stem = AsciiUpperCopy(name.substr(0, dot));
        if (ext == "pif") markers.insert(stem);
        if (ext == "bat") batches.insert(stem);
      }
    }
    for (const std::string& type : markers) {
      if (!IsValidArchiveType(type)) {
        Note("marker " + type + ".pif: \"" + type + "\" is not one to three "
             "letters or digits, so no upload's type can name it");
        continue;
      }
      bool batch = batches.count(type) > 0;
      std::printf("  %-3s known (marker %s.pif), batch %s\n", type.c_str(),
                  type.c_str(), batch ? (type + ".bat found").c_str() : "MISSING");
      if (!batch) {
        Problem(type + " uploads are known but have no batch: they get \"" +
                config_.noDescriptionText + "\"");
      }
    }
    for (const std::string& type : batches) {
      if (!markers.count(type)) {
        Note("batch " + type + ".bat has no marker " + type + ".pif: it never runs");
      }
    }
    if (markers.empty()) Note("no marker: every upload gets \"" + config_.unknownTypeText + "\"");
  }

  void ExamineNodes() {
    std::printf("\nNode work directories (nodes %d to %d)\n", config_.firstNode,
                config_.lastNode);
    int64_t count = int64_t{config_.lastNode} - config_.firstNode + 1;
    if (count > 1000) {
      Note("the range holds " + std::to_string(count) + " nodes: every poll "
           "tries each of them; only the first 1000 are looked at here");
    }
    for (int64_t node = config_.firstNode; node <= config_.lastNode &&
                                           node < int64_t{config_.firstNode} + 1000;
         ++node) {
      std::optional<std::string> name = Work().NodeDir(static_cast<int32_t>(node));
      std::string dir = native_ + "/" + Existing(name);
      std::optional<FileStatus> status =
          name ? platform_.StatFile(*name) : std::nullopt;
      bool present = status && status->kind == FileKind::kDirectory;
      std::printf("  %lld: %s\n", static_cast<long long>(node),
                  present ? "present" : "MISSING");
      if (!present) {
        Problem("node " + std::to_string(node) + " has no work directory " + dir +
                ": its check batches cannot leave a description");
      }
    }
  }

  void ExamineJobs() {
    std::printf("\nPending jobs\n");
    bool any = false;
    {
      for (const std::string& name : Entries()) {
        if (name.size() < 6 || !EqualIgnoringCase(name.substr(0, 5), "INFO.")) continue;
        long node = std::strtol(name.c_str() + 5, nullptr, 10);
        if (node < config_.firstNode || node > config_.lastNode) {
          any = true;
          Problem(name + " is outside the node range: the checker never takes "
                  "its job, and under kestron@.path the file starts the "
                  "checker again and again, up to the start limit");
        }
      }
    }
    for (int64_t node = config_.firstNode; node <= config_.lastNode &&
                                           node < int64_t{config_.firstNode} + 1000;
         ++node) {
      const int32_t n = static_cast<int32_t>(node);
      if (!Exists(Work().JobControlFileAsPolled(n))) continue;
      any = true;
      std::optional<JobInfo> job = ReadJobInfo(platform_, Work(), n);
      if (!job) {
        Problem(Leaf(Work().JobControlFile(n)) +
                " holds fewer than three lines: "
                "no job yet (the board may still be writing it)");
        continue;
      }
      std::string name = job->uploaderName;
      if (!name.empty() && name.back() == '\n') name.pop_back();
      std::printf("  node %lld: uploader \"%s\", uploads %d to %d\n",
                  static_cast<long long>(node), Visible(name).c_str(),
                  job->firstUpload, job->lastUpload);
      for (int64_t n = job->firstUpload; n <= job->lastUpload; ++n) {
        ExamineRecord(*job, static_cast<int32_t>(n));
      }
    }
    if (!any) std::printf("  none\n");
  }

  void ExamineRecord(const JobInfo& job, int32_t n) {
    std::string label = Leaf(Work().UploadRecord(job.node, n));
    std::optional<UploadRecord> r =
        ReadUploadRecord(platform_, Work(), job.node, n, config_.swapDateOrder);
    if (!r) {
      Problem(label + " is missing, incomplete (fewer than nine words) or names a "
              "path longer than 255 characters or with a . or .. component: that "
              "upload is skipped (after a minute of tries if it is missing)");
      return;
    }
    const std::string from = platform_.DisplayName(r->sourcePath);
    const std::string to = platform_.DisplayName(r->destinationPath);
    const std::string listing = platform_.DisplayName(r->listingPath);
    std::printf("    %s: %s, %d bytes, type %s, from %s to %s, listing %s\n",
                label.c_str(), r->fileName.c_str(), r->size, r->archiveType.c_str(),
                from.c_str(), to.c_str(), listing.c_str());
    bool destination = platform_.StatFile(r->destinationPath).has_value();
    if (!r->sourceFound && destination) {
      Note(label + ": the upload is already at its destination: it is skipped");
    } else if (!r->sourceFound) {
      Problem(label + ": the upload " + from + " is not there: it "
              "cannot be moved, so its entry is taken back");
    } else if (destination) {
      Problem(label + ": " + to + " exists: the upload is "
              "neither checked, listed nor moved (nothing is ever replaced)");
    }
    Writable destinationDir = DirectoryWritable(r->destinationPath);
    if (destinationDir == Writable::kNo) {
      Problem(label + ": the destination's directory is missing or not writable: "
              "the upload cannot be moved, so its entry is taken back");
    } else if (destinationDir == Writable::kCannotTell) {
      Note(label + ": cannot tell whether the checker may write in the "
           "destination's directory: " + kRootCannotTell);
    }
    ExamineListing(label, r->listingPath);
    if (!Exists(r->listingPath)) {
      Writable listingDir = DirectoryWritable(r->listingPath);
      if (listingDir == Writable::kNo) {
        Problem(label + ": the listing " + listing + " cannot be created: "
                "the checker ends with status 3 there, leaving the job in place");
      } else if (listingDir == Writable::kCannotTell) {
        Note(label + ": cannot tell whether the checker may create the listing " +
             listing + ": " + kRootCannotTell);
      }
    }
    if (!IsValidArchiveType(r->archiveType) ||
        !Exists(Work().TypeMarker(r->archiveType))) {
      Note(label + ": type \"" + r->archiveType + "\" has no marker: the entry shows \"" +
           config_.unknownTypeText + "\"");
    }
  }

  // A listing that is no regular file of its own: a link is noted, and
  // one the checker would not follow (as this user: one neither this
  // user's nor root's, or one that leads to such a link), a pipe or a
  // device is a problem. The listing is opened to append as the checker
  // opens it, only where it leads to a regular file, so nothing is made.
  void ExamineListing(const std::string& label, const std::string& listingPath) {
    std::optional<EntryStatus> entry = platform_.StatEntry(listingPath);
    if (!entry || entry->kind == FileKind::kFile) return;
    const std::string listing = platform_.DisplayName(listingPath);
    std::optional<FileStatus> target = platform_.StatFile(listingPath);
    if (!target) {
      Note(label + ": the listing " + listing + " is a link to nothing: the "
           "checker makes the listing where it leads only when the link is its "
           "own user's or root's");
      return;
    }
    std::string why = "not a regular file";
    if (target->kind == FileKind::kFile) {
      if (host_->OpenFile(listingPath, OpenMode::kAppend)) {
        Note(label + ": the listing " + listing + " is a link, which the "
             "checker run as this user follows: it is this user's or root's");
        return;
      }
      why = host_->LastErrorText();
    }
    Problem(label + ": the listing " + listing + " cannot be appended to (" + why +
            "): a link is followed only when it is the checker's own user's or "
            "root's, and only to a regular file; the checker ends with status 3 "
            "there, leaving the job in place");
  }

  // Whether new files can be made beside `boardPath`. Run as root, the
  // doctor cannot tell of a directory that is there: root's access checks
  // say yes whoever else would be refused.
  enum class Writable { kYes, kNo, kCannotTell };
  static constexpr char kRootCannotTell[] =
      "the doctor runs as root, whose every access check says yes";
  Writable DirectoryWritable(const std::string& boardPath) {
    if (!platform_.CanCreateIn(ParentOf(boardPath))) return Writable::kNo;
    return platform_.RunsAsSuperuser() ? Writable::kCannotTell : Writable::kYes;
  }

  // The uploads the checker holds, each with its record: information,
  // but for a name whose numbers are all taken, so that the next upload of
  // that name would stay at its source.
  void ExamineHeld() {
    std::optional<std::string> held = Work().HeldDir();
    std::printf("\nHeld uploads (%s/%s)\n", native_.c_str(),
                Existing(held).c_str());
    std::optional<HeldFolder> folder = ListHeld(platform_, Work());
    if (!folder) {
      std::printf("  none (no held folder)\n");
      return;
    }
    if (folder->uploads.empty()) std::printf("  none\n");
    const std::string last = "." + std::to_string(kMaxHeldNumber);
    for (const HeldUpload& upload : folder->uploads) {
      std::printf("  %s: %lld bytes, %s\n", Visible(upload.name).c_str(),
                  static_cast<long long>(upload.size),
                  upload.record ? ("held at " + upload.record->heldAt + ": " +
                                   Visible(upload.record->reasonText))
                                      .c_str()
                                : upload.recordUnreadable
                                      ? "reason not recorded (its record does "
                                        "not read)"
                                      : "reason not recorded");
      if (upload.name.size() > last.size() &&
          upload.name.compare(upload.name.size() - last.size(), last.size(),
                              last) == 0) {
        Problem("held/" + Visible(upload.name) + " takes the last number: an "
                "upload named " +
                Visible(upload.name.substr(0, upload.name.size() - last.size())) +
                " that must be held stays at its source; release or delete "
                "some (kestron-held)");
      }
    }
    for (const std::string& stray : folder->strayRecords) {
      Note("held/" + Visible(stray) + " is a record whose upload is not there");
    }
  }

  int Finish() {
    std::printf("\n%zu problem%s found.\n", problems_.size(),
                problems_.size() == 1 ? "" : "s");
    return problems_.empty() ? kHealthy : kProblems;
  }

  std::unique_ptr<Platform> host_ = CreateHostPlatform();
  ReadOnlyPlatform platform_{*host_};
  std::string native_;
  std::optional<WorkDir> dir_;  // nothing when its name is too long
  CheckerConfig config_;
  std::vector<std::string> problems_;
};

}  // namespace
}  // namespace kestron

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (kestron::AnswerHelpOrVersion(args, "kestron-doctor", kestron::kUsageText)) {
    return 0;
  }
  std::string workDir, type;
  std::optional<std::string> preview, upload;  // at most one of the two
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--preview" && i + 1 < args.size() && !upload) {
      preview = args[++i];
    } else if (args[i] == "--try" && i + 1 < args.size() && !preview) {
      upload = args[++i];
    } else if (args[i] == "--type" && i + 1 < args.size()) {
      type = args[++i];
    } else if (workDir.empty() && args[i].rfind("--", 0) != 0) {
      workDir = args[i];
    } else {
      workDir.clear();
      break;
    }
  }
  if (workDir.empty()) {
    std::fprintf(stderr, "%s\n", kestron::kUsageText);
    return kestron::kUsage;
  }
  kestron::Doctor doctor(workDir);
  if (upload) return doctor.Try(*upload, type);
  if (preview) return doctor.Preview(*preview, type.empty() ? "ZIP" : type);
  return doctor.Examine();
}
