// The Windows program's status window and the shell the run cycle calls.
// The window keeps the lines it shows as its own state and paints them
// whenever the system asks: a sysop who restores the minimised window
// sees what the checker does now.
#ifndef KESTRON_APP_WIN32_STATUS_WINDOW_H_
#define KESTRON_APP_WIN32_STATUS_WINDOW_H_

#include <string>
#include <string_view>
#include <vector>

#include "app/win32/framework.h"
#include "platform/platform.h"
#include "run/shell.h"

namespace kestron {

inline constexpr char kWindowTitle[] =
    "KESTRON V0.4 - sysop@kestron.example.org";

// Where the status lines go: the first at kStatusLeft, kStatusTop, each
// next one kStatusLineHeight pixels lower.
inline constexpr int kStatusLeft = 8;
inline constexpr int kStatusTop = 8;
inline constexpr int kStatusLineHeight = 16;

// One line of text the window shows, at `x`, `y` pixels in its client area.
struct DrawnLine {
  int x = 0;
  int y = 0;
  std::string text;

  bool operator==(const DrawnLine&) const = default;
};

// The lines that show `status`: the work directory, the node range, the
// job and the upload at hand (or that none is), a blank, and the log's
// last lines.
std::vector<DrawnLine> StatusLayout(const StatusLines& status);

// The status window: a plain frame window titled with the window title.
// Closing it, or the Windows session's ending, asks `platform` to stop the
// checker; the window itself goes when the checker ends.
class CStatusFrame : public CFrameWnd {
 public:
  explicit CStatusFrame(Platform& platform);
  ~CStatusFrame() override = default;

  // Shows `lines` in place of those shown before, and repaints the window
  // at once (the run cycle may be busy a while before it handles
  // messages again).
  void SetLines(std::vector<DrawnLine> lines);
  const std::vector<DrawnLine>& lines() const { return lines_; }

 protected:
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam,
                 LRESULT& result) override;

 private:
  void Paint();

  Platform& platform_;
  std::vector<DrawnLine> lines_;
};

// The shell the run cycle calls: the status window this process created
// and the work-directory parameter the framework parsed.
class StatusWindowShell : public Shell {
 public:
  StatusWindowShell(CWinApp& app, Platform& platform)
      : app_(app), platform_(platform) {}
  // Creates the status window, makes it the main window, shows and paints
  // it.
  void Show();
  // Asks the system for the top-level window with the window title. Only
  // this process's own window is ever minimised or destroyed: another
  // program (or another checker) may have a window of the same title.
  void FindStatusWindow();
  // Takes the parameter the framework's command-line parsing found.
  void SetWorkDirParameter(std::string parameter) {
    parameter_ = std::move(parameter);
  }
  // The lines the status window shows now; none once it is gone.
  std::vector<DrawnLine> Lines() const;

  std::string WorkDirParameter() override { return parameter_; }
  void MinimizeStatusWindow() override;
  // Once a start-up failure's text is shown, the status no longer is.
  void ShowStatus(const StatusLines& status) override;
  void ShowFatalText(int x, int y, std::string_view text) override;
  void ShowFatalReason(std::string_view reason) override;
  void DestroyStatusWindow() override;

 private:
  // The status window's object while it has one (or never got one).
  CStatusFrame* Frame() const;
  void ShowFatal();

  CWinApp& app_;
  Platform& platform_;
  std::string parameter_;
  HWND own_ = nullptr;
  HWND handle_ = nullptr;
  std::vector<DrawnLine> fatal_;
};

}  // namespace kestron

#endif  // KESTRON_APP_WIN32_STATUS_WINDOW_H_
