// kestron-doctor: reads a work directory as the checker would and explains
// it, line by line; writes nothing.
//   kestron-doctor WORKDIR
//   kestron-doctor WORKDIR --preview FILE_ID.DIZ [--type T]
//   kestron-doctor WORKDIR --try FILE [--type T]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/config_file.h"
#include "board/description_reader.h"
#include "board/job_control.h"
#include "board/listing_entry.h"
#include "board/node_dir.h"
#include "board/sent_file.h"
#include "board/text_reader.h"
#include "board/upload_record.h"
#include "common/about.h"
#include "common/ascii.h"
#include "common/number.h"
#include "platform/memory/memory_platform.h"
#include "platform/platform_wrapper.h"
#include "platform/tool_host.h"
#include "process/archive_check.h"
#include "process/duplicates.h"
#include "process/fate.h"
#include "process/held_folder.h"
#include "tools/doctor/batches.h"
#include "tools/doctor/configuration.h"
#include "tools/doctor/context.h"
#include "tools/doctor/held.h"
#include "tools/doctor/jobs.h"
#include "tools/doctor/helpers.h"
#include "tools/doctor/report.h"
#include "tools/read_only_platform.h"
#include "tools/upload_type.h"

namespace kestron::doctor {
namespace {

constexpr char kUsageText[] =
    "usage: kestron-doctor WORKDIR [--preview FILE_ID.DIZ | --try FILE] [--type T]";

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
  PrivateDirectory(std::string path, ToolHost& tools)
      : path_(std::move(path)), tools_(tools) {}
  ~PrivateDirectory() { Remove(); }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  // Deletes it now: whether nothing is left.
  bool Remove() {
    bool gone = path_.empty() || tools_.RemoveTree(path_);
    path_.clear();
    return gone;
  }

 private:
  std::string path_;
  ToolHost& tools_;
};

class Doctor {
 public:
  explicit Doctor(std::string workDir) : ctx_(std::move(workDir)) {}

  int Examine() {
    std::printf("Work directory %s\n", ctx_.native.c_str());
    if (!ctx_.dir) {
      report_.Problem("the work directory's name leaves no room for kestron.cfg beside "
              "it: the checker refuses it (status 2)");
      return report_.Finish();
    }
    ExamineChecker(ctx_, report_);
    if (!ExamineConfig(ctx_, report_)) return report_.Finish();
    ExamineBatches(ctx_, report_);
    ExamineNodes(ctx_, report_);
    ExamineJobs(ctx_, report_);
    ExamineHeld(ctx_, report_);
    return report_.Finish();
  }

  int Preview(const std::string& description, const std::string& type) {
    if (!ctx_.dir) {
      std::fprintf(stderr, "kestron-doctor: the work directory's name is too long\n");
      return kUsage;
    }
    ctx_.ReadSettings();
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
    check.typeKnown = ctx_.IsKnownType(type);
    check.batchCalled = check.typeKnown;
    check.batch.end = BatchResult::End::kExited;
    check.batch.status = 0;
    std::printf("\nIf the batch left this description and ended with status 0:\n");
    if (ShowFate(check, type)) ShowEntry(record, type, check.typeKnown, text, false);
    return report_.Status();
  }

