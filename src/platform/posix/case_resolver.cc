/*
 * Turns a path whose letter case may differ from the disk's into the spelling found there, parents
 * before children. ResolveDirectory settles the directories and remembers each answer in
 * directories_, and FindEntry settles the last component. Resolve and Find join the two and differ
 * in what a missing entry gives: the name as written, or nothing. Recall uses remembered answers
 * alone and never starts a new search.
 */
#include "platform/posix/case_resolver.h"

#include "platform/posix/path.h"

namespace kestron {

std::string CaseResolver::ResolveDirectory(const std::string& dir) {
  if (dir.empty() || dir == "/") return dir;
  auto known = directories_.find(dir);
  // A remembered answer counts only while cache_ still holds it; otherwise the directory is
  // resolved again.
  if (known != directories_.end() && cache_.Holds(known->second)) {
    return known->second;
  }
  std::string parent = ResolveDirectory(std::string(DirectoryPart(dir)));
  std::string_view part = NamePart(dir);
  std::string found;
  // An exact match wins over a case variant. With only "/srv/work" there, "/srv/WORK" becomes
  // "/srv/work"; a part without any match stays as written.
  if (part.empty() || part == "." || part == ".." || PathExists(JoinPath(parent, part))) {
    found = part.empty() ? parent : JoinPath(parent, part);
  } else {
    std::optional<std::string> variant = cache_.Find(parent, part);
    found = JoinPath(parent, variant ? *variant : part);
  }
  directories_[dir] = found;
  return found;
}

std::optional<std::string> CaseResolver::FindEntry(const std::string& dir,
                                                   std::string_view name) {
  if (name == "." || name == "..") return JoinPath(dir, name);
  bool readable = false;
  std::optional<std::string> variant = cache_.Find(dir, name, readable);
  if (variant) return JoinPath(dir, *variant);
  // An unreadable directory may still hold the name: let the open tell.
  if (!readable) return JoinPath(dir, name);
  return std::nullopt;
}

std::string CaseResolver::Resolve(const std::string& path) {
  if (path.empty()) return path;
  if (path.back() == '/') {
    // "/a//" is looked up as "/a", while slashes alone mean the root.
    std::string dir = path.find_first_not_of('/') == std::string::npos
                          ? "/" : path.substr(0, path.find_last_not_of('/') + 1);
    std::string found = ResolveDirectory(dir);
    return found.back() == '/' ? found : found + "/";
  }
  std::string dir = ResolveDirectory(std::string(DirectoryPart(path)));
  std::string_view name = NamePart(path);
  std::optional<std::string> entry = FindEntry(dir, name);
  return entry ? std::move(*entry) : JoinPath(dir, name);
}

std::optional<std::string> CaseResolver::Find(const std::string& path) {
  if (path.empty() || path.back() == '/') return Resolve(path);
  return FindEntry(ResolveDirectory(std::string(DirectoryPart(path))), NamePart(path));
}

bool CaseResolver::Recall(std::string& path) const {
  std::string_view given = DirectoryPart(path);
  std::string_view name = NamePart(path);
  if (given.empty() || name.empty() || name == "." || name == "..") return false;
  auto dir = directories_.find(given);
  if (dir == directories_.end() || !cache_.Recall(dir->second, name)) {
    return false;
  }
  // Only the directory is respelled; on false, `path` is left untouched.
  if (dir->second != given) path = JoinPath(dir->second, name);
  return true;
}

}  // namespace kestron
