// Waiting for a check batch on Linux: the calling thread sleeps until the
// batch ends, writes output or its time is up, and wakes for nothing else.
#ifndef KESTRON_PLATFORM_POSIX_CHILD_WAIT_H_
#define KESTRON_PLATFORM_POSIX_CHILD_WAIT_H_

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace kestron {

// What a child writes into the pipe whose reading end is `fd`, read as it
// comes while the child is waited for, so that it never blocks on a full
// pipe: the first `keep` bytes are kept in `text`, the rest thrown away
// (`cut` then tells). The caller opens and closes `fd`.
struct ChildOutput {
  int fd = -1;
  size_t keep = 0;
  std::string text;
  bool cut = false;
};

// Waits for the child process `pid` to end, `timeoutMilliseconds` at most,
// and reaps it, reading `output` (when given) meanwhile and, once the child
// has ended, what is left in the pipe then (not what the child's own
// processes may write later). Returns its exit status, or -1 when a signal
// ended it or it is no child of ours; nothing when it still runs at the
// limit (it is then the caller's, not reaped). Sleeps on a pidfd of the
// child; where there is none (Linux before 5.3, or a sandbox that refuses
// it), waits as WaitForChildBySignal does.
std::optional<int> WaitForChild(pid_t pid, int timeoutMilliseconds,
                                ChildOutput* output = nullptr);

// As WaitForChild, woken by SIGCHLD through a signalfd, which it blocks in
// the calling thread meanwhile and takes: for a program whose other
// threads, if it has any, block SIGCHLD too (the checker has one thread).
std::optional<int> WaitForChildBySignal(pid_t pid, int timeoutMilliseconds,
                                        ChildOutput* output = nullptr);

}  // namespace kestron

#endif  // KESTRON_PLATFORM_POSIX_CHILD_WAIT_H_
