// A platform that hands every call on to another one. A platform that
// changes only a few calls (refuses writes, records calls, makes faults)
// derives from it and overrides only those.
#ifndef KESTRON_PLATFORM_PLATFORM_WRAPPER_H_
#define KESTRON_PLATFORM_PLATFORM_WRAPPER_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace kestron {

// Handing on works in one direction: a call the target makes on itself goes to the target's own
// methods, not to overrides in a class derived from this one.
class PlatformWrapper : public Platform {
 public:
  // Hands every call on to `target`, which must outlive the wrapper.
  explicit PlatformWrapper(Platform& target) : target_(target) {}
  // Hands every call on to `target`, which the wrapper keeps.
  explicit PlatformWrapper(std::unique_ptr<Platform> target)
      : owned_(std::move(target)), target_(*owned_) {}

  // The platform the calls go to.
  Platform& target() const { return target_; }

  // The File comes straight from the target, so its reads, writes and Close bypass the wrapper. A
  // derived class that changes those must return a File of its own.
  std::unique_ptr<File> OpenFile(const std::string& name,
                                 OpenMode mode) override {
    return target_.OpenFile(name, mode);
  }
  bool RemoveFile(const std::string& name) override {
    return target_.RemoveFile(name);
  }
  std::optional<FileIdentity> IdentifyFile(const std::string& name) override {
    return target_.IdentifyFile(name);
  }
  std::optional<EntryStatus> StatEntry(const std::string& name) override {
    return target_.StatEntry(name);
  }
  bool RenameFile(const std::string& from, const std::string& to) override {
    return target_.RenameFile(from, to);
  }
  // Goes to the target separately from RenameFile, so a derived class that refuses or records
  // moves has to override both. The target itself calls `notice`.
  bool RenameFileNoting(const std::string& from, const std::string& to,
                        const CopyNotice& notice) override {
    return target_.RenameFileNoting(from, to, notice);
  }
  bool CopyToNewFile(const std::string& from, const std::string& to) override {
    return target_.CopyToNewFile(from, to);
  }
  std::optional<FileStatus> StatFile(const std::string& name) override {
    return target_.StatFile(name);
  }
  std::optional<std::vector<std::string>> ListDirectory(
      const std::string& name) override {
    return target_.ListDirectory(name);
  }
  std::optional<FileIdentity> DirectoryStamp(const std::string& name) override {
    return target_.DirectoryStamp(name);
  }
  bool MakeDirectory(const std::string& name) override {
    return target_.MakeDirectory(name);
  }
  bool CanCreateIn(const std::string& dir) override {
    return target_.CanCreateIn(dir);
  }
  bool AcceptsPath(const std::string& name) override {
    return target_.AcceptsPath(name);
  }
  std::string DisplayName(const std::string& name) override {
    return target_.DisplayName(name);
  }
  LockAttempt LockFile(const std::string& name, LockWait wait) override {
    return target_.LockFile(name, wait);
  }
  // Tells only of the target's failures. A derived class that makes a call fail by itself must
  // override this too, or the text belongs to some other failure.
  std::string LastErrorText() override { return target_.LastErrorText(); }
  void Pause(int milliseconds) override { target_.Pause(milliseconds); }
  void RequestStop() override { target_.RequestStop(); }
  bool StopRequested() override { return target_.StopRequested(); }
  LocalDateTime LocalTime() override { return target_.LocalTime(); }
  // Runs the target's WriteLog, whose file calls and standard error copy are the target's. A
  // derived class that calls Platform::WriteLog instead gets its own OpenFile, RemoveFile and
  // RenameFile, but no standard error copy unless it overrides WriteStandardError.
  void WriteLog(const std::string& name, const std::string& oldName,
                std::string_view text) override {
    target_.WriteLog(name, oldName, text);
  }
  BatchResult RunCheckBatch(const std::string& batch, const std::string& upload,
                            const std::string& nodeDir,
                            int timeoutMilliseconds) override {
    return target_.RunCheckBatch(batch, upload, nodeDir, timeoutMilliseconds);
  }
  // Describes the target's RunCheckBatch; an override that hands batches on differently needs a
  // matching limit here.
  std::optional<size_t> CheckBatchLineLimit() override {
    return target_.CheckBatchLineLimit();
  }
  std::optional<std::string> ReadEnvironment(const std::string& name) override {
    return target_.ReadEnvironment(name);
  }
  bool SetEnvironment(const std::string& name,
                      const std::string& value) override {
    return target_.SetEnvironment(name, value);
  }
  bool RunsAsSuperuser() override { return target_.RunsAsSuperuser(); }

 private:
  // Null when the caller keeps the target. Must stay declared before target_: members are
  // initialised in declaration order, and the owning constructor binds target_ to *owned_, so it
  // also needs a pointer that is not null.
  std::unique_ptr<Platform> owned_;
  Platform& target_;
};

}  // namespace kestron

#endif  // KESTRON_PLATFORM_PLATFORM_WRAPPER_H_
