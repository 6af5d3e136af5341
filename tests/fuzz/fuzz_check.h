// What every fuzz target shares: a check that stops the run on a broken
// rule, and the board's text mode done the simple way, as an oracle.
#ifndef KESTRON_TESTS_FUZZ_FUZZ_CHECK_H_
#define KESTRON_TESTS_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition)                                              \
  do {                                                                     \
    if (!(condition)) {                                                    \
      std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__,      \
                   #condition);                                            \
      std::abort();                                                        \
    }                                                                      \
  } while (0)

namespace kestron {

// The readable text of a file: everything before the first Ctrl-Z, each
// CR LF pair as one LF.
inline std::string TextOf(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size() && bytes[i] != 26; ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      continue;
    }
    text.push_back(bytes[i]);
  }
  return text;
}

}  // namespace kestron

#endif  // KESTRON_TESTS_FUZZ_FUZZ_CHECK_H_
