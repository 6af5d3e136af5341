/*
 * Shows the status window first, then returns the run's result.
 */
#include "app/console/checker_app.h"

#include "run/run_cycle.h"

namespace kestron {

int CCheckerApp::InitInstance() {
  shell_.ShowStatusWindow();
  return RunChecker(platform_, shell_);
}

}  // namespace kestron
