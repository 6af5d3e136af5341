/*
 * Creates a randomly named directory under the system's temporary one and works on files below it.
 * The constructor fixes the path to which the other methods join their relative names, and the
 * destructor deletes the whole tree.
 */
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace kestron {

TempDir::TempDir() {
  std::random_device random;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    std::filesystem::path candidate =
        base / ("kestron-test-" + std::to_string(random()));
    std::error_code error;
    // create_directory returns false for a directory that already exists, so a name in use leads
    // to another try instead of being shared.
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate.string();
    }
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& relative,
                    const std::string& content) const {
  std::filesystem::path file = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

std::string TempDir::Read(const std::string& relative) const {
  std::ifstream in(std::filesystem::path(path_) / relative, std::ios::binary);
  std::ostringstream out;
  // A missing file and an empty one both come back as an empty string.
  out << in.rdbuf();
  return out.str();
}

bool TempDir::Exists(const std::string& relative) const {
  std::error_code ignored;
  return std::filesystem::exists(
      std::filesystem::symlink_status(std::filesystem::path(path_) / relative,
                                      ignored));
}

bool TempDir::Listed(const std::string& relative) const {
  std::filesystem::path file = std::filesystem::path(path_) / relative;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(file.parent_path(), error)) {
    // Compares with the spelling the directory itself reports.
    if (entry.path().filename() == file.filename()) return true;
  }
  return false;
}

void TempDir::MakeDir(const std::string& relative) const {
  std::filesystem::create_directories(std::filesystem::path(path_) / relative);
}

}  // namespace kestron
