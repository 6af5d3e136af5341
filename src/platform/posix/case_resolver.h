// Letter case on a POSIX file system as the board sees it: a name reaches
// the file whose name equals it but for the case of ASCII letters.
#ifndef KESTRON_PLATFORM_POSIX_CASE_RESOLVER_H_
#define KESTRON_PLATFORM_POSIX_CASE_RESOLVER_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/posix/name_cache.h"

namespace kestron {

// Matches the components of a POSIX path to the names on the disk when
// letter case is ignored, one by one, the exact name first (of several
// variants, the first in byte order).
//
// The directories looked into are held in a NameCache, so a lookup costs no
// directory scan; the directories on the way to them are taken as they were
// first found (renaming a parent of a held directory while the resolver
// lives is not followed). Not for use from several threads at once.
class CaseResolver {
 public:
  // Returns `path` with the letter case of each component resolved: the
  // spelling of the entry its directory holds. A component that matches
  // nothing is kept as written, and so is everything after it: the result
  // then names a file that does not exist, and is where to create it when
  // only the last component is new. A trailing slash is kept.
  std::string Resolve(const std::string& path);

  // Returns the path of the existing file that `path` names, resolved as
  // Resolve does. Returns nothing when its directory is known to hold no
  // such name, so that asking for a missing file costs no failed open; a
  // directory that cannot be read may still hold it, and the path is then
  // returned as Resolve gives it, for the open to tell.
  std::optional<std::string> Find(const std::string& path);

  // Returns true when the directory of `path` was looked into before and
  // held its last component exactly as written at the last lookup, and
  // then turns `path` into the path found. Makes no system call, so it may
  // be out of date: the caller uses the path in one system call and, when
  // that finds no such file, calls Find or Resolve, which see every change
  // made so far. As the exact name comes first, a file reached so is the
  // right one.
  bool Recall(std::string& path) const;

 private:
  std::string ResolveDirectory(const std::string& dir);

  // The entry `name` of the directory `dir` (already resolved) as a path;
  // nothing when `dir` is known to hold no such name.
  std::optional<std::string> FindEntry(const std::string& dir,
                                       std::string_view name);

  // Hashes a text and a view of it alike, so that a directory is looked up
  // without first copying its name.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>()(text);
    }
  };

  NameCache cache_;
  // As given -> as found.
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>
      directories_;
};

}  // namespace kestron

#endif  // KESTRON_PLATFORM_POSIX_CASE_RESOLVER_H_
