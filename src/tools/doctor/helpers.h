// Small helpers that more than one part of kestron-doctor needs.
#ifndef KESTRON_TOOLS_DOCTOR_HELPERS_H_
#define KESTRON_TOOLS_DOCTOR_HELPERS_H_

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace kestron::doctor {

// Why the doctor, run as root, cannot tell what the checker may do.
inline constexpr char kRootCannotTell[] =
    "the doctor runs as root, whose every access check says yes";

// A text with every character made visible: the line end as \n.
std::string Visible(const std::string& text);

// Reads the file `name` through `platform`, opened in `mode`: all of it, or
// no more than its first `limit` bytes; nothing when it cannot be opened or
// read.
std::optional<std::string> ReadWhole(
    Platform& platform, const std::string& name,
    OpenMode mode = OpenMode::kRead,
    int64_t limit = std::numeric_limits<int64_t>::max());

}  // namespace kestron::doctor

#endif  // KESTRON_TOOLS_DOCTOR_HELPERS_H_
