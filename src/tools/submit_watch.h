// How long kestron-submit watches a job it handed over until a checker has
// taken it.
#ifndef KESTRON_TOOLS_SUBMIT_WATCH_H_
#define KESTRON_TOOLS_SUBMIT_WATCH_H_

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

namespace kestron {

// The watch lasts 10 minutes, unless the environment variable named here
// shortens it (the tests do).
inline constexpr long kSubmitWatchSeconds = 600;
inline constexpr char kSubmitWatchSecondsVariable[] = "KESTRON_SUBMIT_WATCH_SECONDS";

// The watch's seconds, given the variable's value (nothing when it is not
// set): a whole number of at least 1 and less than 600 shortens it;
// anything else leaves it at 600.
inline long SubmitWatchSeconds(const std::optional<std::string>& variable) {
  if (!variable || variable->empty()) return kSubmitWatchSeconds;
  char* end = nullptr;
  errno = 0;
  long shorter = std::strtol(variable->c_str(), &end, 10);
  if (*end || errno || shorter < 1 || shorter >= kSubmitWatchSeconds) {
    return kSubmitWatchSeconds;
  }
  return shorter;
}

}  // namespace kestron

#endif  // KESTRON_TOOLS_SUBMIT_WATCH_H_
