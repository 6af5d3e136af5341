#include "platform/posix/path.h"

#include <sys/stat.h>

#include "common/ascii.h"

namespace kestron {

std::string JoinPath(const std::string& dir, std::string_view name) {
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path += dir;
  if (!dir.empty() && dir.back() != '/') path += '/';
  path += name;
  return path;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::optional<std::string> ToPosixPath(std::string_view name,
                                       const EnvironmentLookup& environment) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.size() >= 2 && path[1] == ':' && IsAsciiLetter(path[0])) {
    std::optional<std::string> root =
        environment(std::string("KESTRON_DRIVE_") + AsciiUpper(path[0]));
    if (!root || root->empty()) return std::nullopt;
    std::string rest = path.substr(2);
    bool rooted = !rest.empty();
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    path = rest.empty() ? *root + (rooted ? "/" : "") : JoinPath(*root, rest);
  }
  return path;
}

std::string CaseResolver::ResolveDirectory(const std::string& dir) {
  if (dir.empty() || dir == "/") return dir;
  auto known = directories_.find(dir);
  if (known != directories_.end() && cache_.Holds(known->second)) {
    return known->second;
  }
  size_t slash = dir.rfind('/');
  std::string parent = slash == std::string::npos ? "" : ResolveDirectory(
                           slash == 0 ? "/" : dir.substr(0, slash));
  std::string part = slash == std::string::npos ? dir : dir.substr(slash + 1);
  std::string found;
  if (part.empty() || part == "." || part == ".." || PathExists(JoinPath(parent, part))) {
    found = part.empty() ? parent : JoinPath(parent, part);
  } else {
    std::optional<std::string> variant = cache_.Find(parent, part);
    found = JoinPath(parent, variant ? *variant : part);
  }
  directories_[dir] = found;
  return found;
}

std::string CaseResolver::Resolve(const std::string& path) {
  if (path.empty()) return path;
  if (path.back() == '/') {
    std::string dir = path.find_first_not_of('/') == std::string::npos
                          ? "/" : path.substr(0, path.find_last_not_of('/') + 1);
    std::string found = ResolveDirectory(dir);
    return found.back() == '/' ? found : found + "/";
  }
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : (slash == 0 ? "/" : path.substr(0, slash));
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string found = ResolveDirectory(dir);
  if (name == "." || name == "..") return JoinPath(found, name);
  std::optional<std::string> variant = cache_.Find(found, name);
  return JoinPath(found, variant ? *variant : name);
}

std::optional<std::string> CaseResolver::Lookup(const std::string& path) {
  if (path.empty() || path.back() == '/') return Resolve(path);
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : (slash == 0 ? "/" : path.substr(0, slash));
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string found = ResolveDirectory(dir);
  if (name == "." || name == "..") return JoinPath(found, name);
  bool readable = false;
  std::optional<std::string> variant = cache_.Find(found, name, readable);
  if (variant) return JoinPath(found, *variant);
  // An unreadable directory may still hold the name: let the open tell.
  if (!readable) return JoinPath(found, name);
  return std::nullopt;
}

bool CaseResolver::HeldExactly(std::string& path) const {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return false;
  std::string_view name = std::string_view(path).substr(slash + 1);
  if (name == "." || name == "..") return false;
  std::string_view given = slash == 0 ? std::string_view("/")
                                      : std::string_view(path).substr(0, slash);
  auto dir = directories_.find(given);
  if (dir == directories_.end() || !cache_.HeldExactly(dir->second, name)) {
    return false;
  }
  if (dir->second != given) path = JoinPath(dir->second, name);
  return true;
}

std::string ResolveCase(const std::string& path) {
  return CaseResolver().Resolve(path);
}

}  // namespace kestron
