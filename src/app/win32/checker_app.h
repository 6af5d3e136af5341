// The Windows program: its application object.
#ifndef KESTRON_APP_WIN32_CHECKER_APP_H_
#define KESTRON_APP_WIN32_CHECKER_APP_H_

#include "app/win32/framework.h"
#include "app/win32/status_window.h"

namespace kestron {

class CCheckerApp : public CWinApp {
 public:
  CCheckerApp() = default;
  ~CCheckerApp() override = default;
  // Shows the status window, then runs the checker to its end. Never
  // returns: the program ends with the run's exit status.
  BOOL InitInstance() override;
};

}  // namespace kestron

#endif  // KESTRON_APP_WIN32_CHECKER_APP_H_
