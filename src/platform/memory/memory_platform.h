// A platform whose files live in memory: names match whatever their letter
// case, time is virtual, nothing touches the disk, no batch runs. The
// doctor's preview builds entries on it; the fuzz targets read on it.
//
// Directories are the roots (a drive's, and "\", which here is also the
// current directory), those made with PutDirectory or MakeDirectory, and those
// a file was put under with Put. A file is made only in a directory that exists, as on
// a disk. An open file shares its bytes with the platform: a file deleted or
// renamed while open stays whole for whoever has it open.
#ifndef KESTRON_PLATFORM_MEMORY_MEMORY_PLATFORM_H_
#define KESTRON_PLATFORM_MEMORY_MEMORY_PLATFORM_H_

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "platform/memory/memory_file.h"
#include "platform/platform.h"

namespace kestron {

class MemoryPlatform : public Platform {
 public:
  // The form in which names are compared: lower case, backslashes, no
  // trailing backslash.
  static std::string Key(std::string name) {
    for (char& c : name) {
      c = AsciiLower(c);
      if (c == '/') c = '\\';
    }
    while (!name.empty() && name.back() == '\\') name.pop_back();
    return name;
  }

  // Makes (or fills) the file `name` with `content`, and the directories on
  // its way.
  void Put(const std::string& name, std::string content) {
    MakeParents(Key(name), name);
    Entry& entry = files_[Key(name)];
    if (!entry.content) entry = {name, std::make_shared<std::string>(), ++made_};
    *entry.content = std::move(content);
  }

  // Makes the directory `name` and those on its way.
  void PutDirectory(const std::string& name) {
    std::string key = Key(name);
    MakeParents(key, name);
    if (!IsRoot(key) && directories_.emplace(key, Spelling(name)).second) ++changes_;
  }

  // Deletes the empty directory `name` (not a root): whether it went.
  bool RemoveDirectory(const std::string& name) {
    std::optional<std::vector<std::string>> entries = ListDirectory(name);
    if (!entries || !entries->empty() || !directories_.erase(Key(name))) return false;
    ++changes_;
    return true;
  }

  // The bytes of the file `name`, or null when there is none.
  std::string* Find(const std::string& name) {
    auto it = files_.find(Key(name));
    return it == files_.end() ? nullptr : it->second.content.get();
  }

