// What the run cycle tells the status window: it keeps the status lines
// and hands them to the shell each time one changes.
#ifndef KESTRON_RUN_STATUS_REPORT_H_
#define KESTRON_RUN_STATUS_REPORT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "run/shell.h"

namespace kestron {

// How many of the log's last lines the status window shows.
inline constexpr size_t kStatusLogLines = 6;

class StatusReport {
 public:
  // Reports to `shell`, which must outlive it.
  explicit StatusReport(Shell& shell) : shell_(shell) {}
  StatusReport(const StatusReport&) = delete;
  StatusReport& operator=(const StatusReport&) = delete;

  // Each sets its field (an empty text clears it) and shows the status.
  void SetWorkDir(std::string text);
  void SetNodes(std::string text);
  void SetJob(std::string text);
  void SetUpload(std::string text);

  // Adds `line` after the log lines shown, dropping the oldest beyond
  // kStatusLogLines, and shows the status.
  void AddLogLine(std::string_view line);

  const StatusLines& lines() const { return lines_; }

 private:
  void Set(std::string& field, std::string text);

  Shell& shell_;
  StatusLines lines_;
};

}  // namespace kestron

#endif  // KESTRON_RUN_STATUS_REPORT_H_
