// The work directory a test names by its text (a backslash is added unless
// it ends with one).
#ifndef KESTRON_TESTS_WORK_DIR_OF_H_
#define KESTRON_TESTS_WORK_DIR_OF_H_

#include <string>

#include "board/work_dir.h"

namespace kestron {

inline WorkDir WorkDirOf(const std::string& text) {
  return WorkDir::FromParameter(text).value();
}

}  // namespace kestron

#endif  // KESTRON_TESTS_WORK_DIR_OF_H_
