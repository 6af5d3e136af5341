/*
 * Shows what the checker would make of a description and an upload without touching the work
 * directory. The real files are only read; what the board code needs is copied into a
 * MemoryPlatform, and that code then runs on the copy. Preview reads the text, prints its lines,
 * makes up a check that went well, and lets ShowFate decide whether ShowEntry has an entry to
 * print. All steps go by the settings in the shared context, so these are read first.
 */
#include "tools/doctor/preview.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "board/description_reader.h"
#include "board/job_control.h"
#include "board/listing_entry.h"
#include "board/node_dir.h"
#include "board/sent_file.h"
#include "platform/memory/memory_platform.h"
#include "platform/platform_wrapper.h"
#include "process/fate.h"
#include "process/held_folder.h"
#include "tools/doctor/helpers.h"
#include "tools/upload_type.h"

namespace kestron::doctor {
namespace {

// The preview's platform: the files in memory, the clock the host's.
class PreviewPlatform : public PlatformWrapper {
 public:
  // Keeps references only: both platforms have to outlive this object.
  PreviewPlatform(MemoryPlatform& memory, Platform& host)
      : PlatformWrapper(memory), host_(host) {}
  // The entry is written on the memory files, but whatever it asks of the time comes from the
  // host.
  LocalDateTime LocalTime() override { return host_.LocalTime(); }

