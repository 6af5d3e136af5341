// The Windows program: its application object and its status window.
#ifndef KESTRON_APP_WIN32_CHECKER_APP_H_
#define KESTRON_APP_WIN32_CHECKER_APP_H_

#include <string_view>

#include "app/win32/framework.h"
#include "platform/win32/win32_platform.h"

namespace kestron {

// The status window: a plain frame window titled with the window title.
class CStatusFrame : public CFrameWnd {
 public:
  CStatusFrame();
  ~CStatusFrame() override = default;
};

// The status window operations on the window this process created.
class StatusWindowOperations : public Win32StatusWindow {
 public:
  explicit StatusWindowOperations(CWinApp& app) : app_(app) {}
  // Creates the status window, makes it the main window, shows and paints
  // it, and opens the client drawing context.
  void Show(std::string_view title) override;
  // Asks the system for a top-level window with the title. Only this
  // process's own window is ever minimised or destroyed: another program
  // (or another checker) may have a window of the same title.
  void FindStatusWindow(std::string_view title);
  void Minimize() override;
  void Draw(int x, int y, std::string_view text) override;
  void Destroy() override;

 private:
  CWinApp& app_;
  HWND own_ = nullptr;
  HWND handle_ = nullptr;
  CClientDC* dc_ = nullptr;  // held until the process ends
};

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
