#include "platform/posix/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/posix/case_resolver.h"
#include "platform/posix/child_wait.h"
#include "platform/posix/name_cache.h"
#include "platform/posix/path.h"

extern char** environ;

namespace kestron {

namespace {

FileIdentity IdentityOf(const struct stat& st) {
  return FileIdentity{static_cast<uint64_t>(st.st_dev),
                      static_cast<uint64_t>(st.st_ino),
                      static_cast<int64_t>(st.st_size),
                      int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
}

// The most links an append follows from one name to the file.
constexpr int kMaxAppendLinks = 8;

// Opens `path` with `flags` (an append's), never through a symbolic link
// at its end unless the link belongs to this program's user or to root:
// such a link is followed to the name it holds, and that name is opened
// the same way. The link itself is opened without being followed, so the
// one whose owner was told is the one followed. Returns the descriptor, or
// -1 with `error` set to errno's value, or with `refused` when a link was
// someone else's.
int OpenFollowingOwnLinks(std::string path, int flags, int& error,
                          bool& refused) {
  for (int links = 0; links <= kMaxAppendLinks; ++links) {
    int fd = ::open(path.c_str(), flags | O_NOFOLLOW, 0666);
    if (fd >= 0) return fd;
    error = errno;
    if (error != ELOOP) return -1;
    int link = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link < 0) {
      error = errno;
      return -1;
    }
    struct stat st;
    bool isLink = ::fstat(link, &st) == 0 && S_ISLNK(st.st_mode);
    refused = isLink && st.st_uid != ::geteuid() && st.st_uid != 0;
    char target[PATH_MAX];
    ssize_t n = isLink && !refused
                    ? ::readlinkat(link, "", target, sizeof target)
                    : -1;
    ::close(link);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) return -1;
    std::string to(target, static_cast<size_t>(n));
    path = to[0] == '/' ? to : JoinPath(DirectoryPart(path), to);
  }
  error = ELOOP;
  return -1;
}

// Reads and writes at a position of its own, so that telling the length
// (by seeking to the end, which costs less than a stat of a file being
// written) never moves it.
class PosixFile : public File {
 public:
  PosixFile(int fd, bool append) : fd_(fd), append_(append) {}
  ~PosixFile() override { Close(); }

  // Marks the file as a regular one, found so by its opener.
  void SetRegular() { regular_ = true; }

  int64_t Read(char* buffer, size_t size) override {
    // A read of a regular file comes up short only at its end: the next
    // read would take nothing (or what was added since, as a read made a
    // moment later would), so it is spared.
    if (at_end_) return 0;
    int64_t n = ReadAt(position_, buffer, size);
    if (n >= 0) {
      position_ += n;
      at_end_ = regular_ && static_cast<size_t>(n) < size;
    }
    return n;
  }

