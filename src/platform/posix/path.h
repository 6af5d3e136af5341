// Board names as POSIX path text: backslashes separate components, and a
// drive letter maps onto a directory named by the environment. Text only:
// nothing here asks the file system, so letter case stays as written (the
// case resolver finds the spelling on the disk).
#ifndef KESTRON_PLATFORM_POSIX_PATH_H_
#define KESTRON_PLATFORM_POSIX_PATH_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestron {

using EnvironmentLookup =
    std::function<std::optional<std::string>(const std::string&)>;

// Translates the board name `name` into POSIX path text: every backslash
// becomes a slash, and "X:" at the start becomes the directory that the
// environment variable KESTRON_DRIVE_X names. Letter case stays as written
// and the file system is not asked. Returns nothing when a drive letter
// has no such directory.
std::optional<std::string> Translate(std::string_view name,
                                     const EnvironmentLookup& environment);

// Whether the board name `name` has a "." or ".." component: backslashes
// and slashes both separate components, and so does the colon of "X:" at
// the start.
bool HasDotComponent(std::string_view name);

// `dir` and `name` joined by one slash (`name` alone for an empty `dir`).
std::string JoinPath(std::string_view dir, std::string_view name);

// The directory part of `path`: all before its last slash, "/" when that
// slash is the first character, and empty when `path` has no slash.
std::string_view DirectoryPart(std::string_view path);

// The last component of `path`: all after its last slash (`path` itself
// when it has none, empty when it ends in a slash).
std::string_view NamePart(std::string_view path);

}  // namespace kestron

#endif  // KESTRON_PLATFORM_POSIX_PATH_H_
