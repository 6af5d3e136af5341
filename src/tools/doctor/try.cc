/*
 * Runs the check batch for an upload on a copy of it in a private directory, and prints what the
 * checker would make of the result. Try drives the helpers in order: the duplicate look, the copy,
 * the batch run, the verdicts, what was left, and the deletion. The findings gather in one
 * ArchiveCheck, from which ShowLeft chooses the description and entry to show. ShowLeft reads the
 * batch's files from disk, so the private directory must last until it returns. Problems go to the
 * shared Report and do not end the trial.
 */
#include "tools/doctor/try.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "board/config_file.h"
#include "board/node_dir.h"
#include "board/upload_record.h"
#include "process/archive_check.h"
#include "process/duplicates.h"
#include "tools/doctor/helpers.h"
#include "tools/doctor/preview.h"
#include "tools/upload_type.h"

namespace kestron::doctor {
namespace {

// A private directory, deleted with all in it at the latest when the
// object goes, however the work in it ended.
class PrivateDirectory {
 public:
  // Takes over a directory that already exists; `tools` is kept by reference and must outlive this
  // object.
  PrivateDirectory(std::string path, ToolHost& tools)
      : path_(std::move(path)), tools_(tools) {}
  ~PrivateDirectory() { Remove(); }
  // Not copyable, since two owners would each delete the same path.
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  // Deletes it now: whether nothing is left.
  bool Remove() {
    // An empty path counts as gone. The path is cleared even when RemoveTree fails, so the
    // deletion is tried once: after an explicit call the destructor does nothing, and a second
    // call returns true whatever the first one gave.
    bool gone = path_.empty() || tools_.RemoveTree(path_);
    path_.clear();
    return gone;
  }

