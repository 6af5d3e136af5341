// Bounds on the whole extractor process that hold however deep inside
// libarchive it is: a wall-clock deadline that ends the process, and a cap
// on the memory it may take. Both end it the same way: one line on standard
// error and an exit status, nothing else (what the caller leaves on disk
// beforehand is the verdict such an end gives).
#ifndef KESTRON_EXTRACT_RUN_BOUNDS_H_
#define KESTRON_EXTRACT_RUN_BOUNDS_H_

#include <cstdint>
#include <string>

namespace kestron {

// When `seconds` have passed, writes `line` to standard error and exits with
// `status`, from a signal handler: whatever the process is doing then.
void ArmDeadline(int64_t seconds, const std::string& line, int status);

// Caps the address space at what the process has mapped now plus `bytes`,
// so that an allocation past it fails: libarchive mostly reports ENOMEM
// then, and in some places exits the process itself. Such an exit, and one
// of the program's own allocations that fails, write `line` to standard
// error and exit with `status`. False when the cap cannot be set.
bool LimitMemory(int64_t bytes, const std::string& line, int status);

// Ends the bounded reading: the deadline cannot fire after this
// returns, and an exit is the program's own again.
void EndBounds();

}  // namespace kestron

#endif  // KESTRON_EXTRACT_RUN_BOUNDS_H_
