// kestron-submit: the board's side of the handshake, for any board. An
// upload event calls it with the node's uploads; it writes their upload
// records and the job control file, and sees to it that a checker runs.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/about.h"
#include "common/ascii.h"
#include "common/work_dir.h"
#include "platform/platform.h"
#include "process/archive_check.h"
#include "tools/non_portable.h"

namespace {

using kestron::DetachedProcess;
using kestron::File;
using kestron::FileKind;
using kestron::OpenMode;
using kestron::Platform;
using kestron::WorkDir;

// Exit statuses.
constexpr int kHandedOver = 0;
constexpr int kUsage = 2;
constexpr int kPending = 3;
constexpr int kWriteFailed = 4;
constexpr int kCheckerEnded = 5;

constexpr char kUsageText[] =
    "usage: kestron-submit WORKDIR --node N --uploader NAME --listing PATH "
    "--dest DIR [--sent-record N] [--date MM-DD-YY] [--wait] "
    "[--checker PROGRAM] FILE...";

constexpr size_t kMaxName = 28;     // the job control file's name line
constexpr size_t kMaxToken = 255;   // a path in an upload record
constexpr size_t kMaxFileName = 15;

// How long the watcher waits between looks, and for a checker it started
// to make its wait marker: 250 looks.
constexpr int kLookPauseMs = 20;
constexpr int kMarkerLooks = 250;

struct Options {
  std::string workDir;
  long node = -1;
  std::string uploader;
  std::string listing;
  std::string dest;
  long sentRecord = 0;
  std::string date;
  bool wait = false;
  std::string checker;
  std::vector<std::string> files;
};

int Fail(int status, const std::string& message) {
  std::fprintf(stderr, "kestron-submit: %s\n", message.c_str());
  return status;
}

bool ParseLong(const std::string& text, long& value) {
  char* end = nullptr;
  errno = 0;
  long parsed = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || errno) return false;
  value = parsed;
  return true;
}

