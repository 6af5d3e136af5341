// kestron-submit: the board's side of the handshake, for any board. An
// upload event calls it with the node's uploads; it writes their upload
// records and the job control file, and sees to it that a checker runs.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ascii.h"
#include "platform/posix/case_resolver.h"
#include "platform/posix/name_cache.h"
#include "process/archive_check.h"
#include "tools/today.h"

namespace {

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

std::string Absolute(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) return resolved;
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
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

// The name in `dir` that the checker reaches for `name`, letter case aside.
std::string InWorkDir(const Options& o, const std::string& name) {
  static kestron::CaseResolver resolver;  // the work directory read once
  return resolver.Resolve(o.workDir + "/" + name);
}

// Writes `content` as `name` in the work directory: first under a
// temporary name, then renamed, so that the checker never sees half of it.
bool WriteAtomically(const Options& o, const std::string& name,
                     const std::string& content) {
  std::string temp = o.workDir + "/.kestron-submit-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = write(fd, content.data(), content.size()) ==
                static_cast<ssize_t>(content.size()) &&
            fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && fchmodat(AT_FDCWD, temp.c_str(), 0644, 0) == 0;
  ok = ok && rename(temp.c_str(), InWorkDir(o, name).c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

std::string CheckerProgram(const Options& o) {
  if (!o.checker.empty()) return o.checker;
  if (const char* env = std::getenv("KESTRON_CHECKER")) return env;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string beside = std::string(self, static_cast<size_t>(n));
    beside = beside.substr(0, beside.rfind('/') + 1) + "kestron";
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  return "kestron";
}

// Starts `kestron WORKDIR` on its own, in the background.
pid_t StartChecker(const Options& o) {
  std::string program = CheckerProgram(o);
  pid_t pid = fork();
  if (pid != 0) return pid;
  setsid();
  int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
  std::string workDir = o.workDir;
  char* argv[] = {program.data(), workDir.data(), nullptr};
  execvp(argv[0], argv);
  _exit(127);
}

bool MarkerExists(const Options& o) { return kestron::PathExists(InWorkDir(o, "wait.dat")); }

// Starts a checker unless one has made its wait marker meanwhile. Several
// submissions at once (for several nodes) take turns through a lock in the
// work directory, and each waits until its checker has made the marker, so
// that only one checker is started.
constexpr pid_t kCheckerFailed = -2;

pid_t StartCheckerOnce(const Options& o) {
  std::string lockPath = o.workDir + "/.kestron-submit.lock";
  int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock >= 0) flock(lock, LOCK_EX);
  pid_t pid = -1;
  if (!MarkerExists(o)) {
    pid = StartChecker(o);
    for (int i = 0; i < 250 && !MarkerExists(o); ++i) {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = kCheckerFailed;  // it ended at once (no configuration, say)
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (lock >= 0) close(lock);
  return pid;
}

// Sees the job taken: starts a checker when none runs (no wait marker),
// and watches the job until a checker has taken it. Whenever the marker is
// gone while the job is still there (a checker gave up just as the job
// came), a checker is started again, once the one this watcher started, if
// any, has ended: two checkers never work at once.
// Returns false when a checker could not be started or ended at once
// without taking the job.
bool SeeJobTaken(const Options& o, const std::string& info) {
  pid_t ours = -1;
  while (kestron::PathExists(info)) {
    if (ours > 0 && waitpid(ours, nullptr, WNOHANG) == ours) ours = -1;
    if (ours < 0 && !MarkerExists(o)) ours = StartCheckerOnce(o);
    if (ours == kCheckerFailed) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

int Submit(Options o) {
  o.workDir = Absolute(o.workDir);
  struct stat st;
  if (stat(o.workDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Fail(kUsage, "no work directory " + o.workDir);
  }
  if (o.node < 0 || o.node > INT_MAX) return Fail(kUsage, "--node needs a node number");
  if (o.uploader.empty() || o.uploader.size() > kMaxName ||
      o.uploader.find_first_of("\r\n") != std::string::npos) {
    return Fail(kUsage, "--uploader needs a name of 1 to 28 characters on one line");
  }
  if (o.listing.empty() || o.dest.empty()) {
    return Fail(kUsage, "--listing and --dest are needed");
  }
  if (o.files.empty()) return Fail(kUsage, "no FILE to hand over");
  if (o.date.empty()) o.date = kestron::TodayMonthFirst();
  if (o.date.size() != 8 || HasBlank(o.date)) {
    return Fail(kUsage, "--date needs MM-DD-YY");
  }
  std::string listing = Absolute(o.listing);
  std::string dest = Absolute(o.dest);
  std::string node = std::to_string(o.node);
  std::string info = InWorkDir(o, "INFO." + node);
  if (kestron::PathExists(info)) {
    return Fail(kPending, "node " + node + " already has a pending job (" +
                              info + "); try again once it is gone");
  }

  std::vector<std::string> records;
  for (const std::string& file : o.files) {
    struct stat fs;
    if (stat(file.c_str(), &fs) != 0 || !S_ISREG(fs.st_mode)) {
      return Fail(kUsage, "not a file: " + file);
    }
    std::string source = Absolute(file);
    std::string name = BaseName(source);
    std::string target = dest + "/" + name;
    for (const std::string* path : {&source, &target, &listing}) {
      if (HasBlank(*path)) return Fail(kUsage, "a blank in " + *path + " cannot be handed over");
      if (path->size() > kMaxToken) return Fail(kUsage, "longer than 255 characters: " + *path);
    }
    std::ostringstream record;
    record << "SUBMIT\r\n" << o.sentRecord << "\r\n" << source << "\r\n"
           << target << "\r\n" << listing << "\r\n"
           << name.substr(0, kMaxFileName) << "\r\n" << fs.st_size << "\r\n"
           << o.date << "\r\n" << ArchiveType(name) << "\r\n";
    records.push_back(record.str());
  }

  // The records first, the job control file last.
  for (size_t i = 0; i < records.size(); ++i) {
    std::string name = "FILE" + node + "." + std::to_string(i + 1);
    if (!WriteAtomically(o, name, records[i])) {
      return Fail(kWriteFailed, "cannot write " + o.workDir + "/" + name);
    }
  }
  int64_t listed = FileSize(listing);
  if (!WriteAtomically(o, "INFO." + node,
                       o.uploader + "\r\n1\r\n" + std::to_string(records.size()) + "\r\n")) {
    return Fail(kWriteFailed, "cannot write " + o.workDir + "/INFO." + node);
  }
  info = InWorkDir(o, "INFO." + node);

  if (o.wait) {
    if (!SeeJobTaken(o, info)) {
      return Fail(kCheckerEnded, "the checker ended without taking the job; "
                                 "kestron-doctor " + o.workDir + " tells why");
    }
    std::ifstream in(listing, std::ios::binary);
    in.seekg(listed);
    std::string entries((std::istreambuf_iterator<char>(in)), {});
    std::fwrite(entries.data(), 1, entries.size(), stdout);
    return kHandedOver;
  }
  // A watcher of its own, in the background, sees the job taken.
  pid_t watcher = fork();
  if (watcher == 0) {
    setsid();
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    SeeJobTaken(o, info);
    _exit(0);
  }
  return kHandedOver;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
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
  return Submit(std::move(o));
}
