// Scratch directories for tests that touch real files.
#ifndef KESTRON_TESTS_TEMP_DIR_H_
#define KESTRON_TESTS_TEMP_DIR_H_

#include <string>

namespace kestron {

// A temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  // The directory as the board names it: with a trailing backslash.
  std::string work() const { return path_ + "\\"; }
  // Writes `content` to `relative` (slashes allowed), creating directories.
  void Write(const std::string& relative, const std::string& content) const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  // Whether a file of exactly this spelling is listed in its directory
  // (Exists ignores letter case where the file system does).
  bool Listed(const std::string& relative) const;
  void MakeDir(const std::string& relative) const;

 private:
  std::string path_;
};

}  // namespace kestron

#endif  // KESTRON_TESTS_TEMP_DIR_H_
