/*
 * Builds log lines in layers, from Upload through Node to Write, which hands the finished text to
 * the platform.
 */
#include "common/log.h"

namespace kestron {

Log::Log(Platform& platform, const WorkDir& workDir)
    : platform_(platform),
      name_(workDir.LogFile()),
      oldName_(workDir.OldLogFile()) {}

void Log::Write(std::string_view text) {
  if (name_ && oldName_) platform_.WriteLog(*name_, *oldName_, text);
}

void Log::Node(int32_t node, std::string_view text) {
  std::string line = "node " + std::to_string(node) + " ";
  line.append(text);
  Write(line);
}

// Node 3, file "A.ZIP" and text "ok" give the line "node 3 A.ZIP ok".
void Log::Upload(int32_t node, std::string_view fileName,
                 std::string_view text) {
  std::string line(fileName);
  line += ' ';
  line.append(text);
  Node(node, line);
}

}  // namespace kestron
