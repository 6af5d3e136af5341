// The shell of the console program: the parameters of `kestron WORKDIR`,
// and a status window that is only a line on standard error.
#ifndef KESTRON_APP_CONSOLE_CONSOLE_SHELL_H_
#define KESTRON_APP_CONSOLE_CONSOLE_SHELL_H_

#include <string>
#include <string_view>
#include <vector>

#include "run/shell.h"

namespace kestron {

class ConsoleShell : public Shell {
 public:
  // `parameters` are the command-line parameters after the program's name;
  // one that begins with "-" is a flag. Of the flags only "--help" and
  // "--version" mean anything; every other one is ignored.
  explicit ConsoleShell(std::vector<std::string> parameters)
      : parameters_(std::move(parameters)) {}

  // When "--help" or "--version" is among the parameters, writes the usage
  // or the version to standard output and returns true: the checker is then
  // not run.
  bool AnswerHelpOrVersion() const;

  std::string WorkDirParameter() override;
  // A console has no window to minimise or destroy.
  void MinimizeStatusWindow() override {}
  // Every log line reaches standard error already: nothing more to show.
  void ShowStatus(const StatusLines&) override {}
  // Writes `text` as one line to standard error.
  void ShowFatalText(int x, int y, std::string_view text) override;
  // The log's line on standard error says it already.
  void ShowFatalReason(std::string_view) override {}
  void DestroyStatusWindow() override {}

 private:
  std::vector<std::string> parameters_;
};

}  // namespace kestron

#endif  // KESTRON_APP_CONSOLE_CONSOLE_SHELL_H_
