// What the run cycle asks of the application shell that started it: the
// work-directory parameter and the status window. Each program supplies
// its own (app/console, app/win32).
#ifndef KESTRON_RUN_SHELL_H_
#define KESTRON_RUN_SHELL_H_

#include <string>
#include <string_view>
#include <vector>

namespace kestron {

// What the status window shows while the checker works. Every field is
// plain text for people; an empty one is not known yet, or (job, upload)
// there is none at hand.
struct StatusLines {
  std::string workDir;  // the work directory, as the platform names it
  std::string nodes;    // "nodes 1 to 4"
  std::string job;      // "node 2: uploader SYSOP, uploads 1 to 15"
  std::string upload;   // "upload 3 of 1 to 15: FOO.ZIP"
  std::vector<std::string> logLines;  // the last lines of the log, oldest first

  bool operator==(const StatusLines&) const = default;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // The first non-empty command-line parameter that is not a flag, or an
  // empty text when there is none.
  virtual std::string WorkDirParameter() = 0;

  // Minimises the status window.
  virtual void MinimizeStatusWindow() = 0;

  // Shows `status` in the status window in place of what it showed before,
  // whether the window is minimised or not: a sysop who restores it sees
  // the latest. Called whenever a field changes.
  virtual void ShowStatus(const StatusLines& status) = 0;

  // Draws `text` once at `x`, `y` pixels in the status window's client
  // area, in place of the status. The run then pauses and destroys the
  // window.
  virtual void ShowFatalText(int x, int y, std::string_view text) = 0;

  // Draws `reason`, what the log says of the start-up failure, under the
  // text ShowFatalText drew last.
  virtual void ShowFatalReason(std::string_view reason) = 0;

  // Destroys the status window.
  virtual void DestroyStatusWindow() = 0;
};

}  // namespace kestron

#endif  // KESTRON_RUN_SHELL_H_
