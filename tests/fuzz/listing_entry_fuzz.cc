// The whole listing entry from arbitrary description bytes, configuration,
// record fields and uploader file: what was in the listing stays, every
// line written is 78 columns and CR LF (a node stamp of a node beyond three
// digits aside), the line kinds come in their order, and the description's
// lines are those a plain reading of it gives.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "board/listing_entry.h"
#include "board/node_dir.h"
#include "board/sent_file.h"
#include "fuzz_check.h"
#include "platform/memory/memory_platform.h"

using namespace kestron;

namespace {

// A text as "%-45.45s" shows it: up to its first NUL, cut and filled.
std::string Column(const std::string& text) {
  std::string shown = text.substr(0, std::min(text.find('\0'), size_t{45}));
  return shown + std::string(45 - shown.size(), ' ');
}

// The description's lines as the entry shows them, made the plain way: the
// text of its first 64 KiB in pieces of at most 299 characters that end
// after a line end; the first piece, then those the filter lets through,
// 100 in all at the most, each without the carriage returns that end it
// and with its tabs widened to the next multiple of 8 columns.
std::vector<std::string> DescriptionColumns(const std::string& bytes,
                                            const CheckerConfig& config) {
  std::string text = TextOf(bytes.substr(0, 65536));
  std::vector<std::string> shown;
  for (size_t at = 0; at < text.size() && shown.size() < 100;) {
    size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    std::string piece = text.substr(at, std::min(end - at, size_t{299}));
    at += piece.size();
    std::string printed = piece.c_str();
    long long count = 0;
    for (char c : printed) count += config.filterChars.find(c) != std::string::npos;
    bool dropped = printed.empty() ||
                   count * 100 / static_cast<long long>(printed.size()) >
                       config.filterPercent;
    if (!shown.empty() && config.filterPercent >= 1 && dropped) continue;
    std::string line = piece.substr(0, piece.find('\n'));
    line.erase(line.find_last_not_of('\r') + 1);
    std::string widened;
    for (char c : line) {
      if (c != '\t') widened.push_back(c);
      else do widened.push_back(' '); while (widened.size() % 8 != 0);
    }
    shown.push_back(Column(widened));
  }
  return shown;
}

// What the readers give: texts without a line end (a configuration line
// loses it), words without white space (an upload record's tokens).
std::string WithoutLineEnds(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  return text;
}
std::string Word(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](char c) { return std::strchr(" \t\n\r\v\f", c) && c; }),
             text.end());
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  CheckerConfig config;
  config.writeNodeStamp = in.ConsumeBool();
  config.writeCustomLine = in.ConsumeBool();
  config.writeUploaderLine = in.ConsumeBool();
  config.filterPercent = in.ConsumeIntegralInRange<int32_t>(-3, 103);
  config.filterChars = in.ConsumeRandomLengthString(12);
  config.customText = WithoutLineEnds(in.ConsumeRandomLengthString(253));
  config.noDescriptionText = WithoutLineEnds(in.ConsumeRandomLengthString(60));
  config.unknownTypeText = WithoutLineEnds(in.ConsumeRandomLengthString(60));
  config.corruptText = WithoutLineEnds(in.ConsumeRandomLengthString(60));
  UploadRecord record;
  record.fileName = Word(in.ConsumeRandomLengthString(15));
  record.size = in.ConsumeIntegral<int32_t>();
  record.dateField = Word(in.ConsumeBytesAsString(8));
  record.dateField.resize(8, '\0');
  record.uploaderRecordNo = in.ConsumeIntegralInRange<int32_t>(-2, 12);
  record.listingPath = "C:\\FILES\\DIR1";
  JobInfo job;
  job.node = in.ConsumeIntegralInRange<int32_t>(-20, 20000);
  job.uploaderName = WithoutLineEnds(in.ConsumeRandomLengthString(28));
  if (in.ConsumeBool()) job.uploaderName.push_back('\n');
  bool typeKnown = in.ConsumeBool();
  bool corrupt = in.ConsumeBool();
  bool described = in.ConsumeBool();
  std::string before = in.ConsumeRandomLengthString(100);
  std::string sent = in.ConsumeRandomLengthString(600);
  std::string description = in.ConsumeRemainingBytesAsString();

  MemoryPlatform platform;
  const WorkDir work = *WorkDir::FromParameter("W");
  platform.Put(record.listingPath, before);
  platform.Put(*UploaderFile(work), sent);
  if (corrupt) platform.Put(*NodeFile(work, job.node, kCorruptMarkerName), "");
  if (described) {
    platform.Put(*NodeFile(work, job.node, kDescriptionFileName), description);
  }

  FUZZ_CHECK(AppendListingEntry(platform, work, record, job, typeKnown, config));
  std::string listing = *platform.Find(record.listingPath);

  // Earlier content stays; only a trailing Ctrl-Z gives way to the entry.
  std::string kept = before;
  if (!kept.empty() && kept.back() == 26) kept.pop_back();
  FUZZ_CHECK(listing.compare(0, kept.size(), kept) == 0);
  std::string entry = listing.substr(kept.size());

  std::vector<std::string> lines;
  for (size_t at = 0; at < entry.size();) {
    size_t end = entry.find("\r\n", at);
    FUZZ_CHECK(end != std::string::npos);  // every line ends with CR LF
    lines.push_back(entry.substr(at, end - at));
    at = end + 2;
  }
  size_t optional = config.writeNodeStamp + config.writeCustomLine +
                    config.writeUploaderLine;
  FUZZ_CHECK(lines.size() >= 1 + optional);
  const std::string pad(33, ' ');

  // The main line, then continuation lines only from a usable description.
  const std::string& main = lines[0];
  FUZZ_CHECK(main.size() == 78);
  FUZZ_CHECK(main[12] == ' ' && main.compare(21, 2, "  ") == 0 &&
             main.compare(31, 2, "  ") == 0);
  size_t continuations = lines.size() - 1 - optional;
  if (corrupt) FUZZ_CHECK(main.substr(33) == Column(config.corruptText));
  std::vector<std::string> shown;
  if (described && !corrupt) shown = DescriptionColumns(description, config);
  if (shown.empty()) {
    FUZZ_CHECK(continuations == 0);
  } else {
    FUZZ_CHECK(main.substr(33) == shown[0]);
    FUZZ_CHECK(continuations == shown.size() - 1);
  }
  for (size_t i = 1; i <= continuations; ++i) {
    FUZZ_CHECK(lines[i].size() == 78);
    FUZZ_CHECK(lines[i].compare(0, 33, pad) == 0);
    FUZZ_CHECK(lines[i].substr(33) == shown[i]);
  }

  // Then node stamp, custom line and uploader line, in that order.
  size_t next = 1 + continuations;
  if (config.writeNodeStamp) {
    const std::string& stamp = lines[next++];
    FUZZ_CHECK(stamp.compare(0, 44, pad + "<--> Node: ") == 0);
    FUZZ_CHECK(stamp.size() == 78 || job.node > 999 || job.node < 0);
    FUZZ_CHECK(stamp.compare(stamp.size() - 5, 5, " <-->") == 0);
  }
  if (config.writeCustomLine) {
    FUZZ_CHECK(lines[next++] == pad + Column(config.customText));
  }
  if (config.writeUploaderLine) {
    const std::string& uploader = lines[next++];
    FUZZ_CHECK(uploader.size() == 78 && uploader.compare(0, 33, pad) == 0);
  }
  FUZZ_CHECK(next == lines.size());
  return 0;
}