  // Runs the check batch of `type` (from the upload's extension when
  // empty) as the checker does, on a copy of `upload` in a private
  // directory outside the work directory, with a node work directory of
  // its own there; shows how it ended, what it wrote and left, and what the
  // checker makes of that. The private directory goes with all in it.
  int Try(const std::string& upload, std::string type) {
    if (!ctx_.dir) {
      std::fprintf(stderr, "kestron-doctor: the work directory's name is too long\n");
      return kUsage;
    }
    if (ctx_.tools->Separator() != '\\' && upload.find('\\') != std::string::npos) {
      std::fprintf(stderr, "kestron-doctor: %s: a backslash, which the checker "
                   "reads as a directory separator\n", upload.c_str());
      return kUsage;
    }
    std::optional<FileStatus> status = ctx_.platform.StatFile(upload);
    if (!status || status->kind != FileKind::kFile) {
      std::fprintf(stderr, "kestron-doctor: cannot read %s\n", upload.c_str());
      return kUsage;
    }
    ctx_.ReadSettings();
    const std::string leaf = upload.substr(upload.find_last_of(ctx_.Separators()) + 1);
    if (type.empty()) type = ArchiveTypeOfName(leaf);
    UploadRecord record;
    record.fileName = leaf;
    record.size = static_cast<int32_t>(std::min<int64_t>(
        status->size, std::numeric_limits<int32_t>::max()));
    record.archiveType = type;

    std::printf("Work directory %s\n", ctx_.native.c_str());
    std::printf("\nTrying %s as type %s\n", upload.c_str(), Visible(type).c_str());
    ShowDuplicate(upload, leaf);
    if (!ctx_.IsKnownType(type)) {
      report_.Problem("type \"" + Visible(type) + "\" is not known (no marker " +
              Visible(type) + ".pif): the checker runs no batch for it, and "
              "its entry shows \"" + ctx_.config.unknownTypeText + "\"");
      ArchiveCheck unknown;
      if (ShowFate(unknown, type)) {
        ShowEntry(record, type, false, std::nullopt, false);
      }
      return report_.Finish();
    }
    std::printf("  known (marker %s)\n", ctx_.Existing(TypeMarker(ctx_.Work(), type)).c_str());

    // The private directory: in $TMPDIR, unless that lies in the work
    // directory, else in the system's (/tmp).
    const std::string work = ctx_.tools->WholePath(ctx_.native);
    std::string base = ctx_.platform.ReadEnvironment("TMPDIR").value_or("");
    const std::string whole = base.empty() ? "" : ctx_.tools->WholePath(base);
    if (whole.empty() || whole == work || whole.rfind(ctx_.tools->Joined(work, ""), 0) == 0) {
      base = ctx_.tools->TemporaryDirectory();
    }
    std::optional<std::string> made =
        ctx_.tools->MakePrivateDirectory(base, "kestron-doctor");
    if (!made) {
      std::fprintf(stderr, "kestron-doctor: cannot make a private directory in %s\n",
                   base.c_str());
      return kUsage;
    }
    PrivateDirectory scratch(*made, *ctx_.tools);
    // The copy in a folder of its own, so that no upload's name meets the
    // node work directory's.
    const std::string nodeDir = ctx_.tools->Joined(*made, std::to_string(ctx_.config.firstNode));
    const std::string copy = ctx_.tools->Joined(ctx_.tools->Joined(*made, "upload"), leaf);
    if (!ctx_.host->MakeDirectory(nodeDir) ||
        !ctx_.host->MakeDirectory(ctx_.tools->Joined(*made, "upload")) ||
        !CopyFile(upload, copy)) {
      std::fprintf(stderr, "kestron-doctor: cannot copy %s into %s\n",
                   upload.c_str(), made->c_str());
      return kUsage;
    }
    std::printf("  a copy of the upload: %s\n", copy.c_str());
    std::printf("  the node work directory: %s (the batch's current directory is "
                "%s)\n", ctx_.tools->Joined(nodeDir, "").c_str(), made->c_str());

    // The batch, named in the work directory as a whole path, since it runs
    // in the private directory.
    std::optional<WorkDir> absolute = WorkDir::FromParameter(work);
    std::optional<std::string> batch =
        absolute ? TypeBatch(*absolute, type) : std::nullopt;
    std::printf("\nCheck batch %s\n",
                ctx_.tools->Joined(ctx_.native, ctx_.Existing(TypeBatch(ctx_.Work(), type))).c_str());
    // As the checker tells the batches the scan setting.
    const char* scan = ScanSettingName(ctx_.config.settings.scan);
    if (ctx_.host->SetEnvironment(kScanVariable, scan)) {
      std::printf("  run with %s=%s (the scan setting)\n", kScanVariable, scan);
    } else {
      report_.Problem(std::string("cannot set ") + kScanVariable + " for the batch");
    }
    BatchResult result;
    if (!batch) {
      result.reason = "its name is too long";
    } else {
      ctx_.tools->CatchStopRequests();
      const std::string before = ctx_.tools->CurrentDirectory();
      if (ctx_.tools->ChangeDirectory(*made)) {
        result = ctx_.host->RunCheckBatch(*batch, copy, nodeDir + "\\",
                                      kCheckBatchTimeoutMs);
        // Back out of it, so that it can be deleted.
        ctx_.tools->ChangeDirectory(before);
      } else {
        result.reason = "the private directory cannot be entered";
      }
    }
    ShowBatch(result);
    ArchiveCheck check;
    check.typeKnown = true;
    check.batchCalled = batch.has_value();
    check.batch = result;
    ReadVerdicts(ctx_.platform, nodeDir + "\\", check);
    ShowLeft(nodeDir, record, type, check);
    if (!scratch.Remove()) {
      report_.Problem("the private directory " + *made + " could not be deleted whole");
    } else {
      std::printf("\nThe private directory %s is deleted with all in it.\n",
                  made->c_str());
    }
    return report_.Finish();
  }

