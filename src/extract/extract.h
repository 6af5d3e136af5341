// kestron-extract: tests an uploaded archive and takes its description out,
// safe by construction: it writes file_id.diz (or corrupt.dat) into the node
// work directory and nothing else, never through a link, never more than a
// description's worth, never starts another program, and never works on an
// archive bomb without end: its time, memory, size and entry bounds hold for
// the whole run, inside libarchive too.
#ifndef KESTRON_EXTRACT_EXTRACT_H_
#define KESTRON_EXTRACT_EXTRACT_H_

#include <cstdint>
#include <string>

namespace kestron {

// Exit statuses.
inline constexpr int kExtractWritten = 0;
inline constexpr int kExtractCorrupt = 1;
inline constexpr int kExtractNoDescription = 2;
inline constexpr int kExtractError = 3;

// A description is ten lines of 45 characters by its own convention; more
// than this is never written.
inline constexpr size_t kMaxDescriptionBytes = 64 * 1024;

struct ExtractLimits {
  int64_t maxSize = int64_t{2} << 30;      // uncompressed bytes, headers too
  int64_t maxRatio = 1000;                 // uncompressed to compressed size
  int64_t maxSeconds = 5 * 60;             // wall-clock time of the whole run
  int64_t maxMemory = int64_t{256} << 20;  // address space past the start's
  int64_t maxEntries = 100000;
};

struct ExtractResult {
  int status = kExtractError;
  std::string message;  // one line for statuses 1 and 3
};

// The line the program writes to standard error for `message`.
std::string ErrorLine(const std::string& message);

// Reads every entry of `upload` to its end. A sound archive gives up its
// first regular FILE_ID.DIZ (any letter case, any folder, the top level
// preferred), or else its DESC.SDI, as `nodeDir`/file_id.diz. An archive
// that cannot be read, has a damaged or encrypted entry, or passes a limit
// leaves an empty `nodeDir`/corrupt.dat. The corrupt.dat is written before
// the archive is opened and removed only once it has proved sound, so a run
// ended any other way (a passed time or memory limit, which end the process
// from wherever it is, a crash, a kill) leaves it too.
ExtractResult ExtractDescription(const std::string& upload,
                                 const std::string& nodeDir,
                                 const ExtractLimits& limits);

}  // namespace kestron

#endif  // KESTRON_EXTRACT_EXTRACT_H_
