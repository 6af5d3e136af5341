// The Windows program: its application object and its status window.
#ifndef KESTRON_APP_WIN32_CHECKER_APP_H_
#define KESTRON_APP_WIN32_CHECKER_APP_H_

#include <string>
#include <string_view>

#include "app/win32/framework.h"
#include "platform/platform.h"
#include "run/shell.h"

namespace kestron {

inline constexpr char kWindowTitle[] =
    "KESTRON V0.4 - sysop@kestron.example.org";

}  // namespace kestron

namespace kestron {

// The status window: a plain frame window titled with the window title.
// Closing it, or the Windows session's ending, asks `platform` to stop the
// checker; the window itself goes when the checker ends.
class CStatusFrame : public CFrameWnd {
 public:
  explicit CStatusFrame(Platform& platform);
  ~CStatusFrame() override = default;

 protected:
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam,
                 LRESULT& result) override;

 private:
  Platform& platform_;
};

// The shell the run cycle calls: the status window this process created
// and the work-directory parameter the framework parsed.
class StatusWindowShell : public Shell {
 public:
  StatusWindowShell(CWinApp& app, Platform& platform)
      : app_(app), platform_(platform) {}
  // Creates the status window, makes it the main window, shows and paints
  // it, and opens the client drawing context.
  void Show();
  // Asks the system for the top-level window with the window title. Only
  // this process's own window is ever minimised or destroyed: another
  // program (or another checker) may have a window of the same title.
  void FindStatusWindow();
  // Takes the parameter the framework's command-line parsing found.
  void SetWorkDirParameter(std::string parameter) {
    parameter_ = std::move(parameter);
  }

  std::string WorkDirParameter() override { return parameter_; }
  void MinimizeStatusWindow() override;
  void ShowFatalText(int x, int y, std::string_view text) override;
  void DestroyStatusWindow() override;

 private:
  CWinApp& app_;
  Platform& platform_;
  std::string parameter_;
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
