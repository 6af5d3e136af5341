// kestron-submit: the board's side of the handshake, for any board. An
// upload event calls it with the node's uploads; it writes their upload
// records and the job control file, and sees to it that a checker runs.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "board/config_file.h"
#include "board/job_control.h"
#include "board/log.h"
#include "board/upload_record.h"
#include "board/work_dir.h"
#include "common/about.h"
#include "platform/platform.h"
#include "platform/tool_host.h"
#include "process/fate.h"
#include "process/held_folder.h"
#include "tools/submit_files.h"
#include "tools/submit_watch.h"
#include "tools/upload_type.h"

namespace {

using kestron::DetachedProcess;
using kestron::ToolHost;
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
// With --wait, the job was processed, but not every upload was listed:
// some were held (and none skipped), or some were skipped.
constexpr int kSomeHeld = 6;
constexpr int kSomeSkipped = 7;

constexpr char kUsageText[] =
    "usage: kestron-submit WORKDIR --node N --uploader NAME --listing PATH "
    "--dest DIR [--sent-record N] [--date MM-DD-YY] [--wait] "
    "[--checker PROGRAM] FILE...";

// The option, for this program's own use, that makes it the watcher of a
// job handed over without --wait: "kestron-submit --watch-job WORKDIR
// --node N [--checker PROGRAM]", started detached by the submission.
constexpr char kWatchOption[] = "--watch-job";

// How long the watcher waits between looks, and for a checker it started
// to make its wait marker: 250 looks.
constexpr int kLookPauseMs = 20;
constexpr int kMarkerLooks = 250;

// The watcher gives up after this many checker runs that ended without
// taking the job, or once its time (submit_watch.h) is up, whichever comes
// first.
constexpr int kMaxEndedRuns = 3;

// How a watch ended.
// kNotStarted: the system could not start the checker at all (on Windows,
// where a program that is not there makes no process).
enum class Watch { kTaken, kCheckersEnded, kTimedOut, kNotStarted };

struct Options {
  std::string givenWorkDir;  // as given; workDir is its full path
  std::string workDir;
  long node = -1;
  std::string uploader;
  std::string listing;
  std::string dest;
  long sentRecord = 0;
  std::string date;
  bool wait = false;
  bool watchOnly = false;  // the watcher of a job handed over (kWatchOption)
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

// Whether `text` is a date as the board writes it: two digits each for the
// month, the day and the year, with a '-' between them.
bool IsMonthFirstDate(const std::string& text) {
  if (text.size() != 8) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 2 || i == 5;
    if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

// The first character of `text` that the checker cannot take, named for a
// message; nothing when there is none. Its text reader ends a file at
// Ctrl-Z, a line at CR or LF and a word at a tab, and a name at NUL; in a
// path it reads a backslash as a directory separator, so that on a system
// whose separator is another ("/") "up/..\secret\priv.zip" would reach
// another directory.
std::optional<std::string> UnfitCharacter(const std::string& text, bool isPath,
                                          char separator) {
  for (unsigned char c : text) {
    if (isPath && c == '\\' && separator != '\\') {
      return std::string("a backslash, which the checker reads as a directory separator");
    }
    if (c >= 0x20) continue;
    const char* plain = c == 0      ? "NUL"
                        : c == '\t' ? "tab"
                        : c == '\n' ? "LF"
                        : c == '\r' ? "CR"
                                    : nullptr;
    char name[48];
    if (plain) {
      std::snprintf(name, sizeof name, "%s (0x%02X)", plain, c);
    } else {
      std::snprintf(name, sizeof name, "Ctrl-%c (0x%02X)", '@' + c, c);
    }
    return std::string("the control character ") + name;
  }
  return std::nullopt;
}

// The last component of the whole path `path` on a system whose separator
// is `separator`.
std::string BaseName(const std::string& path, char separator) {
  size_t cut = path.rfind(separator);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string CheckerProgram(const Options& o, ToolHost& host) {
  if (!o.checker.empty()) return o.checker;
  if (const char* env = std::getenv("KESTRON_CHECKER")) return env;
  return host.ProgramBeside("kestron");
}

class Submission {
 public:
  Submission(Options options, WorkDir work, ToolHost& host)
      : o_(std::move(options)),
        work_(std::move(work)),
        host_(host),
        platform_(kestron::CreateHostPlatform()) {}

  int Submit();
  // The watcher that a submission without --wait leaves behind, in a
  // detached process of its own: it sees the job taken, and ends.
  int WatchJob() {
    SeeJobTaken();
    return kHandedOver;
  }

 private:
  bool Exists(const std::optional<std::string>& name) {
    return name && platform_->StatFile(*name).has_value();
  }
  bool MarkerExists() { return Exists(WaitMarker(work_)); }
  // Whether a checker runs on the work directory and polls for jobs: it
  // holds the checker's lock and its wait marker is there. One that holds
  // the lock without the marker is ending, and a marker without the lock
  // was left by a checker that was killed: then a checker must be started
  // (one started while another ends waits for it, then takes the job).
  // The lock is asked only once the marker is there, so that a checker
  // that starts meanwhile never finds it taken by this look.
  bool CheckerPolls() {
    std::optional<std::string> lock = LockFile(work_);
    return MarkerExists() && lock &&
           platform_->LockFile(*lock, kestron::LockWait::kAsk).busy;
  }
  int RefuseUnfitCharacters();
  int RefuseUnwatchedNode();
  int HandOver(const std::vector<std::string>& records);
  bool WriteAtomically(const std::optional<std::string>& name,
                       const std::string& content);
  // A checker started, or null; `failed` tells whether none could be.
  std::unique_ptr<DetachedProcess> StartCheckerOnce(bool& failed);
  // kestron-submit's own lock in the work directory, waited for; not held
  // when it cannot be had.
  kestron::LockAttempt TakeSubmitLock() {
    std::optional<std::string> name = SubmitLock(work_);
    if (!name) return {};
    return platform_->LockFile(*name, kestron::LockWait::kWait);
  }
  long WatchSeconds();
  Watch SeeJobTaken();
  std::string ReadFrom(const std::string& path, int64_t offset);
  // The names in the held folder now.
  std::set<std::string> HeldNames();
  // Tells on standard error what became of each upload of the job that was
  // handed over (listed, held and why, or skipped and why), and gives the
  // status: kHandedOver when every one was listed, kSomeHeld when some were
  // held, kSomeSkipped when some were skipped.
  int TellFates(const std::vector<std::string>& sources,
                const std::vector<std::string>& targets,
                const std::vector<bool>& takenBefore,
                const std::set<std::string>& heldBefore, int64_t logOffset);
  // The rest of the last line of the checker's log `log` (from the job on)
  // that tells of `fileName` of the node and goes on with `what`; nothing
  // when there is none.
  std::optional<std::string> Logged(const std::string& log,
                                    const std::string& fileName,
                                    const std::string& what);

  // The whole path `path` in a form without blanks, which a record's
  // whitespace-separated words can carry: as it is when it has none, else
  // by its short (8.3) name where its volume gives one (for a file not
  // there yet, its directory's short name and its own name, when that has
  // no blank). Unchanged when there is no such form.
  std::string WithoutBlanks(const std::string& path) {
    if (!HasBlank(path)) return path;
    if (std::optional<std::string> shortPath = host_.ShortPath(path)) return *shortPath;
    size_t cut = path.rfind(host_.Separator());
    if (cut == std::string::npos || HasBlank(path.substr(cut + 1))) return path;
    std::optional<std::string> parent = host_.ShortPath(path.substr(0, cut));
    return parent ? host_.Joined(*parent, path.substr(cut + 1)) : path;
  }

  Options o_;
  WorkDir work_;
  ToolHost& host_;
  std::unique_ptr<Platform> platform_;
  int temporaries_ = 0;
};

// Writes `content` as `name` in the work directory: first under a
// temporary name, on the disk, then renamed, so that the checker never
// sees half of it.
bool Submission::WriteAtomically(const std::optional<std::string>& name,
                                 const std::string& content) {
  std::optional<std::string> temp = SubmitTemporary(work_,
      std::to_string(host_.ProcessNumber()) + "-" +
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

// Starts a checker unless one polls meanwhile. Several submissions at once
// (for several nodes) take turns through a lock in the work directory, and
// each waits until its checker polls (or has ended), so that only one
// checker is started.
std::unique_ptr<DetachedProcess> Submission::StartCheckerOnce(bool& failed) {
  kestron::LockAttempt lock = TakeSubmitLock();
  if (CheckerPolls()) return nullptr;
  std::unique_ptr<DetachedProcess> checker = host_.StartDetached(
      CheckerProgram(o_, host_), std::vector<std::string>{o_.workDir});
  failed = !checker;
  if (!checker) return nullptr;
  for (int i = 0; i < kMarkerLooks && !CheckerPolls() && !checker->Ended(); ++i) {
    platform_->Pause(kLookPauseMs);
  }
  return checker;
}

// How long the watcher watches, in seconds.
long Submission::WatchSeconds() {
  return kestron::SubmitWatchSeconds(
      platform_->ReadEnvironment(kestron::kSubmitWatchSecondsVariable));
}

// Sees the job taken: starts a checker when none polls, and watches the
// job until a checker has taken it. Whenever no checker polls while the
// job is still there (a checker gave up just as the job came), a checker
// is started again, once the one this watcher started, if any, has ended:
// two checkers never work at once (the lock makes a second one wait). It
// gives up once three checkers it started have ended with the job still
// there (a checker that cannot start, or one that never sees the job), or
// when its time is up (a checker that hangs, say): it always ends.
Watch Submission::SeeJobTaken() {
  const int64_t deadline = host_.SteadyMilliseconds() + WatchSeconds() * 1000;
  std::optional<std::string> job = JobControlFile(work_, static_cast<int32_t>(o_.node));
  std::unique_ptr<DetachedProcess> ours;
  int endedRuns = 0;
  for (;;) {
    // Whether ours has ended is asked before the job is looked for: a
    // checker that took the job and then ended is not counted.
    bool ended = ours && ours->Ended();
    if (!Exists(job)) return Watch::kTaken;
    if (ended) {
      ours.reset();
      if (++endedRuns == kMaxEndedRuns) return Watch::kCheckersEnded;
    }
    if (host_.SteadyMilliseconds() >= deadline) return Watch::kTimedOut;
    if (!ours && !CheckerPolls()) {
      bool failed = false;
      ours = StartCheckerOnce(failed);
      if (failed) return Watch::kNotStarted;
    }
    platform_->Pause(kLookPauseMs);
  }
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

// Refuses (status 2) any path or text that holds a character the checker
// cannot take, before anything is written. Paths are checked as given and
// as written into the records (a link may lead to a name with a backslash).
int Submission::RefuseUnfitCharacters() {
  struct Checked {
    std::string what;
    std::string text;
    bool isPath;
  };
  std::vector<Checked> checked = {
      {"the work directory", o_.givenWorkDir, true},
      {"the work directory's full path", o_.workDir, true},
      {"--listing", o_.listing, true},
      {"--listing's full path", host_.WholePath(o_.listing), true},
      {"--dest", o_.dest, true},
      {"--dest's full path", host_.WholePath(o_.dest), true},
      {"--uploader", o_.uploader, false},
      {"--date", o_.date, false}};
  for (size_t i = 0; i < o_.files.size(); ++i) {
    std::string upload = "upload " + std::to_string(i + 1);
    checked.push_back({upload, o_.files[i], true});
    checked.push_back(
        {upload + "'s full path", host_.WholePath(o_.files[i], false), true});
  }
  for (const Checked& c : checked) {
    if (std::optional<std::string> unfit =
            UnfitCharacter(c.text, c.isPath, host_.Separator())) {
      return Fail(kUsage, c.what + " holds " + *unfit + ": it cannot be handed over");
    }
  }
  return kHandedOver;
}

// Refuses (status 2) a node that no checker would take a job of: one
// outside the nodes kestron.cfg has it poll, or any node when there is no
// kestron.cfg (a checker would end at once). The configuration is read as
// the checker reads it.
int Submission::RefuseUnwatchedNode() {
  std::unique_ptr<File> file = kestron::OpenConfigFile(*platform_, work_);
  if (!file) {
    return Fail(kUsage, "no kestron.cfg can be read in " + o_.workDir +
                            ": a checker would end at once and never take the job");
  }
  kestron::CheckerConfig config;
  kestron::ReadConfigFile(*file, config);
  if (o_.node < config.firstNode || o_.node > config.lastNode) {
    return Fail(kUsage, "node " + std::to_string(o_.node) + " is outside the nodes " +
                            std::to_string(config.firstNode) + " to " +
                            std::to_string(config.lastNode) +
                            " that kestron.cfg has the checker watch");
  }
  return kHandedOver;
}

// Writes the records, then the job control file, in one step with the
// look for a pending job, under kestron-submit's lock: of several
// submissions for one node at once, one hands its job over and the others
// find it pending. Nothing in place is ever replaced: a record left from a
// hand-over that never wrote its job control file is refused, and a
// hand-over that fails takes back the records it has put in place.
int Submission::HandOver(const std::vector<std::string>& records) {
  kestron::LockAttempt lock = TakeSubmitLock();
  if (!lock.held) {
    return Fail(kWriteFailed, "cannot take kestron-submit's lock in " + o_.workDir +
                                  ", which keeps submissions apart");
  }
  const int32_t node = static_cast<int32_t>(o_.node);
  std::optional<std::string> info = JobControlFile(work_, node);
  if (Exists(info)) {
    return Fail(kPending, "node " + std::to_string(node) +
                              " already has a pending job (" +
                              platform_->DisplayName(*info) +
                              "); try again once it is gone");
  }
  std::vector<std::optional<std::string>> names;
  for (size_t i = 0; i < records.size(); ++i) {
    names.push_back(UploadRecordFile(work_, node, static_cast<int32_t>(i + 1)));
    if (Exists(names.back())) {
      return Fail(kWriteFailed, platform_->DisplayName(*names.back()) +
                                    " is left from a hand-over that never wrote its job "
                                    "control file; it is not replaced: see to it, remove "
                                    "it and submit again");
    }
  }
  std::vector<std::string> placed;
  auto takeBackAndFail = [&](const std::optional<std::string>& name) {
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) platform_->RemoveFile(*it);
    return Fail(kWriteFailed, "cannot write " +
                                  (name ? platform_->DisplayName(*name)
                                        : "a handshake file"));
  };
  for (size_t i = 0; i < records.size(); ++i) {
    if (!WriteAtomically(names[i], records[i])) return takeBackAndFail(names[i]);
    placed.push_back(*names[i]);
  }
  if (!WriteAtomically(info, kestron::JobInfoText(o_.uploader, 1,
                                                  static_cast<int32_t>(records.size())))) {
    return takeBackAndFail(info);
  }
  return kHandedOver;
}

int Submission::Submit() {
  if (int refused = RefuseUnfitCharacters()) return refused;
  std::optional<kestron::FileStatus> workStatus =
      platform_->StatFile(o_.workDir);
  if (!workStatus || workStatus->kind != FileKind::kDirectory) {
    return Fail(kUsage, "no work directory " + o_.workDir);
  }
  if (o_.node < 0 || o_.node > INT_MAX) {
    return Fail(kUsage, "--node needs a node number");
  }
  if (int refused = RefuseUnwatchedNode()) return refused;
  if (o_.uploader.empty() || o_.uploader.size() > kestron::kMaxUploaderName) {
    return Fail(kUsage, "--uploader needs a name of 1 to " +
                            std::to_string(kestron::kMaxUploaderName) + " characters");
  }
  if (o_.listing.empty() || o_.dest.empty()) {
    return Fail(kUsage, "--listing and --dest are needed");
  }
  if (o_.files.empty()) return Fail(kUsage, "no FILE to hand over");
  if (o_.date.empty()) o_.date = kestron::MonthFirstDate(platform_->LocalTime());
  if (!IsMonthFirstDate(o_.date)) return Fail(kUsage, "--date needs MM-DD-YY");
  // A listing or destination that is a link is the sysop's own choice: the
  // record names what it leads to.
  std::string listing = WithoutBlanks(host_.WholePath(o_.listing));
  std::string dest = WithoutBlanks(host_.WholePath(o_.dest));
  std::optional<kestron::EntryStatus> listingEntry = platform_->StatEntry(listing);
  if (listingEntry && listingEntry->kind != FileKind::kFile) {
    return Fail(kUsage, "the listing " + listing +
                            " is not a regular file: the checker cannot append to it");
  }
  std::vector<std::string> records;
  std::vector<std::string> sources;
  std::vector<std::string> targets;
  std::vector<bool> takenBefore;  // whether something was at the target
  for (const std::string& file : o_.files) {
    // The upload's own name is never followed: the checker moves only a
    // plain file, never what a link leads to.
    std::string source = WithoutBlanks(host_.WholePath(file, false));
    std::optional<kestron::EntryStatus> status = platform_->StatEntry(source);
    if (!status) return Fail(kUsage, "no such file: " + file);
    if (status->kind != FileKind::kFile) {
      return Fail(kUsage, "not a regular file (a link, directory, pipe or device is "
                          "not handed over): " + file);
    }
    std::string name = BaseName(source, host_.Separator());
    std::string target = host_.Joined(dest, name);
    for (const std::string* path : {&source, &target, &listing}) {
      if (HasBlank(*path)) {
        return Fail(kUsage, "a blank in " + *path + " cannot be handed over: the "
                            "record's words cannot carry it, and the system gives "
                            "it no short name without blanks");
      }
      if (path->size() > kestron::kMaxPathToken) {
        return Fail(kUsage, "longer than " + std::to_string(kestron::kMaxPathToken) +
                                " characters: " + *path);
      }
      if (!platform_->AcceptsPath(*path)) {
        return Fail(kUsage, "the checker does not accept the path " + *path);
      }
    }
    records.push_back(kestron::UploadRecordText(
        {"SUBMIT", o_.sentRecord, source, target, listing,
         name.substr(0, kestron::kMaxFileNameToken), status->identity.size, o_.date,
         kestron::ArchiveTypeOfName(name)}));
    sources.push_back(source);
    targets.push_back(target);
    takenBefore.push_back(platform_->StatFile(target).has_value());
  }

  std::optional<kestron::FileStatus> listed = platform_->StatFile(listing);
  std::optional<kestron::FileStatus> logged =
      platform_->StatFile(LogFile(work_).value_or(""));
  std::set<std::string> heldBefore = HeldNames();
  if (int refused = HandOver(records)) return refused;

  if (o_.wait) {
    Watch watch = SeeJobTaken();
    if (watch == Watch::kNotStarted) {
      return Fail(kCheckerEnded, "the checker " + CheckerProgram(o_, host_) +
                                     " cannot be started; the job stays in place");
    }
    if (watch != Watch::kTaken) {
      std::string what =
          watch == Watch::kCheckersEnded
              ? std::to_string(kMaxEndedRuns) + " checker runs ended without taking the job"
              : "no checker took the job within " + std::to_string(WatchSeconds()) + " s";
      return Fail(kCheckerEnded, what + "; it stays in place, and kestron-doctor " +
                                     o_.workDir + " tells why");
    }
    host_.WriteOutputBytes(ReadFrom(listing, listed ? listed->size : 0));
    return TellFates(sources, targets, takenBefore, heldBefore,
                     logged ? logged->size : 0);
  }
  // A watcher of its own, in the background, sees the job taken: this
  // program again, detached, told to watch the job.
  std::vector<std::string> watch = {kWatchOption, o_.workDir, "--node",
                                    std::to_string(o_.node)};
  if (!o_.checker.empty()) watch.insert(watch.end(), {"--checker", o_.checker});
  host_.StartDetached(host_.ThisProgram(), watch);
  return kHandedOver;
}

std::set<std::string> Submission::HeldNames() {
  std::set<std::string> names;
  if (std::optional<kestron::HeldFolder> folder =
          kestron::ListHeld(*platform_, work_)) {
    for (const kestron::HeldUpload& held : folder->uploads) names.insert(held.name);
  }
  return names;
}

int Submission::TellFates(const std::vector<std::string>& sources,
                          const std::vector<std::string>& targets,
                          const std::vector<bool>& takenBefore,
                          const std::set<std::string>& heldBefore,
                          int64_t logOffset) {
  // The holds this job made: the held uploads that were not there before
  // it, by the path they were uploaded as.
  std::map<std::string, const kestron::HeldUpload*> held;
  std::optional<kestron::HeldFolder> folder = kestron::ListHeld(*platform_, work_);
  if (folder) {
    for (const kestron::HeldUpload& upload : folder->uploads) {
      if (!heldBefore.count(upload.name)) {
        held[upload.record ? upload.record->uploadedAs : upload.name] = &upload;
      }
    }
  }
  const std::string log = ReadFrom(LogFile(work_).value_or(""), logOffset);
  int status = kHandedOver;
  for (size_t i = 0; i < targets.size(); ++i) {
    const std::string& file = o_.files[i];
    const std::string name = BaseName(sources[i], host_.Separator())
                                 .substr(0, kestron::kMaxFileNameToken);
    auto hold = held.find(sources[i]);
    if (hold != held.end()) {
      const kestron::HeldUpload& upload = *hold->second;
      std::fprintf(stderr, "kestron-submit: held %s: %s (in %s)\n", file.c_str(),
                   upload.record ? upload.record->reasonText.c_str()
                                 : "reason not recorded",
                   host_.Joined(host_.Joined(o_.workDir, "held"), upload.name).c_str());
      if (status == kHandedOver) status = kSomeHeld;
    } else if (!takenBefore[i] && platform_->StatFile(targets[i])) {
      // The checker's line of the move ends with what it says of an upload
      // that was not scanned.
      std::string unscanned;
      if (std::optional<std::string> moved = Logged(log, name, "moved to ")) {
        size_t at = moved->find(std::string("; ") + kestron::kUnscannedWords);
        if (at != std::string::npos) unscanned = moved->substr(at);
      }
      std::fprintf(stderr, "kestron-submit: listed %s: moved to %s%s\n",
                   file.c_str(), targets[i].c_str(), unscanned.c_str());
    } else {
      std::fprintf(stderr, "kestron-submit: skipped %s: %s\n", file.c_str(),
                   Logged(log, name, "skipped: ")
                       .value_or("not at its destination; " +
                                 host_.Joined(o_.workDir, "kestron.log") +
                                 " tells why")
                       .c_str());
      status = kSomeSkipped;
    }
  }
  return status;
}

std::optional<std::string> Submission::Logged(const std::string& log,
                                              const std::string& fileName,
                                              const std::string& what) {
  const std::string mark =
      "node " + std::to_string(o_.node) + " " + fileName + " " + what;
  size_t at = log.rfind(mark);
  if (at == std::string::npos) return std::nullopt;
  size_t from = at + mark.size();
  size_t end = log.find_first_of("\r\n", from);
  return log.substr(from, end == std::string::npos ? std::string::npos : end - from);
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
    } else if (a == kWatchOption) {
      o.watchOnly = true;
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
  const bool watchOnly = o.watchOnly;
  std::unique_ptr<ToolHost> host = kestron::CreateToolHost();
  o.givenWorkDir = o.workDir;
  o.workDir = host->WholePath(o.workDir);
  std::optional<WorkDir> work = WorkDir::FromParameter(o.workDir);
  if (!work) return Fail(kUsage, "the work directory's name is too long");
  Submission submission(std::move(o), std::move(*work), *host);
  return watchOnly ? submission.WatchJob() : submission.Submit();
}
