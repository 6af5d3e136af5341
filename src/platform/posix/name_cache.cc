/*
 * Answers lookups from one table of names per directory, keyed by the lower-case name. Find first
 * works the queued inotify events into the tables, then uses the held directory or has Load watch
 * and read it; where Load gives nothing, it asks the disk itself. dirs_ finds a table by path and
 * byWatch_ finds the path by watch number, so both must change together. Recall reads the same
 * tables but leaves the events queued.
 */
#include "platform/posix/name_cache.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "common/ascii.h"
#include "platform/posix/path.h"

namespace kestron {

namespace {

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
    // Names that differ only in case share a key: README and ReadMe both land in the set under
    // readme, sorted in byte order.
    entries[AsciiLowerCopy(name)].insert(std::string(name));
  }
  closedir(d);
  return true;
}

}  // namespace

bool IsLocalFileSystemType(int64_t type) {
  // Compared as 32 unsigned bits, so that a value with its top bit set, such as 0x9123683E, still
  // matches where a signed 32-bit field made it negative.
  switch (static_cast<uint32_t>(type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0xF2F52010:  // f2fs
    case 0x52654973:  // reiserfs
    case 0x3153464A:  // jfs
    case 0x2FC12FC1:  // zfs
    case 0xCA451A4E:  // bcachefs
    case 0x4D44:      // vfat, msdos
    case 0x2011BAB0:  // exfat
    case 0x5346544E:  // ntfs
    case 0x7366746E:  // ntfs3
    case 0x482B:      // hfsplus
    case 0x3434:      // nilfs2
    case 0x794C7630:  // overlayfs
      return true;
    default:
      return false;
  }
}

bool IsOnLocalFileSystem(const std::string& dir) {
  struct statfs fs;
  return statfs(dir.empty() ? "." : dir.c_str(), &fs) == 0 &&
         IsLocalFileSystemType(static_cast<int64_t>(fs.f_type));
}

bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

NameCache::NameCache(WatchablePredicate watchable)
    : watchable_(std::move(watchable)),
      inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

NameCache::~NameCache() {
  if (inotify_ >= 0) close(inotify_);
}

void NameCache::Forget(const std::string& dir) {
  auto it = dirs_.find(dir);
  if (it == dirs_.end()) return;
  inotify_rm_watch(inotify_, it->second.watch);
  // Load passes a reference to the very string that is erased here, so `dir` must not be read from
  // this point on; the last erase goes by iterator.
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
      // The buffer may still hold events of a watch that Forget or ForgetAll has dropped; they
      // match no path any more and are passed over.
      if (watch == byWatch_.end()) continue;
      // A copy, because Forget erases the map element that holds this string.
      const std::string dir = watch->second;
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
        Forget(dir);
        continue;
      }
      if (!event->len) continue;
      std::string name(event->name);
      auto& entries = dirs_[dir].entries;
      // Renaming A.TXT to a.txt in one directory comes as IN_MOVED_FROM, then IN_MOVED_TO: the
      // first empties the set under a.txt and removes the key, the second adds the key again with
      // the new spelling.
      if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
        entries[AsciiLowerCopy(name)].insert(name);
      } else if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
        auto it = entries.find(AsciiLowerCopy(name));
        if (it != entries.end()) {
          it->second.erase(name);
          if (it->second.empty()) entries.erase(it);
        }
      }
    }
  }
}

NameCache::Directory* NameCache::Load(const std::string& dir) {
  if (inotify_ < 0 || !watchable_(dir)) return nullptr;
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
  // Recorded only once Scan has succeeded, so a directory that cannot be opened leaves no empty
  // table behind and is tried again at the next lookup. The pointer returned is good until the
  // entry is forgotten.
  byWatch_[watch] = dir;
  return &(dirs_[dir] = std::move(held));
}

bool NameCache::Recall(const std::string& dir, std::string_view name) const {
  auto it = dirs_.find(dir);
  if (it == dirs_.end()) return false;
  auto match = it->second.entries.find(AsciiLowerCopy(name));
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
  // This must come before the search of dirs_: the events may drop the entry for `dir`, and a
  // pointer taken earlier would then dangle.
  TakeEvents();
  auto it = dirs_.find(dir);
  Directory* held = it != dirs_.end() ? &it->second : Load(dir);
  Entries scanned;
  const Entries* entries = nullptr;
  if (held) {
    entries = &held->entries;
  } else {
    // No watch to be had: the exact name first, else read the directory.
    if (PathExists(JoinPath(dir, name))) {
      readable = true;
      return std::string(name);
    }
    if (!Scan(dir, scanned)) return std::nullopt;
    entries = &scanned;
  }
  readable = true;
  auto match = entries->find(AsciiLowerCopy(name));
  if (match == entries->end() || match->second.empty()) return std::nullopt;
  // With Foo and foo both there, foo gives foo, while FOO gives Foo, since capitals sort before
  // small letters.
  if (match->second.count(name)) return std::string(name);
  return *match->second.begin();
}

}  // namespace kestron
