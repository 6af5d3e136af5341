// Fixed sizes of the board's handshake formats and of the checker's texts.
#ifndef KESTRON_COMMON_LIMITS_H_
#define KESTRON_COMMON_LIMITS_H_

#include <cstddef>

namespace kestron {

// Longest file name the checker forms, and longest check batch command line
// the Windows platform hands the interpreter.
inline constexpr size_t kMaxNameLength = 255;

}  // namespace kestron

#endif  // KESTRON_COMMON_LIMITS_H_
