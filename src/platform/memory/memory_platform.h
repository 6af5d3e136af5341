// A platform whose files live in memory: names match whatever their letter
// case, time is virtual, nothing touches the disk, no batch runs. The
// doctor's preview builds entries on it; the fuzz targets read on it.
#ifndef KESTRON_PLATFORM_MEMORY_MEMORY_PLATFORM_H_
#define KESTRON_PLATFORM_MEMORY_MEMORY_PLATFORM_H_

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "common/ascii.h"
#include "platform/platform.h"

namespace kestron {

class MemoryPlatform : public Platform {
 public:
  static std::string Key(std::string name) {
    for (char& c : name) {
      c = AsciiLower(c);
      if (c == '/') c = '\\';
    }
    return name;
  }
  void Put(const std::string& name, std::string content) {
    files[Key(name)] = std::move(content);
  }
  std::string* Find(const std::string& name) {
    auto it = files.find(Key(name));
    return it == files.end() ? nullptr : &it->second;
  }

  std::unique_ptr<File> OpenFile(const std::string& name,
                                 OpenMode mode) override {
    std::string key = Key(name);
    auto it = files.find(key);
    if (mode == OpenMode::kRead || mode == OpenMode::kReadRegular) {
      if (it == files.end()) return nullptr;
    } else if (it == files.end() || mode == OpenMode::kWrite) {
      files[key].clear();
    }
    return std::make_unique<MemoryFile>(files[key]);
  }
  bool RemoveFile(const std::string& name) override {
    return files.erase(Key(name)) > 0;
  }
  bool RenameFile(const std::string& from, const std::string& to) override {
    auto it = files.find(Key(from));
    if (it == files.end() || files.count(Key(to))) return false;
    std::string content = std::move(it->second);
    files.erase(it);
    files[Key(to)] = std::move(content);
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

  std::map<std::string, std::string> files;
  int64_t now = 0;
  int batches = 0;

 private:
  class MemoryFile : public File {
   public:
    explicit MemoryFile(std::string& content) : content_(content) {}
    int64_t Read(char* buffer, size_t size) override {
      if (pos_ >= content_.size()) return 0;
      size_t n = std::min(size, content_.size() - pos_);
      std::memcpy(buffer, content_.data() + pos_, n);
      pos_ += n;
      return static_cast<int64_t>(n);
    }
    bool Write(const char* data, size_t size) override {
      content_.append(data, size);
      return true;
    }
    bool Seek(int64_t offset) override {
      if (offset < 0) return false;
      pos_ = static_cast<size_t>(offset);
      return true;
    }
    int64_t Length() override { return static_cast<int64_t>(content_.size()); }
    bool Truncate(int64_t length) override {
      content_.resize(static_cast<size_t>(length));
      return true;
    }
    bool Close() override { return true; }

   private:
    std::string& content_;
    size_t pos_ = 0;
  };
};

}  // namespace kestron

#endif  // KESTRON_PLATFORM_MEMORY_MEMORY_PLATFORM_H_
