// Waiting for a check batch on Linux: the calling thread sleeps until the
// batch ends or its time is up, and wakes for nothing in between.
#ifndef KESTRON_PLATFORM_POSIX_CHILD_WAIT_H_
#define KESTRON_PLATFORM_POSIX_CHILD_WAIT_H_

#include <sys/types.h>

#include <optional>

namespace kestron {

// Waits for the child process `pid` to end, `timeoutMilliseconds` at most,
// and reaps it. Returns its exit status, or -1 when a signal ended it or it
// is no child of ours; nothing when it still runs at the limit (it is then
// the caller's, not reaped). Sleeps on a pidfd of the child; where there is
// none (Linux before 5.3, or a sandbox that refuses it), waits as
// WaitForChildBySignal does.
std::optional<int> WaitForChild(pid_t pid, int timeoutMilliseconds);

// As WaitForChild, woken by SIGCHLD, which it blocks in the calling thread
// meanwhile and takes: for a program whose other threads, if it has any,
// block SIGCHLD too (the checker has one thread).
std::optional<int> WaitForChildBySignal(pid_t pid, int timeoutMilliseconds);

}  // namespace kestron

#endif  // KESTRON_PLATFORM_POSIX_CHILD_WAIT_H_
