// The application object of the console program: start-up of the shell,
// then the run.
#ifndef KESTRON_APP_CONSOLE_CHECKER_APP_H_
#define KESTRON_APP_CONSOLE_CHECKER_APP_H_

#include <string>
#include <vector>

#include "app/shell.h"
#include "platform/platform.h"

namespace kestron {

class CCheckerApp {
 public:
  CCheckerApp(Platform& platform, std::vector<std::string> parameters)
      : platform_(platform), shell_(platform, std::move(parameters)) {}

  // Shows the status window, then runs the checker to its end. Returns the
  // exit status with which the program ends.
  int InitInstance();

 private:
  Platform& platform_;
  Shell shell_;
};

}  // namespace kestron

#endif  // KESTRON_APP_CONSOLE_CHECKER_APP_H_
