// The description filter against its rule, counted the plain way over
// what the listing shows of the line: its bytes up to the first NUL.
#include <cstdint>

#include <fuzzer/FuzzedDataProvider.h>

#include "board/description_filter.h"
#include "fuzz_check.h"

using namespace kestron;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  int32_t percent = input.ConsumeIntegral<int32_t>();
  if (input.ConsumeBool()) percent = input.ConsumeIntegralInRange<int32_t>(-2, 102);
  std::string chars = input.ConsumeRandomLengthString(300);
  std::string line = input.ConsumeRemainingBytesAsString();

  bool dropped = IsFilteredLine(line, chars, percent);
  line = line.c_str();  // what the listing would show of it
  if (line.empty()) {
    FUZZ_CHECK(dropped);
    return 0;
  }
  long long count = 0;
  for (char c : line) count += chars.find(c) != std::string::npos;
  long long share = count * 100 / static_cast<long long>(line.size());
  FUZZ_CHECK(share >= 0 && share <= 100);
  FUZZ_CHECK(dropped == (share > percent));
  return 0;
}
