/*
 * Wraps POSIX calls for paths, time, processes and file locks. Both ways of starting a process
 * fork and pass the child through Detach() before its own work, while the parent returns at once.
 * A DetachedProcess keeps the child's pid until Ended() reaps it; an ExclusiveLock keeps a
 * descriptor whose closing gives up the lock.
 */
#include "tools/non_portable.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "platform/posix/path.h"

namespace kestron {

namespace {

// In a child process: a session of its own, standard streams on /dev/null.
void Detach() {
  setsid();
  int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) return resolved;
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

std::string ProgramBeside(const std::string& name) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string beside(self, static_cast<size_t>(n));
    // Keeps the last slash: "/opt/k/submit" gives "/opt/k/", then `name`.
    beside = beside.substr(0, beside.rfind('/') + 1) + name;
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  return name;
}

long ProcessNumber() { return static_cast<long>(getpid()); }

std::string TodayMonthFirst() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%m-%d-%y", &local);
  return date;
}

int64_t SteadyMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // 2 s and 345678901 ns give 2345.
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

DetachedProcess::DetachedProcess(const std::string& program,
                                 const std::vector<std::string>& arguments) {
  std::vector<std::string> texts = {program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers reach into `texts`, which must not grow or go away before execvp.
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ != 0) return;
  Detach();
  execvp(argv[0], argv.data());
  // Reached only when execvp fails; _exit skips the exit handlers and stdio buffers copied from
  // the parent.
  _exit(127);
}

bool DetachedProcess::Ended() {
  if (pid_ <= 0) return true;
  if (waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
  // Once reaped, the child's number may be used again, so later calls must not wait for it.
  pid_ = -1;
  return true;
}

void RunInBackground(const std::function<void()>& work) {
  if (fork() != 0) return;
  Detach();
  work();
  _exit(0);
}

ExclusiveLock::ExclusiveLock(const std::string& name) {
  std::optional<std::string> path =
      Translate(name, [](const std::string& variable) {
        const char* value = std::getenv(variable.c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
      });
  if (!path || path->empty()) return;
  // Without O_CLOEXEC a program started under the lock would inherit the descriptor and keep the
  // lock held.
  fd_ = open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return;
  int locked;
  while ((locked = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    close(fd_);
    fd_ = -1;
  }
}

ExclusiveLock::~ExclusiveLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace kestron
