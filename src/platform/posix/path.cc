#include "platform/posix/path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

namespace kestron {

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
bool IsAsciiLetter(char c) { return AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z'; }

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// The entry of `dir` that equals `name` but for letter case; of several,
// the first in byte order, so that the choice does not depend on the
// order in which the directory lists them.
std::optional<std::string> FindCaseVariant(const std::string& dir,
                                           std::string_view name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = readdir(d)) {
    std::string_view candidate(entry->d_name);
    if (!EqualIgnoringCase(candidate, name)) continue;
    if (!best || candidate < *best) best = std::string(candidate);
  }
  closedir(d);
  return best;
}

}  // namespace

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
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
    path = rest.empty() ? *root + (rooted ? "/" : "") : Join(*root, rest);
  }
  return path;
}

std::string ResolveCase(const std::string& path) {
  if (path.empty() || Exists(path)) return path;
  std::vector<std::string_view> parts;
  std::string_view rest(path);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string resolved = path.front() == '/' ? "/" : "";
  bool found = true;
  for (std::string_view part : parts) {
    std::string exact = Join(resolved, part);
    if (!found || part == "." || part == ".." || Exists(exact)) {
      resolved = exact;
      continue;
    }
    std::optional<std::string> variant = FindCaseVariant(resolved, part);
    found = variant.has_value();
    resolved = found ? Join(resolved, *variant) : exact;
  }
  if (path.back() == '/' && resolved.back() != '/') resolved.push_back('/');
  return resolved;
}

}  // namespace kestron
