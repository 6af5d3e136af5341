#include "app/console/console_shell.h"

#include <cstdio>

namespace kestron {

std::string ConsoleShell::WorkDirParameter() {
  for (const std::string& parameter : parameters_) {
    if (!parameter.empty() && parameter[0] != '-') return parameter;
  }
  return std::string();
}

void ConsoleShell::ShowFatalText(int, int, std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

}  // namespace kestron
