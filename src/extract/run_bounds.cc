#include "extract/run_bounds.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace kestron {

namespace {

// What an ending writes, set before the signal handler or the new handler
// can run and never changed while they can.
struct Ending {
  std::string line;
  int status = 1;
};
Ending deadlineEnding;
Ending memoryEnding;
bool bounded = false;  // whether an exit() comes from inside the reading

// Only async-signal-safe calls: write and _exit.
[[noreturn]] void End(const Ending& ending) {
  const char* at = ending.line.data();
  size_t left = ending.line.size();
  while (left > 0) {
    ssize_t n = write(2, at, left);
    if (n <= 0) break;
    at += n;
    left -= static_cast<size_t>(n);
  }
  _exit(ending.status);
}

void OnDeadline(int) { End(deadlineEnding); }

void OnNoMemory() { End(memoryEnding); }

void OnExit() {
  if (bounded) End(memoryEnding);
}

// The address space the process has mapped now, from /proc/self/statm.
bool MappedBytes(int64_t& bytes) {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return false;
  long long pages = 0;
  bool read = std::fscanf(statm, "%lld", &pages) == 1;
  std::fclose(statm);
  bytes = pages * sysconf(_SC_PAGESIZE);
  return read;
}

}  // namespace

void ArmDeadline(int64_t seconds, const std::string& line, int status) {
  deadlineEnding = {line, status};
  struct sigaction action = {};
  action.sa_handler = OnDeadline;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  // A mask inherited from the caller could hold the signal back.
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
  ::alarm(static_cast<unsigned>(std::min<int64_t>(seconds, UINT_MAX)));
}

bool LimitMemory(int64_t bytes, const std::string& line, int status) {
  int64_t mapped = 0;
  struct rlimit limit;
  if (!MappedBytes(mapped) || getrlimit(RLIMIT_AS, &limit) != 0) return false;
  memoryEnding = {line, status};
  std::set_new_handler(OnNoMemory);
  if (std::atexit(OnExit) != 0) return false;
  bounded = true;
  // What is mapped at the start (the program, its libraries, and under a
  // sanitizer that one's reservations) does not count against the limit.
  rlim_t cap = static_cast<rlim_t>(mapped) + static_cast<rlim_t>(bytes);
  if (limit.rlim_max != RLIM_INFINITY && cap > limit.rlim_max) cap = limit.rlim_max;
  limit.rlim_cur = cap;
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

void EndBounds() {
  ::alarm(0);
  bounded = false;
}

}  // namespace kestron