bool HasBlank(const std::string& text) {
  return text.find_first_of(" \t\r\n\v\f") != std::string::npos;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The archive type from the name's extension: one to three letters or
// digits, in upper case; "-" (a type no marker can have) otherwise.
std::string ArchiveType(const std::string& name) {
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (!kestron::IsValidArchiveType(ext)) return "-";
  return kestron::AsciiUpperCopy(ext);
}

std::string CheckerProgram(const Options& o) {
  if (!o.checker.empty()) return o.checker;
  if (const char* env = std::getenv("KESTRON_CHECKER")) return env;
  return kestron::ProgramBeside("kestron");
}

class Submission {
 public:
  Submission(Options options, WorkDir work)
      : o_(std::move(options)),
        work_(std::move(work)),
        platform_(kestron::CreateHostPlatform()) {}

  int Submit();

 private:
  bool Exists(const std::optional<std::string>& name) {
    return name && platform_->StatFile(*name).has_value();
  }
  bool MarkerExists() { return Exists(work_.WaitMarker()); }
  bool WriteAtomically(const std::optional<std::string>& name,
                       const std::string& content);
  std::unique_ptr<DetachedProcess> StartCheckerOnce(bool& failed);
  bool SeeJobTaken();
  std::string ReadFrom(const std::string& path, int64_t offset);

  Options o_;
  WorkDir work_;
  std::unique_ptr<Platform> platform_;
  int temporaries_ = 0;
};

// Writes `content` as `name` in the work directory: first under a
// temporary name, on the disk, then renamed, so that the checker never
// sees half of it.
bool Submission::WriteAtomically(const std::optional<std::string>& name,
                                 const std::string& content) {
  std::optional<std::string> temp = work_.SubmitTemporary(
      std::to_string(kestron::ProcessNumber()) + "-" +
      std::to_string(++temporaries_));
  if (!name || !temp) return false;
  std::unique_ptr<File> file = platform_->OpenFile(*temp, OpenMode::kWrite);
  if (!file) return false;
  bool ok = file->Write(content.data(), content.size()) && file->Sync();
  ok = file->Close() && ok;
  ok = ok && platform_->RenameFile(*temp, *name);
  if (!ok) platform_->RemoveFile(*temp);
  return ok;
}

// Starts a checker unless one has made its wait marker meanwhile. Several
// submissions at once (for several nodes) take turns through a lock in the
// work directory, and each waits until its checker has made the marker, so
// that only one checker is started. Sets `failed` when the checker ended
// at once (no configuration, say).
std::unique_ptr<DetachedProcess> Submission::StartCheckerOnce(bool& failed) {
  std::optional<std::string> lockName = work_.SubmitLock();
  kestron::ExclusiveLock lock(lockName ? *lockName : std::string());
  if (MarkerExists()) return nullptr;
  auto checker = std::make_unique<DetachedProcess>(
      CheckerProgram(o_), std::vector<std::string>{o_.workDir});
  for (int i = 0; i < kMarkerLooks && !MarkerExists(); ++i) {
    if (checker->started() && checker->Ended()) {
      failed = true;
      return nullptr;
    }
    platform_->Pause(kLookPauseMs);
  }
  return checker;
}

// Sees the job taken: starts a checker when none runs (no wait marker),
// and watches the job until a checker has taken it. Whenever the marker is
// gone while the job is still there (a checker gave up just as the job
// came), a checker is started again, once the one this watcher started, if
// any, has ended: two checkers never work at once.
// Returns false when a checker ended at once without taking the job.
bool Submission::SeeJobTaken() {
  std::unique_ptr<DetachedProcess> ours;
  while (Exists(work_.JobControlFile(static_cast<int32_t>(o_.node)))) {
    if (ours && ours->Ended()) ours.reset();
    if (!ours && !MarkerExists()) {
      bool failed = false;
      ours = StartCheckerOnce(failed);
      if (failed) return false;
    }
    platform_->Pause(kLookPauseMs);
  }
  return true;
}

// What the file `path` holds from `offset` on.
std::string Submission::ReadFrom(const std::string& path, int64_t offset) {
  std::string out;
  std::unique_ptr<File> file = platform_->OpenFile(path, OpenMode::kRead);
  if (!file) return out;
  char buffer[1 << 16];
  for (int64_t n; (n = file->ReadAt(offset, buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  return out;
}

int Submission::Submit() {
  std::optional<kestron::FileStatus> workStatus =
      platform_->StatFile(o_.workDir);
  if (!workStatus || workStatus->kind != FileKind::kDirectory) {
    return Fail(kUsage, "no work directory " + o_.workDir);
  }
  if (o_.node < 0 || o_.node > INT_MAX) {
    return Fail(kUsage, "--node needs a node number");
  }
  if (o_.uploader.empty() || o_.uploader.size() > kMaxName ||
      o_.uploader.find_first_of("\r\n") != std::string::npos) {
    return Fail(kUsage, "--uploader needs a name of 1 to 28 characters on one line");
  }
  if (o_.listing.empty() || o_.dest.empty()) {
    return Fail(kUsage, "--listing and --dest are needed");
  }
  if (o_.files.empty()) return Fail(kUsage, "no FILE to hand over");
  if (o_.date.empty()) o_.date = kestron::TodayMonthFirst();
  if (o_.date.size() != 8 || HasBlank(o_.date)) {
    return Fail(kUsage, "--date needs MM-DD-YY");
  }
  const int32_t node = static_cast<int32_t>(o_.node);
  std::string listing = kestron::AbsolutePath(o_.listing);
  std::string dest = kestron::AbsolutePath(o_.dest);
  std::optional<std::string> info = work_.JobControlFile(node);
  if (Exists(info)) {
    return Fail(kPending, "node " + std::to_string(node) +
                              " already has a pending job (" + *info +
                              "); try again once it is gone");
  }

  std::vector<std::string> records;
  for (const std::string& file : o_.files) {
    std::string source = kestron::AbsolutePath(file);
    std::optional<kestron::FileStatus> status = platform_->StatFile(source);
    if (!status || status->kind != FileKind::kFile) {
      return Fail(kUsage, "not a file: " + file);
    }
    std::string name = BaseName(source);
    std::string target = dest + "/" + name;
    for (const std::string* path : {&source, &target, &listing}) {
      if (HasBlank(*path)) return Fail(kUsage, "a blank in " + *path + " cannot be handed over");
      if (path->size() > kMaxToken) return Fail(kUsage, "longer than 255 characters: " + *path);
    }
    std::ostringstream record;
    record << "SUBMIT\r\n" << o_.sentRecord << "\r\n" << source << "\r\n"
           << target << "\r\n" << listing << "\r\n"
           << name.substr(0, kMaxFileName) << "\r\n" << status->size << "\r\n"
           << o_.date << "\r\n" << ArchiveType(name) << "\r\n";
    records.push_back(record.str());
  }

  // The records first, the job control file last.
  for (size_t i = 0; i < records.size(); ++i) {
    std::optional<std::string> name =
        work_.UploadRecord(node, static_cast<int32_t>(i + 1));
    if (!WriteAtomically(name, records[i])) {
      return Fail(kWriteFailed, "cannot write " + name.value_or("a record"));
    }
  }
  std::optional<kestron::FileStatus> listed = platform_->StatFile(listing);
  if (!WriteAtomically(info, o_.uploader + "\r\n1\r\n" +
                                 std::to_string(records.size()) + "\r\n")) {
    return Fail(kWriteFailed, "cannot write " + info.value_or("the job"));
  }

  if (o_.wait) {
    if (!SeeJobTaken()) {
      return Fail(kCheckerEnded, "the checker ended without taking the job; "
                                 "kestron-doctor " + o_.workDir + " tells why");
    }
    std::string entries = ReadFrom(listing, listed ? listed->size : 0);
    std::fwrite(entries.data(), 1, entries.size(), stdout);
    return kHandedOver;
  }
  // A watcher of its own, in the background, sees the job taken.
  kestron::RunInBackground([this] { SeeJobTaken(); });
  return kHandedOver;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (kestron::AnswerHelpOrVersion(args, "kestron-submit", kUsageText)) return 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string text;
    bool ok = true;
    if (a == "--node") {
      ok = value(text) && ParseLong(text, o.node);
    } else if (a == "--sent-record") {
      ok = value(text) && ParseLong(text, o.sentRecord);
    } else if (a == "--uploader") {
      ok = value(o.uploader);
    } else if (a == "--listing") {
      ok = value(o.listing);
    } else if (a == "--dest") {
      ok = value(o.dest);
    } else if (a == "--date") {
      ok = value(o.date);
    } else if (a == "--checker") {
      ok = value(o.checker);
    } else if (a == "--wait") {
      o.wait = true;
    } else if (a.rfind("--", 0) == 0) {
      ok = false;
    } else if (o.workDir.empty()) {
      o.workDir = a;
    } else {
      o.files.push_back(a);
    }
    if (!ok) {
      std::fprintf(stderr, "kestron-submit: bad option %s\n%s\n", a.c_str(), kUsageText);
      return kUsage;
    }
  }
  if (o.workDir.empty()) {
    std::fprintf(stderr, "%s\n", kUsageText);
    return kUsage;
  }
  o.workDir = kestron::AbsolutePath(o.workDir);
  std::optional<WorkDir> work = WorkDir::FromParameter(o.workDir);
  if (!work) return Fail(kUsage, "the work directory's name is too long");
  return Submission(std::move(o), std::move(*work)).Submit();
}
