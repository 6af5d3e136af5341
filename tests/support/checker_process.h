// Starting the real checker program from a test, on Linux.
#ifndef KESTRON_TESTS_CHECKER_PROCESS_H_
#define KESTRON_TESTS_CHECKER_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace kestron {

// Starts `binary` with `parameters`, standard error into `errorsPath`
// (standard output too into `outputPath` when it is given), and the test's
// environment less its KESTRON_DRIVE_ variables, with the "NAME=value"
// entries of `environment` set. Returns the process id, or -1.
pid_t StartChecker(const std::vector<std::string>& parameters,
                   const std::string& errorsPath,
                   const std::vector<std::string>& environment = {},
                   const char* binary = KESTRON_FASTTIME_BINARY,
                   const std::string& outputPath = "");

// Waits for the checker to end; returns its exit status, 128 + the signal
// when a signal ended it, or -1 when it was still running after
// `timeoutMs` (it is then killed).
int WaitChecker(pid_t pid, int timeoutMs = 60000);

// Whether the checker has ended; sets `status` as WaitChecker would.
bool CheckerEnded(pid_t pid, int& status);

// Whether the process `pid`, not necessarily a child of ours, has ended (a
// zombie that nobody reaped yet counts).
bool ProcessEnded(pid_t pid);

}  // namespace kestron

#endif  // KESTRON_TESTS_CHECKER_PROCESS_H_
