/*
 * Answers the console program's command line and writes fatal texts to standard error.
 */
#include "app/console/console_shell.h"

#include <cstdio>

#include "common/about.h"

namespace kestron {

bool ConsoleShell::AnswerHelpOrVersion() const {
  return kestron::AnswerHelpOrVersion(parameters_, "kestron",
                                      "usage: kestron WORKDIR");
}

std::string ConsoleShell::WorkDirParameter() {
  for (const std::string& parameter : parameters_) {
    if (!parameter.empty() && parameter[0] != '-') return parameter;
  }
  return std::string();
}

void ConsoleShell::ShowFatalText(int, int, std::string_view text) {
  // The view need not end in a null character, so its length bounds what is printed.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

}  // namespace kestron
