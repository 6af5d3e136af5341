// Letter-case-blind name lookup that costs no directory scan: each
// directory asked about is read once, and kept exact by inotify, which the
// kernel feeds as each change is made. A lookup first takes the events
// queued since the last one, so a file another process created or deleted
// before the lookup is seen by it.
//
// inotify hears only of changes made through this machine's kernel: on a
// network file system (a board whose nodes run on several machines) a file
// another machine creates raises no event. Only directories on file
// systems known to be local are held; any other is read at every lookup.
#ifndef KESTRON_PLATFORM_POSIX_NAME_CACHE_H_
#define KESTRON_PLATFORM_POSIX_NAME_CACHE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestron {

// Whether a file system of this statfs type keeps all its changes on this
// machine, so that inotify hears of each: the disk and memory file systems.
// Network, cluster and FUSE file systems, and any type not known, do not.
bool IsLocalFileSystemType(int64_t type);

// Whether the directory `dir` is on such a file system.
bool IsOnLocalFileSystem(const std::string& dir);

// Whether `path` names an entry of any kind (a link itself, not followed).
bool PathExists(const std::string& path);

class NameCache {
 public:
  // The names of a directory's entries by their lower-case form.
  using Entries =
      std::unordered_map<std::string, std::set<std::string, std::less<>>>;

  // Whether a directory may be held: whether every change to it raises an
  // inotify event here.
  using WatchablePredicate = std::function<bool(const std::string& dir)>;

  // Holds the directories that `watchable` allows (by default those on a
  // local file system).
  explicit NameCache(WatchablePredicate watchable = IsOnLocalFileSystem);
  ~NameCache();
  NameCache(const NameCache&) = delete;
  NameCache& operator=(const NameCache&) = delete;

  // Returns the entry of the directory `dir` that equals `name` but for the
  // letter case of ASCII letters: `name` itself when it is there, else the
  // first of its variants in byte order. Returns nothing when there is none
  // (or no such directory). Sees every change made before the call.
  std::optional<std::string> Find(const std::string& dir, std::string_view name);

  // The same, and stores in `readable` whether the directory could be read
  // at all (when not, nothing is known about its entries).
  std::optional<std::string> Find(const std::string& dir, std::string_view name,
                                  bool& readable);

  // Whether `dir` is held, its watch still in place (for tests).
  bool Holds(const std::string& dir) const { return dirs_.count(dir) > 0; }

  // Returns true when `dir` is held and held `name`, exactly as written,
  // when events were last taken. Takes no events and makes no system call,
  // so it may be out of date: the caller uses the name in one system call,
  // which tells whether it is still there, and calls Find when it is not.
  bool Recall(const std::string& dir, std::string_view name) const;

 private:
  struct Directory {
    int watch = -1;
    // Entries by their lower-case name.
    Entries entries;
  };

  void TakeEvents();
  Directory* Load(const std::string& dir);
  void Forget(const std::string& dir);
  void ForgetAll();

  WatchablePredicate watchable_;
  int inotify_ = -1;
  std::unordered_map<std::string, Directory> dirs_;
  std::unordered_map<int, std::string> byWatch_;
};

}  // namespace kestron

#endif  // KESTRON_PLATFORM_POSIX_NAME_CACHE_H_
