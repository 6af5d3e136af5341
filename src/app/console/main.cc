// The checker as a console program: `kestron WORKDIR`.
#include <vector>

#include "app/console/checker_app.h"
#include "platform/posix/posix_platform.h"

#ifndef KESTRON_PAUSE_DIVISOR
#define KESTRON_PAUSE_DIVISOR 1
#endif

int main(int argc, char** argv) {
  kestron::PosixPlatform platform(KESTRON_PAUSE_DIVISOR);
  std::vector<std::string> parameters(argv + (argc > 0 ? 1 : 0), argv + argc);
  kestron::CCheckerApp app(platform, std::move(parameters));
  kestron::EndProgram(app.InitInstance());
}
