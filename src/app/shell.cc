/*
 * Picks the work directory from the command line, with the platform naming the flag characters,
 * and shows fatal texts.
 */
#include "app/shell.h"

#include <cstdlib>

namespace kestron {

std::string Shell::GetWorkDirParameter() const {
  std::string_view flags = platform_.FlagCharacters();
  for (const std::string& parameter : parameters_) {
    if (parameter.empty()) continue;
    if (flags.find(parameter[0]) != std::string_view::npos) continue;
    return parameter;
  }
  return std::string();
}

int Shell::ShowFatalText(int x, int y, std::string_view text, int status) {
  // The pause stands before the destroy, or the text would vanish unread.
  platform_.DrawStatusText(x, y, text);
  platform_.Pause(kFatalTextPauseMs);
  platform_.DestroyStatusWindow();
  return status;
}

void EndProgram(int status) { std::exit(status); }

}  // namespace kestron
