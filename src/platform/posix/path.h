// Board names on a POSIX file system: backslashes separate components,
// letter case does not matter, and a drive letter maps onto a directory
// named by the environment.
#ifndef KESTRON_PLATFORM_POSIX_PATH_H_
#define KESTRON_PLATFORM_POSIX_PATH_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestron {

using EnvironmentLookup =
    std::function<std::optional<std::string>(const std::string&)>;

// Turns a board name into a POSIX path: every backslash becomes a slash,
// and "X:" at the start becomes the directory named by KESTRON_DRIVE_X.
// Nothing when a drive letter has no such directory.
std::optional<std::string> ToPosixPath(std::string_view name,
                                       const EnvironmentLookup& environment);

// Whether two names are equal but for the letter case of ASCII letters.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// Finds the file a POSIX path names when letter case is ignored, component
// by component, the exact name first. A component that matches nothing is
// kept as written, and so is everything after it: the result then names a
// file that does not exist (or one to be created, when only the last
// component is new). A trailing slash is kept.
std::string ResolveCase(const std::string& path);

}  // namespace kestron

#endif  // KESTRON_PLATFORM_POSIX_PATH_H_
