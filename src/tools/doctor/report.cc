/*
 * Prints each finding to standard output at once and keeps only the problem count and one
 * unscanned reason, from which the closing lines and the status come.
 */
#include "tools/doctor/report.h"

#include <cstdio>

namespace kestron::doctor {

void Report::Problem(const std::string& text) {
  ++problems_;
  std::printf("  PROBLEM: %s\n", text.c_str());
}

void Report::Note(const std::string& text) {
  std::printf("  note: %s\n", text.c_str());
}

void Report::ListedUnscanned(const std::string& why) {
  // An empty reason counts as none, so a later one can still be kept.
  if (unscanned_.empty()) unscanned_ = why;
}

int Report::Status() const { return problems_ == 0 ? kHealthy : kProblems; }

int Report::Finish() const {
  std::printf("\n");
  if (!unscanned_.empty()) {
    std::printf("note: uploads will be listed unscanned: %s\n",
                unscanned_.c_str());
  }
  std::printf("%zu problem%s found.\n", problems_, problems_ == 1 ? "" : "s");
  return Status();
}

}  // namespace kestron::doctor
