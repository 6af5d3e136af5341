// The operations the run cycle calls on the application shell: the
// command line and the status window.
#ifndef KESTRON_APP_SHELL_H_
#define KESTRON_APP_SHELL_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace kestron {

inline constexpr char kWindowTitle[] = "KESTRON V0.4 - sysop@kestron.example.org";
inline constexpr int kFatalTextPauseMs = 5000;

class Shell {
 public:
  // `parameters` are the command-line parameters after the program's name.
  Shell(Platform& platform, std::vector<std::string> parameters)
      : platform_(platform), parameters_(std::move(parameters)) {}

  // The first non-empty parameter that is not a flag, or an empty text.
  std::string GetWorkDirParameter() const;

  void ShowStatusWindow() { platform_.ShowStatusWindow(kWindowTitle); }
  void MinimizeStatusWindow() { platform_.MinimizeStatusWindow(); }
  void DestroyStatusWindow() { platform_.DestroyStatusWindow(); }

  // Draws `text` at x, y, waits 5 s and destroys the window. Returns
  // `status`, with which the program then ends.
  [[nodiscard]] int ShowFatalText(int x, int y, std::string_view text,
                                  int status);

 private:
  Platform& platform_;
  std::vector<std::string> parameters_;
};

// Ends the program with `status`: the end-of-program clean-up runs (the
// application object's destructor among it) and every open stream is
// flushed.
[[noreturn]] void EndProgram(int status);

}  // namespace kestron

#endif  // KESTRON_APP_SHELL_H_
