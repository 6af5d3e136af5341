#include "platform/posix/child_wait.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

namespace kestron {

namespace {

using Clock = std::chrono::steady_clock;

// Reaps the child `pid`: its exit status, -1 when a signal ended it or it
// is no child of ours; with WNOHANG in `options`, nothing while it runs.
std::optional<int> Reap(pid_t pid, int options) {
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

}  // namespace

std::optional<int> WaitForChild(pid_t pid, int timeoutMilliseconds) {
  Clock::time_point deadline = Deadline(timeoutMilliseconds);
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return WaitForChildBySignal(pid, timeoutMilliseconds);
  // A pidfd becomes readable when its process ends.
  pollfd ended{pidfd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&ended, 1, Remaining(deadline));
  } while (ready < 0 && errno == EINTR);
  ::close(pidfd);
  if (ready < 0) return WaitForChildBySignal(pid, Remaining(deadline));
  if (ready == 0) return std::nullopt;
  return Reap(pid, 0);
}

std::optional<int> WaitForChildBySignal(pid_t pid, int timeoutMilliseconds) {
  Clock::time_point deadline = Deadline(timeoutMilliseconds);
  sigset_t child, previous;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &child, &previous);
  // The child may have ended before SIGCHLD was blocked, and a SIGCHLD may
  // be another child's: look before every wait.
  std::optional<int> status = Reap(pid, WNOHANG);
  for (int left = Remaining(deadline); !status && left > 0;
       left = Remaining(deadline)) {
    timespec wait{left / 1000, (left % 1000) * 1000000L};
    sigtimedwait(&child, nullptr, &wait);
    status = Reap(pid, WNOHANG);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return status;
}

}  // namespace kestron
