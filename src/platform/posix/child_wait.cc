#include "platform/posix/child_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace kestron {

namespace {

using Clock = std::chrono::steady_clock;

// Reaps the child `pid`: its exit status, -1 when a signal ended it or it
// is no child of ours; with WNOHANG in `options`, nothing while it runs.
// With `endGroup`, ends the child's process group first (ChildWatch).
std::optional<int> Reap(pid_t pid, int options, bool endGroup) {
  if (endGroup) {
    siginfo_t info{};
    int looked;
    do {
      looked = ::waitid(P_PID, static_cast<id_t>(pid), &info,
                        WEXITED | WNOWAIT | (options & WNOHANG));
    } while (looked < 0 && errno == EINTR);
    if (looked == 0 && info.si_pid == 0) return std::nullopt;  // it runs
    if (looked == 0) ::kill(-pid, SIGKILL);
  }
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid, &status, options);
  } while (done < 0 && errno == EINTR);
  if (done == 0) return std::nullopt;
  if (done != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Clock::time_point Deadline(int timeoutMilliseconds) {
  return Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
}

// The milliseconds left until `deadline`, rounded up; 0 once it has passed.
int Remaining(Clock::time_point deadline) {
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads once from the watched pipe. False at its end or on an error: it is
// read no more.
bool ReadOutput(ChildWatch& watch) {
  char buffer[1 << 16];
  ssize_t n = ::read(watch.outputFd, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  size_t room = watch.keep - std::min(watch.keep, watch.output.size());
  size_t kept = std::min(room, static_cast<size_t>(n));
  watch.output.append(buffer, kept);
  if (kept < static_cast<size_t>(n)) watch.cut = true;
  return true;
}

// Reads what is in the pipe now, without waiting for more.
void TakeRest(ChildWatch& watch) {
  pollfd more{watch.outputFd, POLLIN, 0};
  while (::poll(&more, 1, 0) > 0 && (more.revents & POLLIN) &&
         ReadOutput(watch)) {
  }
}

// Sleeps on `ended` (a pidfd; a signalfd of SIGCHLD when `bySignal`; or
// nothing, -1, when neither could be had: then the child is looked at
// every 10 ms) and what `watch` watches, until the child ends, a stop
// comes or `deadline` passes, reading the output meanwhile.
std::optional<int> Wait(pid_t pid, int ended, bool bySignal,
                        Clock::time_point deadline, ChildWatch* watch) {
  ChildWatch none;
  if (!watch) watch = &none;
  bool reading = watch->outputFd >= 0;
  bool looking = bySignal || ended < 0;
  // The child may have ended before SIGCHLD was blocked.
  std::optional<int> status =
      looking ? Reap(pid, WNOHANG, watch->endGroup) : std::nullopt;
  while (!status) {
    int left = Remaining(deadline);
    if (left == 0) return std::nullopt;  // the time is up
    pollfd fds[3] = {{ended, POLLIN, 0},
                     {reading ? watch->outputFd : -1, POLLIN, 0},
                     {watch->stopFd, POLLIN, 0}};
    int ready = ::poll(fds, 3, ended < 0 ? std::min(left, 10) : left);
    if (ready < 0 && errno != EINTR) return std::nullopt;
    if (ready > 0 && fds[2].revents) {
      watch->stopped = true;
      return std::nullopt;
    }
    if (ready > 0 && fds[1].revents) reading = ReadOutput(*watch);
    if (ended >= 0 && !(ready > 0 && fds[0].revents)) continue;
    if (bySignal) {
      // Taken, so that the next one wakes the poll again; it may be
      // another child's.
      signalfd_siginfo taken;
      while (::read(ended, &taken, sizeof taken) < 0 && errno == EINTR) {
      }
    }
    status = Reap(pid, looking ? WNOHANG : 0, watch->endGroup);
  }
  if (reading) TakeRest(*watch);
  return status;
}

}  // namespace

std::optional<int> WaitForChild(pid_t pid, int timeoutMilliseconds,
                                ChildWatch* watch) {
  Clock::time_point deadline = Deadline(timeoutMilliseconds);
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return WaitForChildBySignal(pid, timeoutMilliseconds, watch);
  std::optional<int> status = Wait(pid, pidfd, false, deadline, watch);
  ::close(pidfd);
  return status;
}

std::optional<int> WaitForChildBySignal(pid_t pid, int timeoutMilliseconds,
                                        ChildWatch* watch) {
  Clock::time_point deadline = Deadline(timeoutMilliseconds);
  sigset_t child, previous;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &child, &previous);
  int ended = ::signalfd(-1, &child, SFD_CLOEXEC | SFD_NONBLOCK);
  std::optional<int> status = Wait(pid, ended, true, deadline, watch);
  if (ended >= 0) ::close(ended);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return status;
}

void InitOutputPipeActions(posix_spawn_file_actions_t* actions, int outputFd) {
  posix_spawn_file_actions_init(actions);
  posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions, outputFd, 1);
  posix_spawn_file_actions_adddup2(actions, outputFd, 2);
}

}  // namespace kestron
