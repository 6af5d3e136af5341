// What the run cycle asks of the application shell that started it: the
// work-directory parameter and the status window. Each program supplies
// its own (app/console, app/win32).
#ifndef KESTRON_RUN_SHELL_H_
#define KESTRON_RUN_SHELL_H_

#include <string>
#include <string_view>

namespace kestron {

class Shell {
 public:
  virtual ~Shell() = default;

  // The first non-empty command-line parameter that is not a flag, or an
  // empty text when there is none.
  virtual std::string WorkDirParameter() = 0;

  // Minimises the status window.
  virtual void MinimizeStatusWindow() = 0;

  // Draws `text` once at `x`, `y` pixels in the status window's client
  // area. The run then pauses and destroys the window.
  virtual void ShowFatalText(int x, int y, std::string_view text) = 0;

  // Destroys the status window.
  virtual void DestroyStatusWindow() = 0;
};

}  // namespace kestron

#endif  // KESTRON_RUN_SHELL_H_