  std::unique_ptr<File> OpenFile(const std::string& name,
                                 OpenMode mode) override {
    if (name.empty() || EndsWithSeparator(name)) {
      return Failed("No such file or directory");
    }
    std::string key = Key(name);
    auto it = files_.find(key);
    bool reading = mode == OpenMode::kRead || mode == OpenMode::kReadRegular;
    if (it == files_.end()) {
      if (IsDirectory(key)) return Failed("Is a directory");
      if (reading || !IsDirectory(Parent(key))) {
        return Failed("No such file or directory");
      }
      it = files_.emplace(key, Entry{Spelling(name),
                                     std::make_shared<std::string>(), ++made_})
               .first;
    } else if (mode == OpenMode::kWrite) {
      it->second.content->clear();
    }
    MemoryFile::Access access;
    access.read = mode != OpenMode::kWrite;
    access.write = !reading;
    access.append = mode == OpenMode::kAppend;
    auto file = std::make_unique<MemoryFile>(it->second.content, access);
    file->SetIdentity(IdentityOf(it->second));
    return file;
  }
  bool RemoveFile(const std::string& name) override {
    bool removed = files_.erase(Key(name)) > 0;
    changes_ += removed;
    return removed;
  }
  std::optional<FileIdentity> IdentifyFile(const std::string& name) override {
    auto it = files_.find(Key(name));
    if (it == files_.end() || EndsWithSeparator(name)) return std::nullopt;
    return IdentityOf(it->second);
  }
  // One store: a move never copies, so nothing is told.
  bool RenameFileNoting(const std::string& from, const std::string& to,
                        const CopyNotice&) override {
    return RenameFile(from, to);
  }
  // Names here are files or directories: nothing else, and no links.
  std::optional<EntryStatus> StatEntry(const std::string& name) override {
    std::optional<FileStatus> status = StatFile(name);
    if (!status) return std::nullopt;
    EntryStatus entry{status->kind, {}};
    if (status->kind == FileKind::kFile) entry.identity = *IdentifyFile(name);
    return entry;
  }
  bool RenameFile(const std::string& from, const std::string& to) override {
    std::string target = Key(to);
    auto it = files_.find(Key(from));
    if (it == files_.end() || !IsDirectory(Parent(target))) {
      Failed("No such file or directory");
      return false;
    }
    if (files_.count(target) || IsDirectory(target)) {
      Failed("File exists");
      return false;
    }
    Entry moved{Spelling(to), std::move(it->second.content), it->second.number};
    files_.erase(it);
    files_.emplace(target, std::move(moved));
    ++changes_;
    return true;
  }
  bool CopyToNewFile(const std::string& from, const std::string& to) override {
    std::string target = Key(to);
    auto it = files_.find(Key(from));
    if (it == files_.end() || EndsWithSeparator(from) ||
        !IsDirectory(Parent(target))) {
      Failed("No such file or directory");
      return false;
    }
    if (files_.count(target) || IsDirectory(target) || EndsWithSeparator(to)) {
      Failed("File exists");
      return false;
    }
    Entry copy{Spelling(to), std::make_shared<std::string>(*it->second.content),
               ++made_};
    files_.emplace(target, std::move(copy));
    return true;
  }
  std::optional<FileStatus> StatFile(const std::string& name) override {
    if (name.empty()) return std::nullopt;
    std::string key = Key(name);
    if (IsDirectory(key)) return FileStatus{FileKind::kDirectory, 0};
    auto it = files_.find(key);
    if (it == files_.end() || EndsWithSeparator(name)) return std::nullopt;
    return FileStatus{FileKind::kFile,
                      static_cast<int64_t>(it->second.content->size())};
  }
  std::optional<std::vector<std::string>> ListDirectory(
      const std::string& name) override {
    std::string key = Key(name);
    if (name.empty() || !IsDirectory(key)) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& [file, entry] : files_) {
      if (Parent(file) == key) names.push_back(LastPart(entry.name));
    }
    for (const auto& [dir, spelling] : directories_) {
      if (Parent(dir) == key) names.push_back(LastPart(spelling));
    }
    return names;
  }
  // Any change of entries anywhere gives every directory another stamp; a
  // directory changes no later than it is made, so none waits to settle.
  std::optional<FileIdentity> DirectoryStamp(const std::string& name) override {
    if (name.empty() || !IsDirectory(Key(name))) return std::nullopt;
    return FileIdentity{0, 0, 0, static_cast<int64_t>(made_ + changes_)};
  }
  bool MakeDirectory(const std::string& name) override {
    std::string key = Key(name);
    if (IsDirectory(key)) return true;
    if (name.empty() || files_.count(key)) {
      Failed("File exists");
      return false;
    }
    if (!IsDirectory(Parent(key))) {
      Failed("No such file or directory");
      return false;
    }
    directories_.emplace(key, Spelling(name));
    ++changes_;
    return true;
  }
  // Files can be made in every directory there is.
  bool CanCreateIn(const std::string& dir) override {
    std::optional<FileStatus> status = StatFile(dir);
    return status && status->kind == FileKind::kDirectory;
  }
  // "." and ".." are plain parts of a name here.
  bool AcceptsPath(const std::string&) override { return true; }
  std::string DisplayName(const std::string& name) override { return name; }
  // Held while its object lives; the platform must outlive it.
  LockAttempt LockFile(const std::string& name, LockWait) override {
    std::string key = Key(name);
    if (locked_.count(key)) {
      Failed("Locked by another");
      return {nullptr, true};
    }
    if (!files_.count(key) && !OpenFile(name, OpenMode::kAppend)) return {};
    locked_.insert(key);
    return {std::make_unique<Lock>(locked_, key), false};
  }
  std::string LastErrorText() override { return error_; }
  // A pause after a stop takes no time.
  void Pause(int milliseconds) override {
    if (!stopped_) now += milliseconds;
  }
  void RequestStop() override { stopped_ = true; }
  bool StopRequested() override { return stopped_; }
  LocalDateTime LocalTime() override { return {23, 59, 58, 2026, 12, 31}; }
  // Counts the batch, which exits at once with status 0.
  BatchResult RunCheckBatch(const std::string&, const std::string&,
                            const std::string&, int) override {
    ++batches;
    BatchResult result;
    result.end = BatchResult::End::kExited;
    result.status = 0;
    return result;
  }
  // The batch, which never runs, has no bound on its line.
  std::optional<size_t> CheckBatchLineLimit() override { return std::nullopt; }
  // Only what SetEnvironment set: the host's environment is not seen.
  std::optional<std::string> ReadEnvironment(const std::string& name) override {
    auto it = environment_.find(name);
    if (it == environment_.end()) return std::nullopt;
    return it->second;
  }
  bool SetEnvironment(const std::string& name,
                      const std::string& value) override {
    environment_[name] = value;
    return true;
  }
  bool RunsAsSuperuser() override { return false; }