  bool Write(const char* data, size_t size) override {
    while (size > 0) {
      // Appended bytes go to the end whatever the position.
      ssize_t n = append_ ? ::write(fd_, data, size)
                          : ::pwrite(fd_, data, size, position_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      if (!append_) position_ += n;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  bool Seek(int64_t offset) override {
    if (offset < 0 || fd_ < 0) return false;
    position_ = offset;
    at_end_ = false;
    return true;
  }

  int64_t ReadAt(int64_t offset, char* buffer, size_t size) override {
    if (offset < 0) return -1;
    for (;;) {
      ssize_t n = ::pread(fd_, buffer, size, offset);
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  }

  int64_t Length() override {
    off_t end = ::lseek(fd_, 0, SEEK_END);
    return end < 0 ? -1 : static_cast<int64_t>(end);
  }

  bool Truncate(int64_t length) override {
    at_end_ = false;
    return ::ftruncate(fd_, length) == 0;
  }

  bool Sync() override { return ::fsync(fd_) == 0; }

  std::optional<FileIdentity> Identity() override {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
    return IdentityOf(st);
  }

  bool Close() override {
    if (fd_ < 0) return false;
    int result = ::close(fd_);
    fd_ = -1;
    at_end_ = false;  // a read after the close fails
    return result == 0;
  }

 private:
  int fd_;
  bool append_;
  int64_t position_ = 0;
  bool regular_ = false;
  bool at_end_ = false;  // a read came up short: the file has no more
};

// Puts `from` at `to` without ever replacing an existing `to`.
int LinkNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                  RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link fails on an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// Copies what is left of `in` to `out`.
bool CopyWhole(int in, int out) {
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
}

// A move to another file system: copy to a new name beside the
// destination (told to `notice` once made), make sure it is on the disk,
// put it in place without replacing anything, and only then delete the
// source. Returns 0, or the errno value of what failed.
int MoveAcross(const std::string& from, const std::string& to,
               const Platform::CopyNotice& notice) {
  errno = 0;
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return errno;
  struct stat st;
  bool regular = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode);
  if (!regular) {
    int error = errno != 0 ? errno : EINVAL;
    ::close(in);
    return error;
  }
  std::string temp = JoinPath(DirectoryPart(to), ".kestron-move-XXXXXX");
  int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    int error = errno;
    ::close(in);
    return error;
  }
  struct stat made;
  if (notice && ::fstat(out, &made) == 0) notice(temp, IdentityOf(made));
  bool copied = CopyWhole(in, out) && ::fsync(out) == 0;
  int error = copied ? 0 : errno;
  ::close(in);
  ::fchmod(out, st.st_mode & 07777);
  if (::close(out) != 0 && copied) {
    copied = false;
    error = errno;
  }
  bool placed = copied && ::link(temp.c_str(), to.c_str()) == 0;
  if (copied && !placed) error = errno;
  ::unlink(temp.c_str());
  if (placed) ::unlink(from.c_str());
  return placed ? 0 : error;
}

// Copies the plain file `from` to a new file `to`, never replacing one;
// the part copied goes when the copy fails. Returns 0, or the errno value
// of what failed.
int CopyNew(const std::string& from, const std::string& to) {
  // Never blocking on open: a pipe where the file should be is refused.
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return errno;
  struct stat st;
  bool known = ::fstat(in, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    int error = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(in);
    return error;
  }
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    int error = errno;
    ::close(in);
    return error;
  }
  bool copied = CopyWhole(in, out);
  int error = copied ? 0 : errno;
  ::close(in);
  if (::close(out) != 0 && copied) {
    copied = false;
    error = errno;
  }
  if (!copied) ::unlink(to.c_str());
  return error;
}

}  // namespace

std::optional<std::string> PosixPlatform::Translate(const std::string& name) {
  std::optional<std::string> path = kestron::Translate(
      name, [this](const std::string& variable) {
        return ReadEnvironment(variable);
      });
  if (!path || path->empty()) return std::nullopt;
  return path;
}

std::optional<std::string> PosixPlatform::Resolve(const std::string& name) {
  std::optional<std::string> path = Translate(name);
  if (!path) return std::nullopt;
  return resolver_.Resolve(*path);
}

bool PosixPlatform::CopyToNewFile(const std::string& from,
                                  const std::string& to) {
  std::optional<std::string> source = Translate(from);
  if (source) source = resolver_.Find(*source);
  // A variant of `to` in another letter case is what Resolve gives: the
  // exclusive open then finds it taken.
  std::optional<std::string> target = Resolve(to);
  int error = source && target ? CopyNew(*source, *target) : ENOENT;
  if (error != 0) NoteError(error);
  return error == 0;
}

namespace {

// The stop request, the process's. The pipe's reading end becomes readable
// with it (and stays so), for the waits to wake on.
volatile sig_atomic_t g_stopRequested = 0;
int g_stopPipe[2] = {-1, -1};

// Safe in a signal handler: it sets a flag and writes to a pipe.
void NoteStop(int) {
  int saved = errno;
  g_stopRequested = 1;
  if (g_stopPipe[1] >= 0) {
    ssize_t written = ::write(g_stopPipe[1], "", 1);
    (void)written;
  }
  errno = saved;
}

}  // namespace

int PosixPlatform::StopPipe() {
  static const bool made = [] {
    return ::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) == 0;
  }();
  return made ? g_stopPipe[0] : -1;
}

