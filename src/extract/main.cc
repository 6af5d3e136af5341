// kestron-extract [--max-size BYTES] [--max-ratio N] [--max-seconds S]
//                 [--max-memory BYTES] [--max-entries N] UPLOAD NODEDIR
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/about.h"
#include "extract/extract.h"

namespace {

constexpr char kUsage[] =
    "usage: kestron-extract [--max-size BYTES] [--max-ratio N] "
    "[--max-seconds S] [--max-memory BYTES] [--max-entries N] UPLOAD NODEDIR";

// The whole text must be one decimal number above zero: "12x" leaves end at the x and fails, as do
// "" and "0". On failure value keeps what it held.
bool ParseLimit(const char* text, int64_t& value) {
  char* end = nullptr;
  long long parsed = std::strtoll(text, &end, 10);
  if (end == text || *end || parsed <= 0) return false;
  value = parsed;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing is ever read from standard input: it is /dev/null, so no prompt
  // can wait there, and no file opened here can take its descriptor.
  int null = open("/dev/null", O_RDONLY);
  // With standard input closed by the caller, open itself may return 0 and no dup2 is needed.
  if (null < 0 || (null != 0 && dup2(null, 0) != 0)) {
    std::fputs(kestron::ErrorLine("cannot open /dev/null").c_str(), stderr);
    return kestron::kExtractError;
  }
  // Descriptor 0 now holds its own copy; when null is 0, closing it would undo the setup.
  if (null != 0) close(null);
  // The start skips the program name, but stays at argv when argc is 0, so the range never runs
  // backwards.
  if (kestron::AnswerHelpOrVersion({argv + (argc > 0 ? 1 : 0), argv + argc},
                                   "kestron-extract", kUsage)) {
    return 0;
  }
  kestron::ExtractLimits limits;
  std::string positional[2];
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Points at the field the option sets, or is null when arg is no limit option.
    int64_t* limit = arg == "--max-size"      ? &limits.maxSize
                     : arg == "--max-ratio"   ? &limits.maxRatio
                     : arg == "--max-seconds" ? &limits.maxSeconds
                     : arg == "--max-memory"  ? &limits.maxMemory
                     : arg == "--max-entries" ? &limits.maxEntries
                                              : nullptr;
    if (limit) {
      // The bounds test comes first, so ++i, which also consumes the value, never passes the last
      // argument.
      if (i + 1 >= argc || !ParseLimit(argv[++i], *limit)) {
        std::fputs(kestron::ErrorLine(arg + " needs a positive number").c_str(), stderr);
        return kestron::kExtractError;
      }
    } else if (count < 2 && !(arg.size() > 1 && arg[0] == '-' && arg[1] == '-')) {
      // A single dash may start a path; a third path or any other argument starting with "--" gets
      // the usage line.
      positional[count++] = arg;
    } else {
      std::fprintf(stderr, "%s\n", kUsage);
      return kestron::kExtractError;
    }
  }
  if (count != 2) {
    std::fprintf(stderr, "%s\n", kUsage);
    return kestron::kExtractError;
  }
  kestron::ExtractResult result =
      kestron::ExtractDescription(positional[0], positional[1], limits);
  if (!result.message.empty() && result.status != kestron::kExtractWritten &&
      result.status != kestron::kExtractNoDescription) {
    std::fputs(kestron::ErrorLine(result.message).c_str(), stderr);
  }
  return result.status;
}
