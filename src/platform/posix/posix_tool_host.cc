// The tools' host on Linux and other POSIX systems.
#include "platform/tool_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/posix/child_wait.h"
#include "platform/posix/path.h"
#include "platform/posix/posix_platform.h"

extern char** environ;

namespace kestron {

namespace {

// The absolute path `path` with its "." and ".." components and doubled
// slashes taken out as text.
std::string Normalised(const std::string& path) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (from <= path.size()) {
    size_t to = std::min(path.find('/', from), path.size());
    std::string part = path.substr(from, to - from);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    from = to + 1;
  }
  std::string normal;
  for (const std::string& part : parts) normal += "/" + part;
  return normal.empty() ? "/" : normal;
}

// The directory part of the absolute path `path`, and its last component.
std::string ParentPart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}
std::string LastPart(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// The absolute path `path` resolved as far as it is there: the longest
// part of it that realpath resolves, and the rest as it is.
std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) return resolved;
  if (path == "/") return path;
  return JoinPath(Resolved(ParentPart(path)), LastPart(path));
}

}  // namespace


namespace {

// Opens the directory `name` in the directory `parent` for emptying, never
// through a link. One shut by its owner is opened up first, and one its
// owner made read-only is made writable, so that its names can go.
int OpenToEmpty(int parent, const char* name) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(parent, name, flags);
  if (fd < 0 && errno == EACCES &&
      fchmodat(parent, name, 0700, AT_SYMLINK_NOFOLLOW) == 0) {
    fd = openat(parent, name, flags);
  }
  struct stat status;
  if (fd >= 0 && fstat(fd, &status) == 0 && (status.st_mode & 0300) != 0300) {
    fchmod(fd, status.st_mode | 0300);
  }
  return fd;
}

// Deletes everything in the directory open as `fd`, which it closes. Every
// name is taken in that directory itself and no link is followed, so that
// a process the batch left running cannot turn a folder into a link to
// elsewhere while it goes.
bool Empty(int fd) {
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return false;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  bool whole = true;
  for (const std::string& name : names) {
    if (unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT) continue;
    int inner = errno == EISDIR ? OpenToEmpty(fd, name.c_str()) : -1;
    whole = inner >= 0 && Empty(inner) &&
            unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0 && whole;
  }
  closedir(dir);
  return whole;
}

// The argument vector of `program` with `arguments`, over `texts`.
std::vector<char*> ArgumentVector(std::vector<std::string>& texts) {
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  return argv;
}

class PosixDetachedProcess : public DetachedProcess {
 public:
  explicit PosixDetachedProcess(pid_t pid) : pid_(pid) {}
  bool Ended() override {
    if (pid_ <= 0) return true;
    if (waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }

 private:
  pid_t pid_;
};

class PosixToolHost : public ToolHost {
 public:
  char Separator() override { return '/'; }

  std::string WholePath(const std::string& path, bool resolveName) override {
    std::string absolute = path;
    if (path.empty() || path[0] != '/') {
      char cwd[PATH_MAX];
      if (!getcwd(cwd, sizeof cwd)) return path;
      absolute = std::string(cwd) + "/" + path;
    }
    if (resolveName) return Normalised(Resolved(absolute));
    return Normalised(
        JoinPath(Resolved(ParentPart(absolute)), LastPart(absolute)));
  }

  std::optional<std::string> ShortPath(const std::string&) override {
    return std::nullopt;
  }

  std::string ThisProgram() override {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    return n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
  }

  std::string ProgramBeside(const std::string& name) override {
    std::string self = ThisProgram();
    if (!self.empty()) {
      std::string beside = self.substr(0, self.rfind('/') + 1) + name;
      if (access(beside.c_str(), X_OK) == 0) return beside;
    }
    return name;
  }

  std::optional<std::string> FindOnPath(const std::string& name,
                                        const std::string& path) override {
    for (size_t at = 0; at <= path.size();) {
      size_t end = std::min(path.find(':', at), path.size());
      std::string dir = path.substr(at, end - at);
      std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
      struct stat status;
      if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
          access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
      at = end + 1;
    }
    return std::nullopt;
  }

  bool ShellRunsBatches() override { return true; }

  std::string TemporaryDirectory() override { return "/tmp"; }

  std::optional<std::string> MakePrivateDirectory(
      const std::string& base, const std::string& prefix) override {
    std::string pattern = JoinPath(base, prefix + "-XXXXXX");
    // mkdtemp makes it with mode 0700.
    if (!mkdtemp(pattern.data())) return std::nullopt;
    return WholePath(pattern, true);
  }

  bool RemoveTree(const std::string& path) override {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return errno == ENOENT;
    if (!S_ISDIR(status.st_mode)) return unlink(path.c_str()) == 0;
    int fd = OpenToEmpty(AT_FDCWD, path.c_str());
    bool whole = fd >= 0 && Empty(fd);
    return rmdir(path.c_str()) == 0 && whole;
  }

  bool ChangeDirectory(const std::string& path) override {
    return chdir(path.c_str()) == 0;
  }

  std::string CurrentDirectory() override {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
  }

  long ProcessNumber() override { return static_cast<long>(getpid()); }

  int64_t SteadyMilliseconds() override {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
  }

  void CatchStopRequests() override { PosixPlatform::CatchStopSignals(); }

  std::unique_ptr<DetachedProcess> StartDetached(
      const std::string& program,
      const std::vector<std::string>& arguments) override {
    std::vector<std::string> texts = {program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = ArgumentVector(texts);
    pid_t pid = fork();
    if (pid < 0) return nullptr;
    if (pid == 0) {
      // A session of its own, standard streams on /dev/null.
      setsid();
      int null = open("/dev/null", O_RDWR);
      for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    return std::make_unique<PosixDetachedProcess>(pid);
  }

  BoundedRun RunBounded(const std::string& program,
                        const std::vector<std::string>& arguments,
                        int seconds) override {
    BoundedRun run;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return run;
    std::vector<std::string> texts = {program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = ArgumentVector(texts);
    posix_spawn_file_actions_t actions;
    InitOutputPipeActions(&actions, pipeEnds[1]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes,
                              argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeEnds[1]);
    if (spawned == 0) {
      ChildWatch watch;
      watch.outputFd = pipeEnds[0];
      watch.keep = kBoundedOutputBytes;
      run.status = WaitForChild(pid, seconds * 1000, &watch);
      if (!run.status) {
        kill(-pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
      }
      run.output = std::move(watch.output);
    }
    close(pipeEnds[0]);
    return run;
  }

  void WriteOutputBytes(std::string_view bytes) override {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  }
};

}  // namespace

std::unique_ptr<ToolHost> CreateToolHost() {
  return std::make_unique<PosixToolHost>();
}

}  // namespace kestron
