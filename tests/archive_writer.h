// Archives made by the tests: anything libarchive writes, and the formats it
// does not write (LHA, RAR) in their simplest, stored form.
#ifndef KESTRON_TESTS_ARCHIVE_WRITER_H_
#define KESTRON_TESTS_ARCHIVE_WRITER_H_

#include <archive.h>

#include <string>
#include <vector>

namespace kestron {

struct ArchiveEntry {
  std::string path;
  std::string content;
  std::string linkTarget = "";  // a symbolic link when set
};

// Writes `entries` to `file` with libarchive: `format` and `filter` are
// libarchive's codes.
void WriteArchive(const std::string& file, const std::vector<ArchiveEntry>& entries,
                  int format = ARCHIVE_FORMAT_ZIP, int filter = ARCHIVE_FILTER_NONE);

// An LHA archive (level 0 headers, method -lh0-) of stored files.
std::string LhaArchive(const std::vector<ArchiveEntry>& entries);

// A RAR archive (version 4, method store) of stored files.
std::string RarArchive(const std::vector<ArchiveEntry>& entries);

}  // namespace kestron

#endif  // KESTRON_TESTS_ARCHIVE_WRITER_H_
