// kestron-extract [--max-size BYTES] [--max-ratio N] [--max-seconds S]
//                 UPLOAD NODEDIR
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
    "[--max-seconds S] UPLOAD NODEDIR";

bool ParseLimit(const char* text, int64_t& value) {
  char* end = nullptr;
  long long parsed = std::strtoll(text, &end, 10);
  if (end == text || *end || parsed <= 0) return false;
  value = parsed;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing is ever read from standard input: no prompt can wait there.
  close(0);
  if (kestron::AnswerHelpOrVersion({argv + (argc > 0 ? 1 : 0), argv + argc},
                                   "kestron-extract", kUsage)) {
    return 0;
  }
  kestron::ExtractLimits limits;
  std::string positional[2];
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    int64_t* limit = arg == "--max-size"      ? &limits.maxSize
                     : arg == "--max-ratio"   ? &limits.maxRatio
                     : arg == "--max-seconds" ? &limits.maxSeconds
                                              : nullptr;
    if (limit) {
      if (i + 1 >= argc || !ParseLimit(argv[++i], *limit)) {
        std::fprintf(stderr, "kestron-extract: %s needs a positive number\n",
                     arg.c_str());
        return kestron::kExtractError;
      }
    } else if (count < 2 && !(arg.size() > 1 && arg[0] == '-' && arg[1] == '-')) {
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
    std::fprintf(stderr, "kestron-extract: %s\n", result.message.c_str());
  }
  return result.status;
}
