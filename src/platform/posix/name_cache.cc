#include "platform/posix/name_cache.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace kestron {

namespace {

std::string Lower(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

constexpr uint32_t kWatched = IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                              IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                              IN_ONLYDIR;

// Reads every entry of `dir`; false when it cannot be read.
bool Scan(const std::string& dir, NameCache::Entries& entries) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  while (const dirent* entry = readdir(d)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    entries[Lower(name)].insert(std::string(name));
  }
  closedir(d);
  return true;
}

}  // namespace

NameCache::NameCache() : inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

NameCache::~NameCache() {
  if (inotify_ >= 0) close(inotify_);
}

void NameCache::Forget(const std::string& dir) {
  auto it = dirs_.find(dir);
  if (it == dirs_.end()) return;
  inotify_rm_watch(inotify_, it->second.watch);
  byWatch_.erase(it->second.watch);
  dirs_.erase(it);
}

void NameCache::ForgetAll() {
  for (auto& [dir, held] : dirs_) inotify_rm_watch(inotify_, held.watch);
  dirs_.clear();
  byWatch_.clear();
}

void NameCache::TakeEvents() {
  if (inotify_ < 0 || dirs_.empty()) return;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    ssize_t n = read(inotify_, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;  // EAGAIN: nothing more has happened
    }
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        ForgetAll();  // events were lost: nothing held can be trusted
        continue;
      }
      auto watch = byWatch_.find(event->wd);
      if (watch == byWatch_.end()) continue;
      const std::string dir = watch->second;
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
        Forget(dir);
        continue;
      }
      if (!event->len) continue;
      std::string name(event->name);
      auto& entries = dirs_[dir].entries;
      if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
        entries[Lower(name)].insert(name);
      } else if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
        auto it = entries.find(Lower(name));
        if (it != entries.end()) {
          it->second.erase(name);
          if (it->second.empty()) entries.erase(it);
        }
      }
    }
  }
}

NameCache::Directory* NameCache::Load(const std::string& dir) {
  if (inotify_ < 0) return nullptr;
  // The watch comes first: whatever changes while the directory is read
  // is in the events that the next lookup takes.
  int watch = inotify_add_watch(inotify_, dir.empty() ? "." : dir.c_str(), kWatched);
  if (watch < 0) return nullptr;
  auto existing = byWatch_.find(watch);
  if (existing != byWatch_.end()) Forget(existing->second);  // same directory
  Directory held;
  held.watch = watch;
  if (!Scan(dir, held.entries)) {
    inotify_rm_watch(inotify_, watch);
    return nullptr;
  }
  byWatch_[watch] = dir;
  return &(dirs_[dir] = std::move(held));
}

bool NameCache::HeldExactly(const std::string& dir,
                            std::string_view name) const {
  auto it = dirs_.find(dir);
  if (it == dirs_.end()) return false;
  auto match = it->second.entries.find(Lower(name));
  return match != it->second.entries.end() && match->second.count(name) > 0;
}

std::optional<std::string> NameCache::Find(const std::string& dir,
                                           std::string_view name) {
  bool readable = false;
  return Find(dir, name, readable);
}

std::optional<std::string> NameCache::Find(const std::string& dir,
                                           std::string_view name, bool& readable) {
  readable = false;
  TakeEvents();
  auto it = dirs_.find(dir);
  Directory* held = it != dirs_.end() ? &it->second : Load(dir);
  Entries scanned;
  const Entries* entries = nullptr;
  if (held) {
    entries = &held->entries;
  } else {
    // No watch to be had: read the directory each time.
    if (!Scan(dir, scanned)) return std::nullopt;
    entries = &scanned;
  }
  readable = true;
  auto match = entries->find(Lower(name));
  if (match == entries->end() || match->second.empty()) return std::nullopt;
  if (match->second.count(name)) return std::string(name);
  return *match->second.begin();
}

}  // namespace kestron
