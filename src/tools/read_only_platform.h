// A platform seen by a tool that only looks: files can be opened to be
// read, looked at, listed and asked for their lock; nothing is written,
// moved, copied or deleted, no batch runs, and pauses take no time.
#ifndef KESTRON_TOOLS_READ_ONLY_PLATFORM_H_
#define KESTRON_TOOLS_READ_ONLY_PLATFORM_H_

#include "platform/platform_wrapper.h"

namespace kestron {

class ReadOnlyPlatform : public PlatformWrapper {
 public:
  // Reads through `target`, which must outlive it.
  explicit ReadOnlyPlatform(Platform& target) : PlatformWrapper(target) {}

  std::unique_ptr<File> OpenFile(const std::string& name,
                                 OpenMode mode) override {
    if (mode != OpenMode::kRead && mode != OpenMode::kReadRegular) return nullptr;
    return PlatformWrapper::OpenFile(name, mode);
  }
  bool RemoveFile(const std::string&) override { return false; }
  bool RenameFile(const std::string&, const std::string&) override { return false; }
  bool RenameFileNoting(const std::string&, const std::string&,
                        const CopyNotice&) override {
    return false;
  }
  bool CopyToNewFile(const std::string&, const std::string&) override {
    return false;
  }
  // A directory that is there already counts as made; none is made.
  bool MakeDirectory(const std::string& name) override {
    std::optional<FileStatus> status = StatFile(name);
    return status && status->kind == FileKind::kDirectory;
  }
  // A lock is asked of a file that is there only: none is made.
  LockAttempt LockFile(const std::string& name, LockWait wait) override {
    if (!StatFile(name)) return {};
    return PlatformWrapper::LockFile(name, wait);
  }
  void Pause(int) override {}
  void WriteLog(const std::string&, const std::string&,
                std::string_view) override {}
  BatchResult RunCheckBatch(const std::string&, const std::string&,
                            const std::string&, int) override {
    BatchResult refused;
    refused.reason = "nothing runs here";
    return refused;
  }
};

}  // namespace kestron

#endif  // KESTRON_TOOLS_READ_ONLY_PLATFORM_H_
