// A shell for tests of the run cycle: its work-directory parameter is set
// by the test, and every window operation is recorded in a log, as
// "window minimize", "window text X,Y TEXT", "window reason TEXT" and
// "window destroy". What ShowStatus is given goes apart, into `statuses`.
#ifndef KESTRON_TESTS_RECORDING_SHELL_H_
#define KESTRON_TESTS_RECORDING_SHELL_H_

#include <string>
#include <string_view>
#include <vector>

#include "run/shell.h"

namespace kestron {

class RecordingShell : public Shell {
 public:
  RecordingShell(std::vector<std::string>& log, std::string workDirParameter)
      : log_(log), parameter_(std::move(workDirParameter)) {}

  std::string WorkDirParameter() override { return parameter_; }
  void MinimizeStatusWindow() override { log_.push_back("window minimize"); }
  void ShowStatus(const StatusLines& status) override {
    statuses.push_back(status);
  }
  void ShowFatalText(int x, int y, std::string_view text) override {
    log_.push_back("window text " + std::to_string(x) + "," +
                   std::to_string(y) + " " + std::string(text));
  }
  void ShowFatalReason(std::string_view reason) override {
    log_.push_back("window reason " + std::string(reason));
  }
  void DestroyStatusWindow() override { log_.push_back("window destroy"); }

  std::vector<StatusLines> statuses;

 private:
  std::vector<std::string>& log_;
  std::string parameter_;
};

}  // namespace kestron

#endif  // KESTRON_TESTS_RECORDING_SHELL_H_
