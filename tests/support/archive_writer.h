// Archives made by the tests: anything libarchive writes, and the formats it
// does not write (LHA, RAR in its versions 4 and 5) in their simplest,
// stored form.
#ifndef KESTRON_TESTS_ARCHIVE_WRITER_H_
#define KESTRON_TESTS_ARCHIVE_WRITER_H_

#include <archive.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestron {

struct ArchiveEntry {
  std::string path;  // a folder when it ends with '/'
  std::string content;
  std::string linkTarget = "";  // a symbolic link when set
  int64_t hole = 0;  // a sparse file: a hole of this many bytes before content
  // The size the header declares, when it is not the content's (LHA, RAR;
  // a sparse file has a hole after its content up to it).
  int64_t declaredSize = -1;
};

// Options for libarchive's writer ("iso9660:!rockridge"), and the
// passphrase an encrypting one needs ("zip:encryption=zipcrypt").
struct WriteOptions {
  std::string options{};
  std::string passphrase{};
};

// Writes `entries` to `file` with libarchive: `format` and `filter` are
// libarchive's codes.
void WriteArchive(const std::string& file, const std::vector<ArchiveEntry>& entries,
                  int format = ARCHIVE_FORMAT_ZIP, int filter = ARCHIVE_FILTER_NONE,
                  const WriteOptions& options = {});

// A gzip stream of `prefix`, then `block` (3 bytes to 32 KiB) `count` times,
// then `suffix`, made without a compressor: the repeats are back-references,
// so a few megabytes stand for gigabytes.
std::string GzipOfRepeats(const std::string& prefix, const std::string& block,
                          int64_t count, const std::string& suffix);

// A tar header block (ustar) of an entry `name` of `size` bytes.
std::string TarHeader(const std::string& name, int64_t size);

// The blocks of an old-style GNU sparse file one byte long whose map lists
// empty regions only: its header, four of them, and extension blocks of 21
// each, the last one with `more` false.
std::string GnuSparseHeader(const std::string& name);
std::string GnuSparseExtension(bool more);

// How an LHA archive spells its names: level 0 headers hold each name as its
// bytes are (a DOS code page, Shift-JIS in Japan); level 2 headers hold them
// as UTF-16 in an extended header, from the UTF-8 of `path`.
enum class LhaNames { kRaw, kUtf16 };

// An LHA archive (method -lh0-) of stored files.
std::string LhaArchive(const std::vector<ArchiveEntry>& entries,
                       LhaNames names = LhaNames::kRaw);

// How a RAR 4 archive is made: whole; as the first volume of a set, every
// entry continuing in the next one (its header declares all its content,
// its data holds the first half); as a middle volume, every entry coming
// from the one before and continuing in the next (its data holds the
// second half); with a main header that says the headers after it are
// encrypted (they are not); or whole with a recovery record, a subblock
// (type 0x7a) named "RR", after its files.
enum class RarVariant {
  kWhole,
  kFirstVolume,
  kMiddleVolume,
  kEncryptedHeaders,
  kRecoveryRecord
};

// A RAR archive (version 4, method store) of stored files.
std::string RarArchive(const std::vector<ArchiveEntry>& entries,
                       RarVariant variant = RarVariant::kWhole);

// How a RAR 5 archive is made: whole; whole with a quick-open record, a
// service header (type 3) named "QO" after its files that copies their
// headers, and a locator for it in the main header, as the archiver writes
// one for its larger files; or as a middle volume, every file coming from
// the one before and continuing in the next (its data holds the second
// half of its content).
enum class Rar5Variant { kWhole, kQuickOpen, kMiddleVolume };

// A RAR archive in the version 5 format, of stored files and folders.
std::string Rar5Archive(const std::vector<ArchiveEntry>& entries,
                        Rar5Variant variant = Rar5Variant::kWhole);

}  // namespace kestron

#endif  // KESTRON_TESTS_ARCHIVE_WRITER_H_
