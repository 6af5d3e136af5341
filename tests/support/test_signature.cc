/*
 * Builds a ClamAV signature database by writing the payload to a temporary file, having sigtool
 * hash it, and replacing the file name in sigtool's output with the signature's own name.
 */
#include "support/test_signature.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kestron {

std::string WriteTestDatabase(const std::string& folder) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  const std::string payload = folder + "/payload";
  std::ofstream(payload, std::ios::binary) << kTestPayload;
  std::string line;
  if (std::FILE* sigtool = popen(("sigtool --sha256 '" + payload + "'").c_str(), "r")) {
    char text[512];
    if (std::fgets(text, sizeof text, sigtool)) line = text;
    if (pclose(sigtool) != 0) line.clear();
  }
  fs::remove(payload);
  // HASH:SIZE:NAME, sigtool naming the file: the signature gets its own name.
  size_t name = line.rfind(':');
  // A sigtool that could not be run, printed nothing or failed leaves the line empty, so it ends
  // here.
  if (name == std::string::npos) return "";
  const std::string database = folder + "/test.hsb";
  std::ofstream(database) << line.substr(0, name + 1) << "Kestron.Test.Payload\n";
  fs::permissions(folder, fs::perms(0755));
  fs::permissions(database, fs::perms(0644));
  return folder;
}

}  // namespace kestron