void PosixPlatform::CatchStopSignals() {
  StopPipe();
  struct sigaction action {};
  action.sa_handler = NoteStop;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait for a lock is cut short.
  action.sa_flags = 0;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

void PosixPlatform::RequestStop() {
  StopPipe();
  NoteStop(0);
}

bool PosixPlatform::StopRequested() { return g_stopRequested != 0; }

void PosixPlatform::NoteError(int error) { error_ = std::strerror(error); }

std::unique_ptr<File> PosixPlatform::OpenFile(const std::string& name,
                                              OpenMode mode) {
  std::optional<std::string> path = Translate(name);
  if (!path) {
    NoteError(ENOENT);
    return nullptr;
  }
  bool reading = mode == OpenMode::kRead || mode == OpenMode::kReadRegular;
  // Never blocking on open: a pipe or device where a file should be must
  // not hold the checker up.
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case OpenMode::kRead:
      flags |= O_RDONLY;
      break;
    case OpenMode::kReadRegular:
      flags |= O_RDONLY | O_NOFOLLOW;
      break;
    case OpenMode::kAppend:
      flags |= O_RDWR | O_APPEND | O_CREAT;
      break;
    case OpenMode::kWrite:
      flags |= O_WRONLY | O_TRUNC | O_CREAT;
      break;
  }
  // The name as last seen in its directory first: if it opens, it is the
  // file (the exact name comes before any variant); if not, look again.
  // (A path it turns into the one found is looked up the same way again.)
  bool appending = mode == OpenMode::kAppend;
  int error = 0;
  bool refused = false;
  auto openPath = [&](int how) {
    if (appending) return OpenFollowingOwnLinks(*path, how, error, refused);
    int fd = ::open(path->c_str(), how, 0666);
    error = errno;
    return fd;
  };
  int fd = -1;
  if (resolver_.Recall(*path)) fd = openPath(flags & ~O_CREAT);
  if (fd < 0) {
    // A file to be created takes the spelling of an existing variant; a
    // file to be read is opened only when its directory holds it.
    if (reading) {
      path = resolver_.Find(*path);
      if (!path) {
        NoteError(ENOENT);
        return nullptr;
      }
    } else {
      *path = resolver_.Resolve(*path);
    }
    refused = false;
    fd = openPath(flags);
  }
  if (fd < 0) {
    if (refused) {
      error_ = "A link that is neither this user's nor root's";
    } else {
      NoteError(error);
    }
    return nullptr;
  }
  auto file = std::make_unique<PosixFile>(fd, appending);
  // A directory cannot be opened to be written (EISDIR); a pipe opened
  // without a reader fails (ENXIO). What is written over needs no check.
  if (mode == OpenMode::kWrite) return file;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    NoteError(errno);
    return nullptr;
  }
  // Only regular files are read or appended to: a pipe, socket or device
  // could block, never end, or swallow what is written. (On a regular file
  // O_NONBLOCK changes nothing.)
  if (!S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      NoteError(EISDIR);
    } else {
      error_ = "Not a plain file";
    }
    return nullptr;
  }
  if (reading) file->SetRegular();
  return file;
}

bool PosixPlatform::RemoveFile(const std::string& name) {
  std::optional<std::string> path = Translate(name);
  if (!path) return false;
  if (resolver_.Recall(*path) && ::unlink(path->c_str()) == 0) return true;
  path = resolver_.Find(*path);
  return path && ::unlink(path->c_str()) == 0;
}

bool PosixPlatform::RenameFile(const std::string& from, const std::string& to) {
  return RenameFileNoting(from, to, {});
}

bool PosixPlatform::RenameFileNoting(const std::string& from,
                                     const std::string& to,
                                     const CopyNotice& notice) {
  std::optional<std::string> source = Resolve(from);
  std::optional<std::string> target = Resolve(to);
  int error = ENOENT;
  if (source && target && PathExists(*source)) {
    error = PathExists(*target) ? EEXIST : LinkNoReplace(*source, *target);
  }
  if (error == EXDEV) error = MoveAcross(*source, *target, notice);
  if (error != 0) NoteError(error);
  return error == 0;
}

namespace {

// flock's lock: the kernel lets it go with the last descriptor of its open
// file, so also when the process ends.
class PosixLock : public HeldLock {
 public:
  explicit PosixLock(int fd) : fd_(fd) {}
  ~PosixLock() override { ::close(fd_); }

 private:
  int fd_;
};

}  // namespace