 private:
  Platform& host_;
};

}  // namespace

int Preview(Context& ctx, Report& report, const std::string& description,
            const std::string& type) {
  if (!ctx.dir) {
    std::fprintf(stderr, "kestron-doctor: the work directory's name is too long\n");
    return kUsage;
  }
  ctx.ReadSettings();
  std::optional<std::string> text = ReadDescription(ctx, description);
  if (!text) {
    std::fprintf(stderr, "kestron-doctor: cannot read %s\n", description.c_str());
    return kUsage;
  }
  ShowDescription(ctx, "Description " + description, *text);
  UploadRecord record;
  // At most three characters of the type become the extension: ZIP gives EXAMPLE.ZIP, JPEG gives
  // EXAMPLE.JPE.
  record.fileName = "EXAMPLE." + type.substr(0, 3);
  record.size = 123456;
  ArchiveCheck check;
  check.typeKnown = ctx.IsKnownType(type);
  // A type that is not known has no batch to call, so the good exit set below counts only together
  // with this flag.
  check.batchCalled = check.typeKnown;
  check.batch.end = BatchResult::End::kExited;
  check.batch.status = 0;
  std::printf("\nIf the batch left this description and ended with status 0:\n");
  if (ShowFate(ctx, report, check, type)) {
    ShowEntry(ctx, record, type, check.typeKnown, text, false);
  }
  // Status and not Finish: the preview ends without the summary and its problem count.
  return report.Status();
}

std::optional<std::string> ReadDescription(Context& ctx, const std::string& name) {
  return ReadWhole(ctx.platform, name, OpenMode::kReadRegular,
                   kDescriptionByteLimit + 1);
}

void ShowDescription(const Context& ctx, const std::string& title,
                     std::string text) {
  // ReadDescription may hand over one byte past the limit. A text of exactly the limit is not
  // longer; one byte more is, and is cut here, in this function's own copy.
  bool longer = static_cast<int64_t>(text.size()) > kDescriptionByteLimit;
  if (longer) text.resize(kDescriptionByteLimit);
  MemoryPlatform files;
  // DescriptionReader takes an open file, so the text is put into one in memory.
  files.Put(kDescriptionFileName, text);
  std::unique_ptr<File> file = files.OpenFile(kDescriptionFileName, OpenMode::kRead);
  DescriptionReader lines(*file, ctx.config);
  std::printf("%s, as the checker reads it:\n", title.c_str());
  std::string line;
  DescriptionLineUse use;
  // The number counts dropped lines too, so it matches the lines as the reader gives them.
  for (int n = 1; lines.Next(line, use); ++n) {
    const char* mark = use == DescriptionLineUse::kMainLine ? "main line"
                       : use == DescriptionLineUse::kKept   ? "kept     "
                                                            : "DROPPED  ";
    std::printf("  %3d %s %s\n", n, mark, Visible(line).c_str());
  }
  // A full entry is told first: when it and the byte limit both apply, it is the line count that
  // stopped the reading.
  if (lines.EntryFull()) {
    std::printf("  (the checker reads no further: the entry has its %d "
                "description lines)\n", kDescriptionLineLimit);
  } else if (longer) {
    std::printf("  (the file goes on: the checker reads its first %lld bytes "
                "only)\n", static_cast<long long>(kDescriptionByteLimit));
  }
  if (ctx.config.filterPercent >= 1) {
    std::printf("  (the filter drops a line after the first when more than %d%% "
                "of its characters before any NUL, its line end counted, are "
                "among \"%s\")\n",
                ctx.config.filterPercent, Visible(ctx.config.filterChars).c_str());
  }
}

// The record is taken by value, so the fields filled in below do not reach the caller's.
void ShowEntry(Context& ctx, UploadRecord record, const std::string& type,
               bool known, const std::optional<std::string>& description,
               bool corrupt) {
  MemoryPlatform files;
  PreviewPlatform memory(files, ctx.platform);
  JobInfo job;
  job.node = ctx.config.firstNode;
  // The name carries a line end, which ExamineJobs strips from a job's name when it finds one
  // there.
  job.uploaderName = "SYSOP\n";
  if (description) {
    files.Put(NodeFile(ctx.Work(), job.node, kDescriptionFileName).value_or(""),
              *description);
  }
  if (corrupt) {
    files.Put(NodeFile(ctx.Work(), job.node, kCorruptMarkerName).value_or(""), "");
  }
  record.dateField = MakeDateField(MonthFirstDate(ctx.host->LocalTime()),
                                   ctx.config.swapDateOrder);
  record.uploaderRecordNo = 1;
  // A name in memory only; the finished entry is looked up under it after the append.
  record.listingPath = "LISTING";
  std::optional<std::string> sentName = UploaderFile(ctx.Work());
  // The uploader file is copied from the real work directory under its own name, where the append
  // can find it. When it has no name or cannot be read, nothing is put in its place.
  if (std::optional<std::string> sent =
          sentName ? ReadWhole(ctx.platform, *sentName) : std::nullopt) {
    files.Put(*sentName, *sent);
  }
  AppendListingEntry(memory, ctx.Work(), record, job, known, ctx.config);
  std::string entry = *files.Find("LISTING");
  std::printf("The listing entry (node %d, uploader record 1, type %s %s):\n",
              job.node, Visible(type).c_str(), known ? "known" : "unknown");
  // Steps from one line end to the next: "AB\r\nC\r\n" prints |AB| from 0, goes on at 4, prints
  // |C| and stops at 7, the size. The bars make blanks at a line's end visible.
  for (size_t at = 0; at < entry.size();) {
    size_t end = entry.find("\r\n", at);
    std::printf("  |%s|\n", entry.substr(at, end - at).c_str());
    at = end + 2;
  }
}

bool ShowFate(Context& ctx, Report& report, const ArchiveCheck& check,
              const std::string& type) {
  UploadFacts facts;
  // Only a pointer is kept, so the check has to live until DecideFate has returned.
  facts.check = &check;
  facts.type = type;
  Fate fate = DecideFate(facts, ctx.config.settings);
  const std::string held =
      ctx.tools->Joined(ctx.native, ctx.Existing(HeldDir(ctx.Work())));
  switch (fate.kind) {
    case Fate::Kind::kHeld:
      if (fate.hold == HoldReason::kInfected) {
        // Relies on DecideFate giving kInfected only for a check whose infection is set.
        report.Problem("the batch left infected.dat (" +
                       Visible(*check.infection) + "): the checker holds the "
                       "upload in " + held + " (the work directory's held "
                       "folder) and writes no entry for it");
      } else {
        report.Problem("the checker holds the upload in " + held + " (the "
                       "work directory's held folder), " + fate.reason +
                       ", and writes no entry for it");
      }
      return false;
    case Fate::Kind::kListed:
    case Fate::Kind::kListedDamaged:
      // A listing without a reason passes silently; with one it counts as a problem, yet the entry
      // is still written.
      if (!fate.reason.empty()) {
        report.Problem("the checker lists and moves this upload, but it is " +
                       fate.reason);
      }
      return true;
    case Fate::Kind::kSkipped:
    case Fate::Kind::kLeft:
      report.Problem("the checker leaves the upload where it is: " +
                     fate.reason);
      return false;
  }
  // Reached only by a kind that no case names, which then counts as no entry.
  return false;
}

}  // namespace kestron::doctor
