// A work directory whose names reach a given length exactly, for tests of
// the 255-character bound on names.
#ifndef KESTRON_TESTS_LONG_WORK_DIR_H_
#define KESTRON_TESTS_LONG_WORK_DIR_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace kestron {

struct LongWorkDir {
  std::string sub;   // its folder, relative to the temporary directory
  std::string work;  // as the board names it, with its trailing backslash
};

// A folder of `dir` whose board name followed by `leaf` has exactly
// `total` characters.
inline LongWorkDir MakeLongWorkDir(const TempDir& dir, size_t total,
                                   std::string_view leaf) {
  LongWorkDir out;
  out.sub.assign(total - dir.work().size() - 1 - leaf.size(), 's');
  out.work = dir.work() + out.sub + "\\";
  return out;
}

}  // namespace kestron

#endif  // KESTRON_TESTS_LONG_WORK_DIR_H_
