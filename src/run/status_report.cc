/*
 * Holds the current status lines and passes the whole set to the shell after each change.
 */
#include "run/status_report.h"

namespace kestron {

void StatusReport::SetWorkDir(std::string text) {
  Set(lines_.workDir, std::move(text));
}

void StatusReport::SetNodes(std::string text) {
  Set(lines_.nodes, std::move(text));
}

void StatusReport::SetJob(std::string text) { Set(lines_.job, std::move(text)); }

void StatusReport::SetUpload(std::string text) {
  Set(lines_.upload, std::move(text));
}

void StatusReport::AddLogLine(std::string_view line) {
  std::vector<std::string>& shown = lines_.logLines;
  if (shown.size() == kStatusLogLines) shown.erase(shown.begin());
  shown.emplace_back(line);
  shell_.ShowStatus(lines_);
}

void StatusReport::Set(std::string& field, std::string text) {
  // Setting an equal text again makes no call to the shell.
  if (field == text) return;
  field = std::move(text);
  shell_.ShowStatus(lines_);
}

}  // namespace kestron
