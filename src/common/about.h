// --help and --version, answered alike by every Linux program. Header only,
// like ascii.h, so that the extractor, linked without the core, answers
// them the same way.
#ifndef KESTRON_COMMON_ABOUT_H_
#define KESTRON_COMMON_ABOUT_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/version.h"

namespace kestron {

// When `arguments` (the command line after the program's name) holds
// "--help" or "--version" anywhere, answers the first of the two on
// standard output: `usage` and the program's manual page, or the program's
// name and version. Returns whether it answered; the program then ends
// with status 0 and does nothing else.
inline bool AnswerHelpOrVersion(const std::vector<std::string>& arguments,
                                std::string_view program,
                                std::string_view usage) {
  const int programLength = static_cast<int>(program.size());
  for (const std::string& argument : arguments) {
    if (argument == "--help") {
      std::printf("%.*s\nSee %.*s(1).\n", static_cast<int>(usage.size()),
                  usage.data(), programLength, program.data());
    } else if (argument == "--version") {
      std::printf("%.*s %s\n", programLength, program.data(), kVersion);
    } else {
      continue;
    }
    std::fflush(stdout);
    return true;
  }
  return false;
}

}  // namespace kestron

#endif  // KESTRON_COMMON_ABOUT_H_