LockAttempt PosixPlatform::LockFile(const std::string& name, LockWait wait) {
  std::optional<std::string> path = Resolve(name);
  if (!path) {
    NoteError(ENOENT);
    return {};
  }
  // Close-on-exec: a check batch must not hold the lock on.
  int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    NoteError(errno);
    return {};
  }
  // A stop signal cuts a wait short (EINTR).
  int how = LOCK_EX | (wait == LockWait::kAsk ? LOCK_NB : 0);
  int locked;
  while ((locked = ::flock(fd, how)) != 0 && errno == EINTR &&
         !StopRequested()) {
  }
  if (locked == 0) return {std::make_unique<PosixLock>(fd), false};
  int error = errno;
  ::close(fd);
  NoteError(error);
  return {nullptr, error == EWOULDBLOCK};
}

bool PosixPlatform::AcceptsPath(const std::string& name) {
  return !HasDotComponent(name);
}

std::string PosixPlatform::DisplayName(const std::string& name) {
  return Resolve(name).value_or(name);
}

void PosixPlatform::Pause(int milliseconds) {
  if (milliseconds <= 0) return;
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(milliseconds / pause_divisor_);
  pollfd stop{StopPipe(), POLLIN, 0};
  while (!StopRequested()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    ::poll(&stop, 1, static_cast<int>(left.count()));
  }
}

LocalDateTime PosixPlatform::LocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return LocalDateTime{local.tm_hour,        local.tm_min,     local.tm_sec,
                       local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

BatchResult PosixPlatform::RunCheckBatch(const std::string& batch,
                                         const std::string& upload,
                                         const std::string& nodeDir,
                                         int timeoutMilliseconds) {
  BatchResult result;
  std::optional<std::string> script = Resolve(batch);
  std::optional<std::string> dir = Resolve(nodeDir);
  if (!script || !dir) {
    result.reason = "its drive letter has no directory";
    return result;
  }
  if (dir->back() != '/') dir->push_back('/');
  // An upload on a drive that is not mapped is handed over as the board
  // wrote it; the batch then cannot open it.
  std::string source = Resolve(upload).value_or(upload);
  // Standard output and error into a pipe that is read while the batch
  // runs; the checker's end is not inherited.
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    result.reason = std::strerror(errno);
    return result;
  }

  posix_spawn_file_actions_t actions;
  InitOutputPipeActions(&actions, pipeEnds[1]);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Its own process group, so that all it starts can be ended with it.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP |
                                            POSIX_SPAWN_SETSIGDEF |
                                            POSIX_SPAWN_SETSIGMASK);
  std::string shell = "sh";
  std::vector<char*> argv = {shell.data(), script->data(), source.data(),
                             dir->data(), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, "/bin/sh", &actions, &attributes,
                            argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    result.reason = std::strerror(spawned);
    return result;
  }

  ChildWatch watch;
  watch.outputFd = pipeEnds[0];
  watch.keep = kBatchOutputBytes;
  watch.stopFd = StopPipe();
  // Whatever the batch started and left running ends with it.
  watch.endGroup = true;
  std::optional<int> status = WaitForChild(pid, timeoutMilliseconds, &watch);
  if (status) {
    result.end = BatchResult::End::kExited;
    result.status = *status;
  } else {
    // Still running at the limit or a stop: the batch ends with all it
    // started.
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    result.end = watch.stopped ? BatchResult::End::kStopped
                               : BatchResult::End::kTimedOut;
  }
  ::close(pipeEnds[0]);
  result.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
  result.output = std::move(watch.output);
  result.outputCut = watch.cut;
  return result;
}