 private:
  std::string path_;
  ToolHost& tools_;
};

// What a look at a directory's entry tells of it: a file's size, or its kind.
std::string Described(const std::optional<FileStatus>& status) {
  if (!status) return "cannot be looked at";
  if (status->kind == FileKind::kFile) return std::to_string(status->size) + " bytes";
  return status->kind == FileKind::kDirectory ? "a directory" : "not a plain file";
}

// Copies the file `from` to the new file `to`, both through the host.
bool CopyFile(Context& ctx, const std::string& from, const std::string& to) {
  std::unique_ptr<File> in = ctx.platform.OpenFile(from, OpenMode::kRead);
  // The target is opened only once the source is, so an unreadable source leaves no empty file
  // behind.
  std::unique_ptr<File> out =
      in ? ctx.host->OpenFile(to, OpenMode::kWrite) : nullptr;
  if (!out) return false;
  char buffer[1 << 16];
  int64_t n;
  while ((n = in->Read(buffer, sizeof buffer)) > 0) {
    if (!out->Write(buffer, static_cast<size_t>(n))) return false;
  }
  // Read gives 0 at the end of the file and a negative number on an error, so a copy cut short by
  // a read error counts as failed. Close is part of the result too, as a write may fail only
  // there.
  return n == 0 && out->Close();
}

// Whether the checker would hold the upload `upload`, named `leaf`, as a
// duplicate of a file or an entry of the file base.
void ShowDuplicate(Context& ctx, Report& report, const std::string& upload,
                   const std::string& leaf) {
  DuplicateIndex index(ctx.platform, ctx.config.settings);
  DuplicateVerdict verdict = index.Check({upload, leaf, ""});
  for (const std::string& problem : verdict.problems) report.Problem(problem);
  // The verdict's problems and its reason are separate: problems may be reported and no duplicate
  // found. A duplicate does not stop the trial either, as Try goes on to the batch.
  if (verdict.reason) {
    report.Problem("the checker holds the upload in the work directory's held "
                   "folder, " + *verdict.reason + ", unchecked, and writes no "
                   "entry for it");
  } else {
    std::printf("  no duplicate in the areas and listings of the duplicate "
                "settings (nor, on the board, may its destination be "
                "taken)\n");
  }
}

// How the batch ended and what it wrote, each line of its output with its
// characters made visible.
void ShowBatch(const BatchResult& batch) {
  char seconds[32];
  // Milliseconds to seconds with two decimals: 1234 becomes "1.23 s".
  std::snprintf(seconds, sizeof seconds, "%.2f s",
                static_cast<double>(batch.milliseconds) / 1000);
  switch (batch.end) {
    case BatchResult::End::kNotStarted:
      std::printf("  did not start: %s\n", batch.reason.c_str());
      // Returns rather than breaks, because a batch that never started has no output to show.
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
      // A negative status stands for an end by a signal; the exit statuses proper start at 0.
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
    // The last line may lack its newline: find then gives npos, which min turns into the size. For
    // "a\nb" the ends are 1 and 3, and `at` goes 0, 2, 4. A newline at the very end adds no empty
    // line.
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
void ShowLeft(Context& ctx, Report& report, const std::string& nodeDir,
              const UploadRecord& record, const std::string& type,
              const ArchiveCheck& check) {
  std::printf("\nLeft in the node work directory:\n");
  std::vector<std::string> names =
      ctx.host->ListDirectory(nodeDir).value_or(std::vector<std::string>());
  // Sorted, so that the list does not depend on the order in which the host gives the names.
  std::sort(names.begin(), names.end());
  if (names.empty()) std::printf("  nothing\n");
  for (const std::string& name : names) {
    std::string what =
        Described(ctx.host->StatFile(ctx.tools->Joined(nodeDir, name)));
    bool read = IsLeftByBatch(name);
    std::printf("  %s: %s%s\n", Visible(name).c_str(), what.c_str(),
                read ? "" : " (the checker does not look at it)");
  }
  if (check.crSpelled) {
    report.Problem("the batch left files with a CR at their names' end: it "
                   "has CR LF line ends, whose CR sh takes for part of each "
                   "line; the checker reads them as the files named without "
                   "it");
  }
  std::optional<std::string> found =
      FindLeftFile(ctx.platform, nodeDir + "\\", kDescriptionFileName);
  std::optional<std::string> description =
      found ? ReadDescription(ctx, *found) : std::nullopt;
  if (check.infection) {
    std::printf("  infected.dat names the finding %s\n",
                Visible(*check.infection).c_str());
  } else if (check.unscanned) {
    std::printf("  unscanned.dat says why the scan was not done: %s\n",
                Visible(*check.unscanned).c_str());
  }
  std::printf("\n");
  // A finding outranks the rest: with check.infection set, neither corrupt.dat nor a description
  // is spoken of here. Next comes corrupt.dat, so a description left beside it is not shown on its
  // own, though ShowEntry still gets it together with check.damaged.
  if (check.damaged && !check.infection) {
    report.Problem("the batch left corrupt.dat: the checker lists the upload "
                   "as \"" + ctx.config.corruptText + "\"");
  } else if (description && !check.infection) {
    ShowDescription(ctx, "The description the batch left", *description);
  } else if (!check.infection) {
    report.Note("the batch left no file_id.diz: the entry shows \"" +
                ctx.config.noDescriptionText + "\"");
  }
  // ShowFate's result decides whether an entry is shown at all.
  if (ShowFate(ctx, report, check, type)) {
    ShowEntry(ctx, record, type, true, description, check.damaged);
  }
}

}  // namespace

// Returns kUsage when the trial cannot be set up, and otherwise what report.Finish() gives, also
// for an unknown type. An empty `type` is worked out from the upload's name.
int Try(Context& ctx, Report& report, const std::string& upload,
        std::string type) {
  ToolHost& tools = *ctx.tools;
  if (!ctx.dir) {
    std::fprintf(stderr, "kestron-doctor: the work directory's name is too long\n");
    return kUsage;
  }
  if (tools.Separator() != '\\' && upload.find('\\') != std::string::npos) {
    std::fprintf(stderr, "kestron-doctor: %s: a backslash, which the checker "
                 "reads as a directory separator\n", upload.c_str());
    return kUsage;
  }
  std::optional<FileStatus> status = ctx.platform.StatFile(upload);
  if (!status || status->kind != FileKind::kFile) {
    std::fprintf(stderr, "kestron-doctor: cannot read %s\n", upload.c_str());
    return kUsage;
  }
  // Has to come before the first use of ctx.config below, which is the duplicate look.
  ctx.ReadSettings();
  // Without a separator find_last_of gives npos, and npos + 1 is 0, so the whole name is the leaf.
  const std::string leaf = upload.substr(upload.find_last_of(ctx.Separators()) + 1);
  if (type.empty()) type = ArchiveTypeOfName(leaf);
  UploadRecord record;
  record.fileName = leaf;
  // Held to the largest int32_t, since the record's size is narrower than the file's: 3000000000
  // bytes become 2147483647 instead of a wrapped value.
  record.size = static_cast<int32_t>(std::min<int64_t>(
      status->size, std::numeric_limits<int32_t>::max()));
  record.archiveType = type;

  std::printf("Work directory %s\n", ctx.native.c_str());
  std::printf("\nTrying %s as type %s\n", upload.c_str(), Visible(type).c_str());
  ShowDuplicate(ctx, report, upload, leaf);
  if (!ctx.IsKnownType(type)) {
    report.Problem("type \"" + Visible(type) + "\" is not known (no marker " +
                   Visible(type) + ".pif): the checker runs no batch for it, "
                   "and its entry shows \"" + ctx.config.unknownTypeText + "\"");
    // No batch runs for an unknown type, so the fate is judged from an ArchiveCheck nothing was
    // written to, and no private directory is made.
    ArchiveCheck unknown;
    if (ShowFate(ctx, report, unknown, type)) {
      ShowEntry(ctx, record, type, false, std::nullopt, false);
    }
    return report.Finish();
  }
  std::printf("  known (marker %s)\n",
              ctx.Existing(TypeMarker(ctx.Work(), type)).c_str());

  // The private directory: in $TMPDIR, unless that lies in the work
  // directory, else in the system's (/tmp).
  const std::string work = tools.WholePath(ctx.native);
  std::string base = ctx.platform.ReadEnvironment("TMPDIR").value_or("");
  const std::string whole = base.empty() ? "" : tools.WholePath(base);
  // Both sides are whole paths, so they compare as text. With the work directory /srv/work, a
  // TMPDIR of /srv/work or /srv/work/tmp is passed over for the system's directory.
  if (whole.empty() || whole == work || whole.rfind(tools.Joined(work, ""), 0) == 0) {
    base = tools.TemporaryDirectory();
  }
  std::optional<std::string> made = tools.MakePrivateDirectory(base, "kestron-doctor");
  if (!made) {
    std::fprintf(stderr, "kestron-doctor: cannot make a private directory in %s\n",
                 base.c_str());
    return kUsage;
  }
  // Owns the directory from here on, so the early return below deletes it too.
  PrivateDirectory scratch(*made, tools);
  // The copy in a folder of its own, so that no upload's name meets the
  // node work directory's.
  const std::string nodeDir = tools.Joined(*made, std::to_string(ctx.config.firstNode));
  const std::string copy = tools.Joined(tools.Joined(*made, "upload"), leaf);
  // Both folders must exist before the copy, and || stops at the first step that fails.
  if (!ctx.host->MakeDirectory(nodeDir) ||
      !ctx.host->MakeDirectory(tools.Joined(*made, "upload")) ||
      !CopyFile(ctx, upload, copy)) {
    std::fprintf(stderr, "kestron-doctor: cannot copy %s into %s\n",
                 upload.c_str(), made->c_str());
    return kUsage;
  }
  std::printf("  a copy of the upload: %s\n", copy.c_str());
  std::printf("  the node work directory: %s (the batch's current directory is "
              "%s)\n", tools.Joined(nodeDir, "").c_str(), made->c_str());

  // The batch, named in the work directory as a whole path, since it runs
  // in the private directory.
  std::optional<WorkDir> absolute = WorkDir::FromParameter(work);
  // Empty when either step gives no name; the batch is then not run, and check.batchCalled below
  // is false.
  std::optional<std::string> batch =
      absolute ? TypeBatch(*absolute, type) : std::nullopt;
  std::printf("\nCheck batch %s\n",
              tools.Joined(ctx.native, ctx.Existing(TypeBatch(ctx.Work(), type)))
                  .c_str());
  // As the checker tells the batches the scan setting.
  const char* scan = ScanSettingName(ctx.config.settings.scan);
  // Set before the run, so that the batch can find it in its environment. A failure is reported,
  // but the batch runs all the same.
  if (ctx.host->SetEnvironment(kScanVariable, scan)) {
    std::printf("  run with %s=%s (the scan setting)\n", kScanVariable, scan);
  } else {
    report.Problem(std::string("cannot set ") + kScanVariable + " for the batch");
  }
  BatchResult result;
  if (!batch) {
    result.reason = "its name is too long";
  } else {
    // A batch ended by a stop signal comes back as End::kStopped, and the steps below still show
    // it and delete the directory.
    tools.CatchStopRequests();
    const std::string before = tools.CurrentDirectory();
    if (tools.ChangeDirectory(*made)) {
      result = ctx.host->RunCheckBatch(*batch, copy, nodeDir + "\\",
                                       kCheckBatchTimeoutMs);
      // Back out of it, so that it can be deleted.
      tools.ChangeDirectory(before);
    } else {
      result.reason = "the private directory cannot be entered";
    }
  }
  ShowBatch(result);
  ArchiveCheck check;
  check.typeKnown = true;
  check.batchCalled = batch.has_value();
  check.batch = result;
  // Adds what the batch's files say to the fields set above; ShowLeft needs both.
  ReadVerdicts(ctx.platform, nodeDir + "\\", check);
  ShowLeft(ctx, report, nodeDir, record, type, check);
  // Called outright rather than left to the destructor, which could not report a failure.
  if (!scratch.Remove()) {
    report.Problem("the private directory " + *made +
                   " could not be deleted whole");
  } else {
    std::printf("\nThe private directory %s is deleted with all in it.\n",
                made->c_str());
  }
  return report.Finish();
}

}  // namespace kestron::doctor
