// The checker's log: one line an event in the work directory's kestron.log,
// so that the sysop can always tell what became of each upload.
#ifndef KESTRON_BOARD_LOG_H_
#define KESTRON_BOARD_LOG_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "board/work_dir.h"
#include "platform/platform.h"

namespace kestron {

// The checker's log "kestron.log", and "kestron.log.1", which holds the
// lines before the log last started anew.
std::optional<std::string> LogFile(const WorkDir& workDir);
std::optional<std::string> OldLogFile(const WorkDir& workDir);

// `text` as a log line holds it safely for a terminal, a journal and a
// viewer that reads it as UTF-8: a tab stays, and every other byte below
// 0x20, DEL, each byte that is not part of valid UTF-8 and each byte of
// the code points U+0080 to U+009F (which terminals take as controls) is
// written as \xNN (lower-case hex). Every other byte is kept.
std::string LogSafeText(std::string_view text);

class Log {
 public:
  // Logs to the work directory's log through `platform`, which must outlive
  // it. A work directory whose log name would be too long gets no log.
  Log(Platform& platform, const WorkDir& workDir);

  // An event of the run as a whole. Every line goes out as LogSafeText
  // makes it, whatever names, paths or output it holds.
  void Write(std::string_view text);

  // An event that concerns node `node`: "node <node> <text>".
  void Node(int32_t node, std::string_view text);

  // An event that concerns the upload `fileName` (the name the listing
  // shows) of node `node`: "node <node> <fileName> <text>".
  void Upload(int32_t node, std::string_view fileName, std::string_view text);

  // Hands every line from now on, as the log holds it (without its date
  // and time), to `echo` too, also where the log itself cannot be written.
  // An empty `echo` ends that.
  void EchoTo(std::function<void(std::string_view line)> echo) {
    echo_ = std::move(echo);
  }

 private:
  Platform& platform_;
  std::optional<std::string> name_;
  std::optional<std::string> oldName_;
  std::function<void(std::string_view)> echo_;
};

}  // namespace kestron

#endif  // KESTRON_BOARD_LOG_H_
