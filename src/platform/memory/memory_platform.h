// A platform whose files live in memory: names match whatever their letter
// case, time is virtual, nothing touches the disk, no batch runs. The
// doctor's preview builds entries on it; the fuzz targets read on it. An
// open file shares its bytes with the platform: a file deleted or renamed
// while open stays whole for whoever has it open.
#ifndef KESTRON_PLATFORM_MEMORY_MEMORY_PLATFORM_H_
#define KESTRON_PLATFORM_MEMORY_MEMORY_PLATFORM_H_

#include <map>
#include <memory>
#include <string>

#include "platform/memory/memory_file.h"
#include "platform/platform.h"

namespace kestron {

class MemoryPlatform : public Platform {
 public:
  static std::string Key(std::string name) {
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c == '/') c = '\\';
    }
    return name;
  }
  void Put(const std::string& name, std::string content) {
    std::shared_ptr<std::string>& file = files_[Key(name)];
    if (!file) file = std::make_shared<std::string>();
    *file = std::move(content);
  }
  std::string* Find(const std::string& name) {
    auto it = files_.find(Key(name));
    return it == files_.end() ? nullptr : it->second.get();
  }

  std::unique_ptr<File> OpenFile(const std::string& name,
                                 OpenMode mode) override {
    std::string key = Key(name);
    auto it = files_.find(key);
    bool reading = mode == OpenMode::kRead || mode == OpenMode::kReadRegular;
    if (it == files_.end()) {
      if (reading) return nullptr;
      it = files_.emplace(key, std::make_shared<std::string>()).first;
    } else if (mode == OpenMode::kWrite) {
      it->second->clear();
    }
    MemoryFile::Access access;
    access.read = mode != OpenMode::kWrite;
    access.write = !reading;
    access.append = mode == OpenMode::kAppend;
    return std::make_unique<MemoryFile>(it->second, access);
  }
  bool RemoveFile(const std::string& name) override {
    return files_.erase(Key(name)) > 0;
  }
  bool RenameFile(const std::string& from, const std::string& to) override {
    auto it = files_.find(Key(from));
    if (it == files_.end() || files_.count(Key(to))) return false;
    std::shared_ptr<std::string> content = std::move(it->second);
    files_.erase(it);
    files_.emplace(Key(to), std::move(content));
    return true;
  }
  void Pause(int milliseconds) override { now += milliseconds; }
  TimeOfDay LocalTime() override { return {23, 59, 58}; }
  int RunCheckBatch(const std::string&, const std::string&, const std::string&,
                    int) override {
    ++batches;
    return 0;
  }
  std::optional<std::string> ReadEnvironment(const std::string&) override {
    return std::nullopt;
  }
  std::string_view FlagCharacters() const override { return "-"; }
  void ShowStatusWindow(std::string_view) override {}
  void MinimizeStatusWindow() override {}
  void DrawStatusText(int, int, std::string_view) override {}
  void DestroyStatusWindow() override {}

  int64_t now = 0;
  int batches = 0;

 private:
  std::map<std::string, std::shared_ptr<std::string>> files_;
};

}  // namespace kestron

#endif  // KESTRON_PLATFORM_MEMORY_MEMORY_PLATFORM_H_