std::optional<std::string> PosixPlatform::ReadEnvironment(
    const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

bool PosixPlatform::SetEnvironment(const std::string& name,
                                   const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

// The batch gets its three arguments apart.
std::optional<size_t> PosixPlatform::CheckBatchLineLimit() {
  return std::nullopt;
}

bool PosixPlatform::RunsAsSuperuser() { return ::geteuid() == 0; }

void PosixPlatform::WriteStandardError(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

std::unique_ptr<Platform> CreateHostPlatform(int pauseDivisor) {
  return std::make_unique<PosixPlatform>(pauseDivisor);
}

namespace {

struct Entry {
  std::string path;
  FileStatus status;
};

// What is at `path`, a link followed.
std::optional<FileStatus> StatPath(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (S_ISREG(st.st_mode)) return FileStatus{FileKind::kFile, st.st_size};
  return FileStatus{S_ISDIR(st.st_mode) ? FileKind::kDirectory : FileKind::kOther,
                    0};
}

// The existing entry that `path` (a board name as a POSIX path, its letter
// case not yet resolved) reaches, found as OpenFile finds a file to read:
// the name as last seen in its directory first, then looked up.
std::optional<Entry> FindExisting(CaseResolver& resolver,
                                  std::optional<std::string> path) {
  if (!path) return std::nullopt;
  if (resolver.Recall(*path)) {
    if (std::optional<FileStatus> status = StatPath(*path)) {
      return Entry{*path, *status};
    }
  }
  path = resolver.Find(*path);
  if (!path) return std::nullopt;
  std::optional<FileStatus> status = StatPath(*path);
  if (!status) return std::nullopt;
  return Entry{*path, *status};
}

}  // namespace

std::optional<FileStatus> PosixPlatform::StatFile(const std::string& name) {
  std::optional<Entry> entry = FindExisting(resolver_, Translate(name));
  if (!entry) return std::nullopt;
  return entry->status;
}

std::optional<FileIdentity> PosixPlatform::IdentifyFile(
    const std::string& name) {
  std::optional<Entry> entry = FindExisting(resolver_, Translate(name));
  struct stat st;
  if (!entry || entry->status.kind != FileKind::kFile ||
      ::stat(entry->path.c_str(), &st) != 0) {
    return std::nullopt;
  }
  return IdentityOf(st);
}

std::optional<EntryStatus> PosixPlatform::StatEntry(const std::string& name) {
  std::optional<std::string> path = Translate(name);
  if (!path) return std::nullopt;
  struct stat st;
  bool found = resolver_.Recall(*path) && ::lstat(path->c_str(), &st) == 0;
  if (!found) {
    path = resolver_.Find(*path);
    found = path && ::lstat(path->c_str(), &st) == 0;
  }
  if (!found) return std::nullopt;
  EntryStatus entry;
  if (S_ISREG(st.st_mode)) {
    entry.kind = FileKind::kFile;
    entry.identity = IdentityOf(st);
  } else if (S_ISDIR(st.st_mode)) {
    entry.kind = FileKind::kDirectory;
  }
  return entry;
}

std::optional<std::vector<std::string>> PosixPlatform::ListDirectory(
    const std::string& name) {
  std::optional<Entry> entry = FindExisting(resolver_, Translate(name));
  if (!entry || entry->status.kind != FileKind::kDirectory) return std::nullopt;
  DIR* dir = ::opendir(entry->path.c_str());
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* found = ::readdir(dir);
    if (!found) break;
    std::string_view part = found->d_name;
    if (part != "." && part != "..") names.emplace_back(part);
  }
  bool whole = errno == 0;
  ::closedir(dir);
  if (!whole) return std::nullopt;
  return names;
}

std::optional<FileIdentity> PosixPlatform::DirectoryStamp(
    const std::string& name) {
  std::optional<Entry> entry = FindExisting(resolver_, Translate(name));
  struct stat st;
  if (!entry || entry->status.kind != FileKind::kDirectory ||
      !IsOnLocalFileSystem(entry->path) ||
      ::stat(entry->path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  time_t last = std::max(st.st_ctim.tv_sec, st.st_mtim.tv_sec);
  if (now.tv_sec - last < kDirectorySettleSeconds) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev),
                      static_cast<uint64_t>(st.st_ino),
                      int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
                      int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
}

bool PosixPlatform::MakeDirectory(const std::string& name) {
  std::string spelled = name;
  while (!spelled.empty() && spelled.back() == '\\') spelled.pop_back();
  std::optional<std::string> path = Resolve(spelled);
  if (!path) {
    NoteError(ENOENT);
    return false;
  }
  if (::mkdir(path->c_str(), 0777) == 0) return true;
  int error = errno;
  std::optional<FileStatus> status = StatPath(*path);
  if (error == EEXIST && status && status->kind == FileKind::kDirectory) {
    return true;
  }
  NoteError(error);
  return false;
}

bool PosixPlatform::CanCreateIn(const std::string& dir) {
  std::optional<Entry> entry = FindExisting(resolver_, Translate(dir));
  // Making a file needs the right to write to the directory and to search it.
  return entry && entry->status.kind == FileKind::kDirectory &&
         ::access(entry->path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace kestron