 private:
  // Reads the description file `name` as the checker reads file_id.diz: a
  // plain file only, never blocking, and no more of it than the checker
  // reads, and a byte beyond that tells that there is more.
  std::optional<std::string> ReadDescription(const std::string& name) {
    return ReadWhole(ctx_.platform, name, OpenMode::kReadRegular,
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
    DescriptionReader lines(*file, ctx_.config);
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
    if (ctx_.config.filterPercent >= 1) {
      std::printf("  (the filter drops a line after the first when more than %d%% "
                  "of its characters before any NUL, its line end counted, are "
                  "among \"%s\")\n",
                  ctx_.config.filterPercent, Visible(ctx_.config.filterChars).c_str());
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
    PreviewPlatform memory(files, ctx_.platform);
    JobInfo job;
    job.node = ctx_.config.firstNode;
    job.uploaderName = "SYSOP\n";
    if (description) {
      files.Put(NodeFile(ctx_.Work(), job.node, kDescriptionFileName).value_or(""),
                *description);
    }
    if (corrupt) {
      files.Put(NodeFile(ctx_.Work(), job.node, kCorruptMarkerName).value_or(""), "");
    }
    record.dateField =
        MakeDateField(MonthFirstDate(ctx_.host->LocalTime()), ctx_.config.swapDateOrder);
    record.uploaderRecordNo = 1;
    record.listingPath = "LISTING";
    std::optional<std::string> sentName = UploaderFile(ctx_.Work());
    if (std::optional<std::string> sent =
            sentName ? ReadWhole(ctx_.platform, *sentName) : std::nullopt) {
      files.Put(*sentName, *sent);
    }
    AppendListingEntry(memory, ctx_.Work(), record, job, known, ctx_.config);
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
    std::unique_ptr<File> in = ctx_.platform.OpenFile(from, OpenMode::kRead);
    std::unique_ptr<File> out = in ? ctx_.host->OpenFile(to, OpenMode::kWrite) : nullptr;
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
        ctx_.host->ListDirectory(nodeDir).value_or(std::vector<std::string>());
    std::sort(names.begin(), names.end());
    if (names.empty()) std::printf("  nothing\n");
    for (const std::string& name : names) {
      std::string what = Described(ctx_.host->StatFile(ctx_.tools->Joined(nodeDir, name)));
      bool read = IsLeftByBatch(name);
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
      report_.Problem("the batch left corrupt.dat: the checker lists the upload as \"" +
              ctx_.config.corruptText + "\"");
    } else if (description && !check.infection) {
      ShowDescription("The description the batch left", *description);
    } else if (!check.infection) {
      report_.Note("the batch left no file_id.diz: the entry shows \"" +
           ctx_.config.noDescriptionText + "\"");
    }
    if (ShowFate(check, type)) {
      ShowEntry(record, type, true, description, check.damaged);
    }
  }

  // Whether the checker would hold the upload `upload`, named `leaf`, as a
  // duplicate of a file or an entry of the file base.
  void ShowDuplicate(const std::string& upload, const std::string& leaf) {
    DuplicateIndex index(ctx_.platform, ctx_.config.settings);
    DuplicateVerdict verdict = index.Check({upload, leaf, ""});
    for (const std::string& problem : verdict.problems) report_.Problem(problem);
    if (verdict.reason) {
      report_.Problem("the checker holds the upload in the work directory's held "
              "folder, " + *verdict.reason + ", unchecked, and writes no "
              "entry for it");
    } else {
      std::printf("  no duplicate in the areas and listings of the duplicate "
                  "settings (nor, on the board, may its destination be "
                  "taken)\n");
    }
  }

  // What the checker does with an upload whose check was `check`, as it
  // decides it: a hold, or a listing of an upload it could not check or
  // scan, is a problem. Returns whether it writes an entry.
  bool ShowFate(const ArchiveCheck& check, const std::string& type) {
    UploadFacts facts;
    facts.check = &check;
    facts.type = type;
    Fate fate = DecideFate(facts, ctx_.config.settings);
    const std::string held = ctx_.tools->Joined(ctx_.native, ctx_.Existing(HeldDir(ctx_.Work())));
    switch (fate.kind) {
      case Fate::Kind::kHeld:
        if (fate.hold == HoldReason::kInfected) {
          report_.Problem("the batch left infected.dat (" + Visible(*check.infection) +
                  "): the checker holds the upload in " + held +
                  " (the work directory's held folder) and writes no entry "
                  "for it");
        } else {
          report_.Problem("the checker holds the upload in " + held + " (the work "
                  "directory's held folder), " + fate.reason + ", and writes "
                  "no entry for it");
        }
        return false;
      case Fate::Kind::kListed:
      case Fate::Kind::kListedDamaged:
        if (!fate.reason.empty()) {
          report_.Problem("the checker lists and moves this upload, but it is " +
                  fate.reason);
        }
        return true;
      case Fate::Kind::kSkipped:
      case Fate::Kind::kLeft:
        report_.Problem("the checker leaves the upload where it is: " + fate.reason);
        return false;
    }
    return false;
  }

  Context ctx_;
  Report report_;
};

}  // namespace
}  // namespace kestron::doctor

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (kestron::AnswerHelpOrVersion(args, "kestron-doctor", kestron::doctor::kUsageText)) {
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
    std::fprintf(stderr, "%s\n", kestron::doctor::kUsageText);
    return kestron::doctor::kUsage;
  }
  kestron::doctor::Doctor doctor(workDir);
  if (upload) return doctor.Try(*upload, type);
  if (preview) return doctor.Preview(*preview, type.empty() ? "ZIP" : type);
  return doctor.Examine();
}
