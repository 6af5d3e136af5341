// Paths that the build wrote in Unix form, as Windows programs under Wine
// name them (Wine's Z: drive is the Unix root).
#ifndef KESTRON_TESTS_WINDOWS_PATH_H_
#define KESTRON_TESTS_WINDOWS_PATH_H_

#include <string>

namespace kestron {

inline std::string WindowsPath(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace kestron

#endif  // KESTRON_TESTS_WINDOWS_PATH_H_
