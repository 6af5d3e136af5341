// A file whose bytes are held in memory: the files of the in-memory
// platform, and a file of its own, for a text already read whole and for
// tests of what reads and writes files.
#ifndef KESTRON_PLATFORM_MEMORY_MEMORY_FILE_H_
#define KESTRON_PLATFORM_MEMORY_MEMORY_FILE_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace kestron {

class MemoryFile : public File {
 public:
  // What an open file may do with its bytes.
  struct Access {
    bool read = true;
    bool write = true;
    bool append = false;  // writes go to the end whatever the position
  };

  // No limit on how much one read takes.
  static constexpr size_t kWhole = std::numeric_limits<size_t>::max();

  // A file of its own holding `content`, to be read and written; a read
  // takes at most `chunk` bytes, so that readers meet every buffer boundary.
  explicit MemoryFile(std::string content = "", size_t chunk = kWhole)
      : MemoryFile(std::make_shared<std::string>(std::move(content)), Access{},
                   chunk) {}

  // A file on the bytes `content`, which whoever else holds them (the
  // platform's directory, other open files) sees change.
  MemoryFile(std::shared_ptr<std::string> content, Access access,
             size_t chunk = kWhole)
      : content_(std::move(content)), access_(access), chunk_(chunk) {}

  int64_t Read(char* buffer, size_t size) override {
    int64_t n = ReadAt(position_, buffer, size);
    if (n > 0) position_ += n;
    return n;
  }

  int64_t ReadAt(int64_t offset, char* buffer, size_t size) override {
    if (!open_ || !access_.read || offset < 0) return -1;
    size_t at = static_cast<size_t>(offset);
    if (at >= content_->size()) return 0;
    size_t n = std::min({size, chunk_, content_->size() - at});
    std::memcpy(buffer, content_->data() + at, n);
    return static_cast<int64_t>(n);
  }

  bool Write(const char* data, size_t size) override {
    if (!open_ || !access_.write) return false;
    if (access_.append) {
      content_->append(data, size);
      return true;
    }
    size_t at = static_cast<size_t>(position_);
    if (content_->size() < at + size) content_->resize(at + size);
    content_->replace(at, size, data, size);
    position_ += static_cast<int64_t>(size);
    return true;
  }

  bool Seek(int64_t offset) override {
    if (!open_ || offset < 0) return false;
    position_ = offset;
    return true;
  }

  int64_t Length() override {
    return open_ ? static_cast<int64_t>(content_->size()) : -1;
  }

  bool Truncate(int64_t length) override {
    if (!open_ || !access_.write || length < 0) return false;
    content_->resize(static_cast<size_t>(length));
    return true;
  }

  bool Sync() override { return open_; }

  // A file of the memory platform has the identity that the platform gives
  // it, with the length it has now; a file of its own has none.
  void SetIdentity(FileIdentity identity) { identity_ = identity; }
  std::optional<FileIdentity> Identity() override {
    if (!open_ || !identity_) return std::nullopt;
    FileIdentity now = *identity_;
    now.size = static_cast<int64_t>(content_->size());
    return now;
  }

  bool Close() override {
    bool was = open_;
    open_ = false;
    return was;
  }

  const std::string& content() const { return *content_; }

 private:
  std::shared_ptr<std::string> content_;
  Access access_;
  size_t chunk_;
  std::optional<FileIdentity> identity_;
  int64_t position_ = 0;
  bool open_ = true;
};

}  // namespace kestron

#endif  // KESTRON_PLATFORM_MEMORY_MEMORY_FILE_H_
