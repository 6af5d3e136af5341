/*
 * Keeps the work directory in two forms, the path as given for showing and a WorkDir from which
 * the board's names are built, and answers questions about its files through the platform that
 * only reads. Existing ties the two worlds together: it cuts a board name down with Leaf and looks
 * for it among Entries. Work() dereferences dir, so dir must be known to be set before any method
 * that uses it is called.
 */
#include "tools/doctor/context.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "board/node_dir.h"
#include "board/upload_record.h"
#include "common/ascii.h"

namespace kestron::doctor {

Context::Context(std::string workDir) : native(std::move(workDir)) {
  // No trailing separator, but for a root's ("/", "C:\\").
  auto root = [this] { return native.size() == 3 && native[1] == ':'; };
  // "/srv/board//" becomes "/srv/board", while "/" is kept by the size test and "C:\\" by root().
  while (native.size() > 1 && !root() &&
         std::strchr(Separators(), native.back())) {
    native.pop_back();
  }
  dir = WorkDir::FromParameter(native);
}

void Context::ReadSettings() {
  if (std::unique_ptr<File> cfg = OpenConfigFile(platform, Work())) {
    ReadConfigFile(*cfg, config);
  }
}

bool Context::IsKnownType(const std::string& type) {
  return IsValidArchiveType(type) && Exists(TypeMarker(Work(), type));
}

bool Context::Exists(const std::optional<std::string>& boardName) {
  return boardName && platform.OpenFile(*boardName, OpenMode::kRead) != nullptr;
}

std::string Context::Leaf(const std::optional<std::string>& name) const {
  // The name must begin with the work directory's text, as only its length is cut off, without a
  // comparison.
  return name ? name->substr(Work().text().size()) : std::string();
}

std::vector<std::string> Context::Entries() {
  // A directory that cannot be listed counts as an empty one.
  std::vector<std::string> names =
      platform.ListDirectory(Work().text()).value_or(std::vector<std::string>());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Context::Existing(const std::optional<std::string>& name) {
  std::string leaf = Leaf(name);
  // A directory's name may end in a backslash, which would keep it from matching its entry.
  if (!leaf.empty() && leaf.back() == '\\') leaf.pop_back();
  std::vector<std::string> entries = Entries();
  if (std::count(entries.begin(), entries.end(), leaf)) return leaf;
  // Entries are sorted, so of several spellings the first in byte order wins: KESTRON.CFG before
  // Kestron.cfg.
  for (const std::string& entry : entries) {
    if (EqualIgnoringCase(entry, leaf)) return entry;
  }
  return leaf;
}

const char* Context::Separators() {
  return tools->Separator() == '/' ? "/" : "\\/";
}

}  // namespace kestron::doctor
