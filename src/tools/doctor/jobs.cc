// kestron-doctor's look at the nodes: their work directories, their
// pending jobs with each upload's record, its destination and its listing.
#include "tools/doctor/parts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "board/job_control.h"
#include "board/node_dir.h"
#include "board/upload_record.h"
#include "common/ascii.h"
#include "tools/doctor/helpers.h"

namespace kestron::doctor {
namespace {

// The directory part of a board name or path: all before its last
// separator ("." when it has none).
std::string ParentOf(const std::string& name) {
  size_t at = name.find_last_of("\\/");
  if (at == std::string::npos) return ".";
  return name.substr(0, std::max<size_t>(at, 1));
}

// Whether new files can be made beside `boardPath`. Run as root, the
// doctor cannot tell of a directory that is there: root's access checks
// say yes whoever else would be refused.
enum class Writable { kYes, kNo, kCannotTell };
Writable DirectoryWritable(Context& ctx, const std::string& boardPath) {
  if (!ctx.platform.CanCreateIn(ParentOf(boardPath))) return Writable::kNo;
  return ctx.platform.RunsAsSuperuser() ? Writable::kCannotTell : Writable::kYes;
}

// A listing that is no regular file of its own: a link is noted, and
// one the checker would not follow (as this user: one neither this
// user's nor root's, or one that leads to such a link), a pipe or a
// device is a problem. The listing is opened to append as the checker
// opens it, only where it leads to a regular file, so nothing is made.
void ExamineListing(Context& ctx, Report& report, const std::string& label,
                    const std::string& listingPath) {
  std::optional<EntryStatus> entry = ctx.platform.StatEntry(listingPath);
  if (!entry || entry->kind == FileKind::kFile) return;
  const std::string listing = ctx.platform.DisplayName(listingPath);
  std::optional<FileStatus> target = ctx.platform.StatFile(listingPath);
  if (!target) {
    report.Note(label + ": the listing " + listing + " is a link to nothing: "
                "the checker makes the listing where it leads only when the "
                "link is its own user's or root's");
    return;
  }
  std::string why = "not a regular file";
  if (target->kind == FileKind::kFile) {
    if (ctx.host->OpenFile(listingPath, OpenMode::kAppend)) {
      report.Note(label + ": the listing " + listing + " is a link, which the "
                  "checker run as this user follows: it is this user's or "
                  "root's");
      return;
    }
    why = ctx.host->LastErrorText();
  }
  report.Problem(label + ": the listing " + listing + " cannot be appended "
                 "to (" + why + "): a link is followed only when it is the "
                 "checker's own user's or root's, and only to a regular file; "
                 "the checker ends with status 3 there, leaving the job in "
                 "place");
}

// The record of the upload `n` of `job`: what it names, and whether the
// checker can move the upload and write its entry.
void ExamineRecord(Context& ctx, Report& report, const JobInfo& job,
                   int32_t n) {
  std::string label = ctx.Leaf(UploadRecordFile(ctx.Work(), job.node, n));
  std::optional<UploadRecord> r = ReadUploadRecord(
      ctx.platform, ctx.Work(), job.node, n, ctx.config.swapDateOrder);
  if (!r) {
    report.Problem(label + " is missing, incomplete (fewer than nine words) "
                   "or names a path longer than " +
                   std::to_string(kMaxPathToken) +
                   " characters or with a . or .. component: that "
                   "upload is skipped (after a minute of tries if it is "
                   "missing)");
    return;
  }
  const std::string from = ctx.platform.DisplayName(r->sourcePath);
  const std::string to = ctx.platform.DisplayName(r->destinationPath);
  const std::string listing = ctx.platform.DisplayName(r->listingPath);
  std::printf("    %s: %s, %d bytes, type %s, from %s to %s, listing %s\n",
              label.c_str(), r->fileName.c_str(), r->size, r->archiveType.c_str(),
              from.c_str(), to.c_str(), listing.c_str());
  bool destination = ctx.platform.StatFile(r->destinationPath).has_value();
  if (!r->sourceFound && destination) {
    report.Note(label + ": the upload is already at its destination: it is "
                "skipped");
  } else if (!r->sourceFound) {
    report.Problem(label + ": the upload " + from + " is not there: it "
                   "cannot be moved, so its entry is taken back");
  } else if (destination) {
    report.Problem(label + ": " + to + " exists: the upload is neither "
                   "checked, listed nor moved (nothing is ever replaced)");
  }
  Writable destinationDir = DirectoryWritable(ctx, r->destinationPath);
  if (destinationDir == Writable::kNo) {
    report.Problem(label + ": the destination's directory is missing or not "
                   "writable: the upload cannot be moved, so its entry is "
                   "taken back");
  } else if (destinationDir == Writable::kCannotTell) {
    report.Note(label + ": cannot tell whether the checker may write in the "
                "destination's directory: " + kRootCannotTell);
  }
  ExamineListing(ctx, report, label, r->listingPath);
  if (!ctx.Exists(r->listingPath)) {
    Writable listingDir = DirectoryWritable(ctx, r->listingPath);
    if (listingDir == Writable::kNo) {
      report.Problem(label + ": the listing " + listing + " cannot be "
                     "created: the checker ends with status 3 there, leaving "
                     "the job in place");
    } else if (listingDir == Writable::kCannotTell) {
      report.Note(label + ": cannot tell whether the checker may create the "
                  "listing " + listing + ": " + kRootCannotTell);
    }
  }
  if (!IsValidArchiveType(r->archiveType) ||
      !ctx.Exists(TypeMarker(ctx.Work(), r->archiveType))) {
    report.Note(label + ": type \"" + r->archiveType + "\" has no marker: "
                "the entry shows \"" + ctx.config.unknownTypeText + "\"");
  }
}

}  // namespace

void ExamineNodes(Context& ctx, Report& report) {
  const CheckerConfig& config = ctx.config;
  std::printf("\nNode work directories (nodes %d to %d)\n", config.firstNode,
              config.lastNode);
  int64_t count = int64_t{config.lastNode} - config.firstNode + 1;
  if (count > 1000) {
    report.Note("the range holds " + std::to_string(count) + " nodes: every "
                "poll tries each of them; only the first 1000 are looked at "
                "here");
  }
  for (int64_t node = config.firstNode; node <= config.lastNode &&
                                        node < int64_t{config.firstNode} + 1000;
       ++node) {
    std::optional<std::string> name =
        NodeDir(ctx.Work(), static_cast<int32_t>(node));
    std::string dir = ctx.tools->Joined(ctx.native, ctx.Existing(name));
    std::optional<FileStatus> status =
        name ? ctx.platform.StatFile(*name) : std::nullopt;
    bool present = status && status->kind == FileKind::kDirectory;
    std::printf("  %lld: %s\n", static_cast<long long>(node),
                present ? "present" : "MISSING");
    if (!present) {
      report.Problem("node " + std::to_string(node) + " has no work "
                     "directory " + dir + ": its check batches cannot leave "
                     "a description");
    }
  }
}

void ExamineJobs(Context& ctx, Report& report) {
  const CheckerConfig& config = ctx.config;
  std::printf("\nPending jobs\n");
  bool any = false;
  for (const std::string& name : ctx.Entries()) {
    if (name.size() < 6 || !EqualIgnoringCase(name.substr(0, 5), "INFO.")) {
      continue;
    }
    long node = std::strtol(name.c_str() + 5, nullptr, 10);
    if (node < config.firstNode || node > config.lastNode) {
      any = true;
      report.Problem(name + " is outside the node range: the checker never "
                     "takes its job, and under kestron@.path the file starts "
                     "the checker again and again, up to the start limit");
    }
  }
  for (int64_t node = config.firstNode; node <= config.lastNode &&
                                        node < int64_t{config.firstNode} + 1000;
       ++node) {
    const int32_t n = static_cast<int32_t>(node);
    if (!ctx.Exists(JobControlFileAsPolled(ctx.Work(), n))) continue;
    any = true;
    std::optional<JobInfo> job = ReadJobInfo(ctx.platform, ctx.Work(), n);
    if (!job) {
      report.Problem(ctx.Leaf(JobControlFile(ctx.Work(), n)) +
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
      ExamineRecord(ctx, report, *job, static_cast<int32_t>(n));
    }
  }
  if (!any) std::printf("  none\n");
}

}  // namespace kestron::doctor