  int64_t now = 0;
  int batches = 0;

 private:
  struct Entry {
    std::string name;  // as it was made
    std::shared_ptr<std::string> content;
    uint64_t number = 0;  // which file made here it is, counted from 1
  };

  class Lock : public HeldLock {
   public:
    Lock(std::set<std::string>& locked, std::string key)
        : locked_(locked), key_(std::move(key)) {}
    ~Lock() override { locked_.erase(key_); }

   private:
    std::set<std::string>& locked_;
    std::string key_;
  };

  // Notes `reason` as the last failure's; gives no file.
  std::nullptr_t Failed(const char* reason) {
    error_ = reason;
    return nullptr;
  }

  static FileIdentity IdentityOf(const Entry& entry) {
    return FileIdentity{0, entry.number,
                        static_cast<int64_t>(entry.content->size()), 0};
  }

  // Whether `name` ends with a backslash (or a slash): it names a directory.
  static bool EndsWithSeparator(const std::string& name) {
    return !name.empty() && (name.back() == '\\' || name.back() == '/');
  }
  // `name` without trailing backslashes, as spelled.
  static std::string Spelling(std::string name) {
    while (EndsWithSeparator(name)) name.pop_back();
    return name;
  }
  // The directory part of a key or name ("" for none).
  static std::string Parent(const std::string& key) {
    size_t slash = key.find_last_of("\\/");
    return slash == std::string::npos ? "" : key.substr(0, slash);
  }
  static std::string LastPart(const std::string& name) {
    return name.substr(name.find_last_of("\\/") + 1);
  }
  // The current directory (""), the root ("" after a backslash) or a drive.
  static bool IsRoot(const std::string& key) {
    return key.empty() || (key.size() == 2 && key[1] == ':');
  }
  bool IsDirectory(const std::string& key) const {
    return IsRoot(key) || directories_.count(key) > 0;
  }
  void MakeParents(const std::string& key, const std::string& name) {
    std::string parent = Parent(key);
    if (IsRoot(parent) || directories_.count(parent)) return;
    PutDirectory(Parent(Spelling(name)));
  }

  std::map<std::string, Entry> files_;
  uint64_t made_ = 0;  // files made so far
  uint64_t changes_ = 0;  // entries deleted or renamed, directories made
  std::map<std::string, std::string> directories_;  // key -> as made
  std::string error_;  // the reason of the last failed open, move or copy
  std::set<std::string> locked_;  // the keys of the files locked
  std::map<std::string, std::string> environment_;
  bool stopped_ = false;
};

}  // namespace kestron

#endif  // KESTRON_PLATFORM_MEMORY_MEMORY_PLATFORM_H_
