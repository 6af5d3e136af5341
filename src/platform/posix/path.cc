/*
 * Takes paths apart and builds them as plain text. Translate turns backslashes into slashes first,
 * then puts what follows a drive letter under that drive's directory with JoinPath. DirectoryPart
 * and NamePart split at slashes alone, so they suit translated text, while HasDotComponent also
 * reads a name still in board form.
 */
#include "platform/posix/path.h"

#include <algorithm>

#include "common/ascii.h"

namespace kestron {

bool HasDotComponent(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':' && IsAsciiLetter(name[0])) {
    name.remove_prefix(2);
  }
  for (size_t start = 0; start <= name.size();) {
    // After the last separator the search gives npos, cut here to the length: in "a\.." start 2
    // gives end 4 and the part "..".
    size_t end = std::min(name.find_first_of("\\/", start), name.size());
    std::string_view part = name.substr(start, end - start);
    if (part == "." || part == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path += dir;
  if (!dir.empty() && dir.back() != '/') path += '/';
  path += name;
  return path;
}

std::string_view DirectoryPart(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string_view NamePart(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> Translate(std::string_view name,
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
    // With the drive's directory /srv/c, "C:" gives /srv/c, "C:\" gives /srv/c/, and "C:x" and
    // "C:\x" both give /srv/c/x.
    path = rest.empty() ? *root + (rooted ? "/" : "") : JoinPath(*root, rest);
  }
  return path;
}

}  // namespace kestron
