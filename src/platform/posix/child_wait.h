// Waiting for a check batch on Linux: the calling thread sleeps until the
// batch ends, writes output, a stop comes or its time is up, and wakes for
// nothing else.
#ifndef KESTRON_PLATFORM_POSIX_CHILD_WAIT_H_
#define KESTRON_PLATFORM_POSIX_CHILD_WAIT_H_

#include <spawn.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace kestron {

// What a wait for a child watches beside it. What the child writes into
// the pipe whose reading end is `outputFd` is read as it comes, so that it
// never blocks on a full pipe: the first `keep` bytes are kept in `output`,
// the rest thrown away (`cut` then tells). Once `stopFd` is readable the
// wait ends as at its time limit, and `stopped` tells. The caller opens
// and closes both descriptors (-1: none). With `endGroup`, the child's
// process group (one the child leads) is sent SIGKILL once the child has
// ended and before it is reaped, so that what it left running ends with
// it: while the child is not reaped, no other process can take its number
// as a group's.
struct ChildWatch {
  int outputFd = -1;
  size_t keep = 0;
  std::string output;
  bool cut = false;
  int stopFd = -1;
  bool stopped = false;
  bool endGroup = false;
};

// Waits for the child process `pid` to end, `timeoutMilliseconds` at most,
// and reaps it, watching `watch` (when given) meanwhile, and once the child
// has ended, reading what is left in its pipe then (not what the child's
// own processes may write later). Returns its exit status, or -1 when a signal
// ended it or it is no child of ours; nothing when it still runs at the
// limit or a stop (it is then the caller's, not reaped). Sleeps on a pidfd of the
// child; where there is none (Linux before 5.3, or a sandbox that refuses
// it), waits as WaitForChildBySignal does.
std::optional<int> WaitForChild(pid_t pid, int timeoutMilliseconds,
                                ChildWatch* watch = nullptr);

// As WaitForChild, woken by SIGCHLD through a signalfd, which it blocks in
// the calling thread meanwhile and takes: for a program whose other
// threads, if it has any, block SIGCHLD too (the checker has one thread).
std::optional<int> WaitForChildBySignal(pid_t pid, int timeoutMilliseconds,
                                        ChildWatch* watch = nullptr);

// Makes `actions` (the caller destroys them) give a child started with them
// /dev/null as its standard input and the pipe's writing end `outputFd` as
// its standard output and error.
void InitOutputPipeActions(posix_spawn_file_actions_t* actions, int outputFd);

}  // namespace kestron

#endif  // KESTRON_PLATFORM_POSIX_CHILD_WAIT_H_
