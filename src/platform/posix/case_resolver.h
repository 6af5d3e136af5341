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

// Finds the file a POSIX path names when letter case is ignored, component
// by component, the exact name first (of several variants, the first in
// byte order). A component that matches nothing is kept as written, and so
// is everything after it: the result then names a file that does not exist
// (or one to be created, when only the last component is new). A trailing
// slash is kept.
//
// The directories looked into are held in a NameCache, so a lookup costs no
// directory scan; the directories on the way to them are taken as they were
// first found (renaming a parent of a held directory while the resolver
// lives is not followed). Not for use from several threads at once.
class CaseResolver {
 public:
  std::string Resolve(const std::string& path);

  // The path of the existing file `path` names, letter case aside; nothing
  // when its directory is known to hold no such name, so that asking for a
  // missing file costs no failed open.
  std::optional<std::string> Lookup(const std::string& path);

  // Whether the directory of `path` has been looked into before and held
  // its last component exactly as written at the last lookup; if so, turns
  // `path` into the path found. Costs no system call and may be out of
  // date: a caller uses the result in one system call and, when that finds
  // no such file, asks again with Lookup or Resolve, which see every change
  // made so far. As the exact name comes first, a file found there is the
  // right one.
  bool HeldExactly(std::string& path) const;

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
