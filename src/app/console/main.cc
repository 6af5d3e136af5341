// The checker as a console program: `kestron WORKDIR`, or `kestron --help`
// and `kestron --version`.
#include <string>
#include <vector>

#include "app/console/console_shell.h"
#include "platform/platform.h"
#include "platform/posix/posix_platform.h"
#include "run/run_cycle.h"

#ifndef KESTRON_PAUSE_DIVISOR
#define KESTRON_PAUSE_DIVISOR 1
#endif

int main(int argc, char** argv) {
  kestron::ConsoleShell shell(
      std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (shell.AnswerHelpOrVersion()) return 0;
  std::unique_ptr<kestron::Platform> platform =
      kestron::CreateHostPlatform(KESTRON_PAUSE_DIVISOR);
  // SIGTERM, SIGINT and SIGHUP stop the checker cleanly.
  kestron::PosixPlatform::CatchStopSignals();
  return kestron::RunChecker(*platform, shell);
}
