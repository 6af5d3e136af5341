// A tools' host over a MemoryPlatform, Windows in form: paths with
// backslashes on the memory platform's drives, a current directory of its
// own, a clock that moves only when told, and processes that are only
// recorded: a detached one has ended once the test says so, a bounded run
// gives what the test set for its program. For tests of code on the tools'
// host, and for the contract its implementations share.
#ifndef KESTRON_PLATFORM_MEMORY_MEMORY_TOOL_HOST_H_
#define KESTRON_PLATFORM_MEMORY_MEMORY_TOOL_HOST_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory/memory_platform.h"
#include "platform/tool_host.h"

namespace kestron {

class MemoryToolHost : public ToolHost {
 public:
  // A program started detached: its path and arguments, and whether it has
  // ended.
  struct Started {
    std::string program;
    std::vector<std::string> arguments;
    bool ended = false;
  };

  // The host's files are `memory`'s, which must outlive it. It is this
  // program at `self`.
  explicit MemoryToolHost(MemoryPlatform& memory,
                          std::string self = "C:\\KESTRON\\kestron-submit.exe")
      : memory_(memory), self_(std::move(self)) {}

  // --- What the test sets and reads ---------------------------------------

  // `path` (there or not) has the short name `shortName`.
  void SetShortName(const std::string& path, const std::string& shortName) {
    short_names_[MemoryPlatform::Key(path)] = shortName;
  }
  // A bounded run of `program` gives `run`.
  void SetRun(const std::string& program, BoundedRun run) {
    runs_[MemoryPlatform::Key(program)] = std::move(run);
  }
  // Moves the clock on.
  void Advance(int64_t milliseconds) { now_ += milliseconds; }
  // Every program started detached, in order; set `ended` to end one.
  std::vector<Started>& started() { return *started_; }
  // What was written to standard output.
  const std::string& output() const { return output_; }
  bool stopRequestsCaught() const { return stops_caught_; }

  // --- ToolHost --------------------------------------------------------------

  char Separator() override { return '\\'; }

  std::string WholePath(const std::string& path, bool) override {
    std::string whole = path;
    for (char& c : whole) {
      if (c == '/') c = '\\';
    }
    bool drive = whole.size() >= 2 && whole[1] == ':';
    if (!drive) {
      whole = whole.rfind('\\', 0) == 0 ? current_.substr(0, 2) + whole
                                        : current_ + "\\" + whole;
    }
    std::vector<std::string> parts;
    size_t from = 3;
    while (from <= whole.size()) {
      size_t to = std::min(whole.find('\\', from), whole.size());
      std::string part = whole.substr(from, to - from);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      from = to + 1;
    }
    std::string out = whole.substr(0, 2) + "\\";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "\\" : "") + parts[i];
    return out;
  }

  std::optional<std::string> ShortPath(const std::string& path) override {
    auto it = short_names_.find(MemoryPlatform::Key(path));
    if (it == short_names_.end() || !memory_.StatFile(path)) return std::nullopt;
    return it->second;
  }

  std::string ThisProgram() override { return self_; }

  std::string ProgramBeside(const std::string& name) override {
    std::string beside = self_.substr(0, self_.rfind('\\') + 1) + name + ".exe";
    std::optional<FileStatus> status = memory_.StatFile(beside);
    return status && status->kind == FileKind::kFile ? beside : name + ".exe";
  }

  std::optional<std::string> FindOnPath(const std::string& name,
                                        const std::string& path) override {
    for (size_t at = 0; at <= path.size();) {
      size_t end = std::min(path.find(';', at), path.size());
      std::string dir = path.substr(at, end - at);
      if (dir.empty()) dir = current_;
      for (const char* extension : {"", ".COM", ".EXE", ".BAT", ".CMD"}) {
        std::string candidate = dir + "\\" + name + extension;
        std::optional<FileStatus> status = memory_.StatFile(candidate);
        if (status && status->kind == FileKind::kFile) return candidate;
      }
      at = end + 1;
    }
    return std::nullopt;
  }

  bool ShellRunsBatches() override { return false; }

  std::string TemporaryDirectory() override { return "C:\\TEMP"; }

  std::optional<std::string> MakePrivateDirectory(
      const std::string& base, const std::string& prefix) override {
    for (;;) {
      std::string candidate =
          WholePath(base + "\\" + prefix + "-" + std::to_string(++made_), true);
      if (memory_.StatFile(candidate)) continue;
      if (!memory_.MakeDirectory(candidate)) return std::nullopt;
      return candidate;
    }
  }

  bool RemoveTree(const std::string& path) override {
    std::optional<FileStatus> status = memory_.StatFile(path);
    if (!status) return true;
    if (status->kind != FileKind::kDirectory) return memory_.RemoveFile(path);
    bool whole = true;
    for (const std::string& name :
         memory_.ListDirectory(path).value_or(std::vector<std::string>())) {
      whole = RemoveTree(path + "\\" + name) && whole;
    }
    return memory_.RemoveDirectory(path) && whole;
  }

  bool ChangeDirectory(const std::string& path) override {
    std::optional<FileStatus> status = memory_.StatFile(path);
    if (!status || status->kind != FileKind::kDirectory) return false;
    current_ = WholePath(path, true);
    return true;
  }

  std::string CurrentDirectory() override { return current_; }

  long ProcessNumber() override { return 1; }

  int64_t SteadyMilliseconds() override { return now_; }

  void CatchStopRequests() override { stops_caught_ = true; }

  std::unique_ptr<DetachedProcess> StartDetached(
      const std::string& program,
      const std::vector<std::string>& arguments) override {
    started_->push_back({program, arguments, false});
    return std::make_unique<Process>(started_, started_->size() - 1);
  }

  BoundedRun RunBounded(const std::string& program,
                        const std::vector<std::string>&, int) override {
    auto it = runs_.find(MemoryPlatform::Key(program));
    return it == runs_.end() ? BoundedRun{} : it->second;
  }

  void WriteOutputBytes(std::string_view bytes) override { output_ += bytes; }

 private:
  class Process : public DetachedProcess {
   public:
    Process(std::shared_ptr<std::vector<Started>> all, size_t index)
        : all_(std::move(all)), index_(index) {}
    bool Ended() override { return (*all_)[index_].ended; }

   private:
    std::shared_ptr<std::vector<Started>> all_;
    size_t index_;
  };

  MemoryPlatform& memory_;
  std::string self_;
  std::string current_ = "C:\\";
  std::map<std::string, std::string> short_names_;
  std::map<std::string, BoundedRun> runs_;
  std::shared_ptr<std::vector<Started>> started_ =
      std::make_shared<std::vector<Started>>();
  std::string output_;
  int64_t now_ = 0;
  int made_ = 0;
  bool stops_caught_ = false;
};

}  // namespace kestron

#endif  // KESTRON_PLATFORM_MEMORY_MEMORY_TOOL_HOST_H_
