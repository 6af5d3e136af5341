#include "extract/extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "common/ascii.h"
#include "extract/run_bounds.h"

namespace kestron {

namespace {

constexpr char kCorruptMarker[] = "corrupt.dat";
constexpr char kDescription[] = "file_id.diz";

// For the tests alone: with this variable in its environment, the extractor
// stops itself (SIGSTOP) once it holds the upload and the node work directory
// open, so that a test sees its descriptors at a moment it knows.
constexpr char kTestStopVariable[] = "KESTRON_EXTRACT_TEST_STOP";

// A description found in the archive: its text (at most the limit) and
// whether it stood at the top level.
struct Candidate {
  std::string text;
  bool topLevel = false;
};

// What reading the archive found: why it is damaged (empty when it is
// sound), and its descriptions.
struct Reading {
  std::string damage;
  std::optional<Candidate> diz;
  std::optional<Candidate> sdi;
};

// Writes `content` as `name` in the directory `dir` as a new file: an
// existing name (a link among them) is removed first, never followed.
bool WriteNew(int dir, const char* name, const std::string& content) {
  if (unlinkat(dir, name, 0) != 0 && errno != ENOENT) return false;
  int fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return close(fd) == 0;
}

struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) close(fd);
  }
};

using Archive = std::unique_ptr<archive, decltype(&archive_read_free)>;

// `size` bytes of `fd` from `at`, or fewer at its end.
std::string ReadAt(int fd, int64_t at, int64_t size) {
  std::string bytes(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
  ssize_t n = bytes.empty() ? 0 : pread(fd, bytes.data(), bytes.size(), at);
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

// Whether the bytes of `fd` from `at` to its end, `size`, are what a
// transfer protocol pads a file's last block with: all Ctrl-Z (XMODEM and
// its kin) or all NUL. None at all qualify.
bool IsPaddingFrom(int fd, int64_t at, int64_t size) {
  constexpr int64_t kChunk = 64 * 1024;
  if (at >= size) return true;
  const std::string first = ReadAt(fd, at, 1);
  if (first != std::string(1, '\x1a') && first != std::string(1, '\0')) return false;
  for (; at < size; at += kChunk) {
    const std::string chunk = ReadAt(fd, at, std::min(kChunk, size - at));
    if (chunk.empty() || chunk.find_first_not_of(first[0]) != std::string::npos) return false;
  }
  return true;
}

uint32_t Little(std::string_view bytes, size_t at, int count) {
  uint32_t v = 0;
  for (int k = count - 1; k >= 0; --k) {
    v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(k)]);
  }
  return v;
}

uint32_t Crc32(std::string_view data) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Whether the end-of-central-directory record at `at` in `fd` has the
// central directory it gives right before it, or is a ZIP64 archive's,
// whose locator stands there.
bool HasDirectoryBefore(int fd, int64_t at, std::string_view record) {
  if (at >= 20 && ReadAt(fd, at - 20, 4) == std::string("PK\x06\x07", 4)) return true;
  const int64_t directory = Little(record, 12, 4);
  if (directory == 0) return true;  // no entries
  return directory <= at && ReadAt(fd, at - directory, 4) == std::string("PK\x01\x02", 4);
}

// Whether a ZIP file has a whole end-of-central-directory record where
// unzip looks for it, in its last 22 + 65,535 bytes: the comment it gives
// within the file, and its central directory before it. Read entry by
// entry, a ZIP cut off after its last entry's data looks whole. Any bytes
// may follow the record (transfer programs fill a last block with what
// they like), and any may come before the first entry (a self-extractor's
// program).
bool HasZipEnd(int fd, int64_t size) {
  const int64_t tail = std::min<int64_t>(size, 22 + 65535);
  const std::string bytes = ReadAt(fd, size - tail, tail);
  const std::string signature("PK\x05\x06", 4);
  for (size_t at = bytes.rfind(signature); at != std::string::npos;
       at = at == 0 ? std::string::npos : bytes.rfind(signature, at - 1)) {
    if (at + 22 > bytes.size() || at + 22 + Little(bytes, at + 20, 2) > bytes.size()) continue;
    if (HasDirectoryBefore(fd, size - tail + static_cast<int64_t>(at),
                           std::string_view(bytes).substr(at, 22))) {
      return true;
    }
  }
  return false;
}

// A block of a RAR archive as the end check walks it: its whole length,
// its data included, and whether it describes a file or ends the archive.
struct RarBlock {
  uint64_t size = 0;
  bool file = false;
  bool end = false;
};

// RAR 4's block at `at` in `fd` of `size` bytes, when it is whole: CRC-16
// (the low half of a CRC-32), type, flags, header size, and with flag
// 0x8000 the size of the data after the header (a file header or subblock
// of 4 GiB or more, flag 0x0100, has its high half 32 bytes in). The CRC is
// the header's in a subblock (type 0x7a) and in an end block.
std::optional<RarBlock> Rar4Block(int fd, int64_t at, int64_t size) {
  const std::string start = ReadAt(fd, at, 7);
  if (start.size() < 7) return std::nullopt;
  const char type = start[2];
  const uint32_t flags = Little(start, 3, 2);
  const uint32_t headerSize = Little(start, 5, 2);
  const std::string header = ReadAt(fd, at, headerSize);
  if (headerSize < 7 || header.size() < headerSize) return std::nullopt;
  if ((type == '\x7a' || type == '\x7b') &&
      (Crc32(std::string_view(header).substr(2)) & 0xffff) != Little(header, 0, 2)) {
    return std::nullopt;
  }
  uint64_t whole = headerSize;
  if (flags & 0x8000) {
    if (headerSize < 11) return std::nullopt;
    whole += Little(header, 7, 4);
    if ((type == '\x74' || type == '\x7a') && (flags & 0x0100)) {
      if (headerSize < 36) return std::nullopt;
      whole += uint64_t{Little(header, 32, 4)} << 32;
    }
  }
  if (whole > static_cast<uint64_t>(size - at)) return std::nullopt;
  return RarBlock{whole, type == '\x74', type == '\x7b'};
}

// Takes RAR 5's variable-length number (seven bits a byte, low ones first,
// at most ten bytes) at `at` in `bytes`, and moves `at` past it.
bool TakeVint(std::string_view bytes, size_t& at, uint64_t& value) {
  value = 0;
  for (int shift = 0; at < bytes.size() && shift < 70; shift += 7) {
    const unsigned char c = static_cast<unsigned char>(bytes[at++]);
    if (shift < 64) value |= static_cast<uint64_t>(c & 0x7f) << shift;
    if (!(c & 0x80)) return true;
  }
  return false;
}

// RAR 5's block at `at` in `fd` of `size` bytes, when it is whole: the
// header's CRC-32, the header's size (at most 2 MB), its type and flags,
// with flag 0x0001 the size of its extra area, with 0x0002 that of the data
// after it; the CRC covers the header from its size on.
std::optional<RarBlock> Rar5Block(int fd, int64_t at, int64_t size) {
  constexpr uint64_t kMaxHeader = 2 << 20;
  const std::string start = ReadAt(fd, at, 4 + 3);
  size_t sizeEnd = 4;
  uint64_t headerSize = 0;
  if (!TakeVint(start, sizeEnd, headerSize) || headerSize == 0 || headerSize > kMaxHeader) {
    return std::nullopt;
  }
  const std::string header = ReadAt(fd, at + 4, static_cast<int64_t>(sizeEnd - 4 + headerSize));
  if (header.size() < sizeEnd - 4 + headerSize || Crc32(header) != Little(start, 0, 4)) {
    return std::nullopt;
  }
  size_t field = sizeEnd - 4;
  uint64_t type = 0, flags = 0, extra = 0, data = 0;
  if (!TakeVint(header, field, type) || !TakeVint(header, field, flags) ||
      ((flags & 0x0001) && !TakeVint(header, field, extra)) ||
      ((flags & 0x0002) && !TakeVint(header, field, data))) {
    return std::nullopt;
  }
  const uint64_t whole = 4 + header.size();
  if (whole > static_cast<uint64_t>(size - at) || data > static_cast<uint64_t>(size - at) - whole) {
    return std::nullopt;
  }
  return RarBlock{whole + data, type == 2, type == 5};
}

// Whether a RAR archive whose reader looked for its next entry at `at`
// ends there: its blocks from there, service blocks (a recovery record, a
// quick-open record) among them, run whole to a whole end block, and only
// transfer padding follows. In version 4, whose older archivers wrote no
// end block, the file may end in its place. A file block there is one the
// reader never gave: no end. libarchive takes a file cut short inside a
// block header for its end, and reads an archive of no file at all, or a
// volume that begins inside one, in one go from its start (`at` is 0).
bool RarEndsAt(int format, int fd, int64_t at, int64_t size) {
  const bool version4 = format == ARCHIVE_FORMAT_RAR;
  const std::string signature = version4 ? std::string("Rar!\x1a\x07\x00", 7)
                                         : std::string("Rar!\x1a\x07\x01\x00", 8);
  if (ReadAt(fd, at, static_cast<int64_t>(signature.size())) == signature) {
    at += static_cast<int64_t>(signature.size());
  }
  for (;;) {
    if (IsPaddingFrom(fd, at, size)) return version4;
    const std::optional<RarBlock> block =
        version4 ? Rar4Block(fd, at, size) : Rar5Block(fd, at, size);
    if (!block || block->file) return false;
    at += static_cast<int64_t>(block->size);
    if (block->end) return IsPaddingFrom(fd, at, size);
  }
}

// Whether `fd` is one volume of a RAR set: its main header, right after
// the signature, says so (flag 0x0001 in either version).
bool IsRarVolume(int fd) {
  const std::string start = ReadAt(fd, 0, 8 + 4 + 3 + 3 * 10);
  if (start.compare(0, 7, std::string("Rar!\x1a\x07\x00", 7)) == 0) {
    return start.size() >= 7 + 5 && start[7 + 2] == '\x73' && (Little(start, 7 + 3, 2) & 0x0001);
  }
  if (start.compare(0, 8, std::string("Rar!\x1a\x07\x01\x00", 8)) != 0) return false;
  size_t field = 8 + 4;
  uint64_t headerSize = 0, type = 0, flags = 0, extra = 0, archiveFlags = 0;
  return TakeVint(start, field, headerSize) && TakeVint(start, field, type) && type == 1 &&
         TakeVint(start, field, flags) && (!(flags & 0x0001) || TakeVint(start, field, extra)) &&
         TakeVint(start, field, archiveFlags) && (archiveFlags & 0x0001);
}

// Whether the archive, read to its end by `reader`, ends where its format
// says: a file cut short at the border of two entries reads as a whole
// one. `fd` is the upload itself, whose position the reader's is when no
// decompression lies between them.
std::string EndDamage(archive* reader, int fd, int64_t size) {
  const int format = archive_format(reader) & ARCHIVE_FORMAT_BASE_MASK;
  if (format == ARCHIVE_FORMAT_ZIP && !HasZipEnd(fd, size)) {
    return "truncated: no end of the central directory";
  }
  if (archive_filter_count(reader) != 1) return "";
  // Where the reader looked for the header that was not there.
  const int64_t at = archive_read_header_position(reader);
  if (format == ARCHIVE_FORMAT_LHA && ReadAt(fd, at, 1) != std::string(1, '\0')) {
    return "truncated: no end mark";
  }
  if ((format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5) &&
      !RarEndsAt(format, fd, at, size)) {
    return "truncated: no end of the archive";
  }
  return "";
}

// Enables the decompressions libarchive does itself, and only those: asked
// for one it would hand to an outside program (lzop, lrzip, grzip, or any
// whose library it was built without), it answers ARCHIVE_WARN. Each is
// tried on a reader of its own first, so no upload ever starts a program.
void SupportBuiltInFilters(archive* reader) {
  using Support = int (*)(archive*);
  for (Support support :
       {archive_read_support_filter_bzip2, archive_read_support_filter_compress,
        archive_read_support_filter_grzip, archive_read_support_filter_gzip,
        archive_read_support_filter_lrzip, archive_read_support_filter_lz4,
        archive_read_support_filter_lzip, archive_read_support_filter_lzma,
        archive_read_support_filter_lzop, archive_read_support_filter_rpm,
        archive_read_support_filter_uu, archive_read_support_filter_xz,
        archive_read_support_filter_zstd}) {
    Archive trial(archive_read_new(), &archive_read_free);
    if (support(trial.get()) == ARCHIVE_OK) support(reader);
  }
}

// A name is only ever compared with FILE_ID.DIZ and DESC.SDI, so no name may
// stop the reading. libarchive converts every name to the locale's
// character set, and gives up on an LHA entry whose name does not convert:
// in a UTF-8 locale every Unicode name converts, and an LHA name in a code
// page (Shift-JIS, a DOS one) is read as Latin-1, in which every byte is a
// character and ASCII stays itself.
void ReadAnyName(archive* reader) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  archive_read_set_options(reader, "lha:hdrcharset=ISO-8859-1");
}

// The entry's name, in whatever form libarchive can give it.
std::string EntryName(archive_entry* entry) {
  if (const char* name = archive_entry_pathname(entry)) return name;
  const char* utf8 = archive_entry_pathname_utf8(entry);
  return utf8 ? utf8 : "";
}

// Whether a warning is about a name (or a link target, user or group name)
// in a character set that does not convert: never damage.
bool IsNameWarning(const char* message) {
  std::string_view text = message ? message : "";
  return text.find("cannot be converted") != std::string_view::npos ||
         text.find("can't be converted") != std::string_view::npos;
}

// Whether an entry of this type can hold data: a folder, link, device,
// pipe or socket has none to read (libarchive refuses to read a RAR 5
// folder's).
bool HoldsData(archive_entry* entry) {
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
    case AE_IFLNK:
    case AE_IFCHR:
    case AE_IFBLK:
    case AE_IFIFO:
    case AE_IFSOCK:
      return false;
    default:
      return archive_entry_symlink(entry) == nullptr;
  }
}

// Why an archive is damaged when its reading passes the memory limit.
std::string PastMemory(const ExtractLimits& limits) {
  return "passes the memory limit (" + std::to_string(limits.maxMemory) + " bytes)";
}

// Reads the whole archive in the upload `fd` of `size` bytes, within
// `limits`.
class ArchiveReading {
 public:
  ArchiveReading(int fd, int64_t size, const ExtractLimits& limits)
      : reader_(archive_read_new(), &archive_read_free),
        fd_(fd),
        size_(size),
        limits_(limits) {}

  // A volume of a RAR set read alone is damaged as a rule (its first
  // entry or last may go on in another volume), and its reason says why.
  Reading Run() {
    Reading reading = ReadAll();
    if (!reading.damage.empty() && IsRarVolume(fd_)) {
      reading.damage += " (one volume of a set, read alone)";
    }
    return reading;
  }

 private:
  Reading ReadAll() {
    archive* reader = reader_.get();
    SupportBuiltInFilters(reader);
    archive_read_support_format_all(reader);
    ReadAnyName(reader);
    if (archive_read_open_fd(reader, fd_, 64 * 1024) != ARCHIVE_OK) {
      return Damaged(Failure("not an archive"));
    }
    Reading found;
    for (int64_t entries = 0;; ++entries) {
      archive_entry* entry = nullptr;
      int r = archive_read_next_header(reader, &entry);
      if (r == ARCHIVE_EOF) break;
      if (r == ARCHIVE_WARN && IsNameWarning(archive_error_string(reader))) r = ARCHIVE_OK;
      if (r != ARCHIVE_OK) return Damaged(Failure("damaged header"));
      if (entries >= limits_.maxEntries) {
        return Damaged("more entries than the entry limit (" +
                       std::to_string(limits_.maxEntries) + ")");
      }
      if (archive_entry_is_encrypted(entry)) return Damaged("encrypted");
      if (std::string why = PastLimits(); !why.empty()) return Damaged(why);
      if (!HoldsData(entry)) continue;
      if (std::string why = ReadEntry(entry, found); !why.empty()) return Damaged(why);
    }
    if (std::string why = EndDamage(reader, fd_, size_); !why.empty()) return Damaged(why);
    return found;
  }

  static Reading Damaged(std::string why) {
    Reading r;
    r.damage = std::move(why);
    return r;
  }

  // Why the reader failed, in its words where it has some.
  std::string Failure(const char* otherwise) const {
    // (Asked before a format is known, libarchive crashes.)
    if (archive_format(reader_.get()) != 0 &&
        archive_read_has_encrypted_entries(reader_.get()) == 1) {
      return "encrypted";
    }
    if (archive_errno(reader_.get()) == ENOMEM) return PastMemory(limits_);
    const char* error = archive_error_string(reader_.get());
    return error ? error : otherwise;
  }

  // The bytes the archive has expanded to so far: the data stored in its
  // entries (holes not counted), or the decompressed stream its headers and
  // data come from, whichever is more.
  std::string PastLimits() const {
    int64_t expanded = std::max<int64_t>(stored_, archive_filter_bytes(reader_.get(), 0));
    if (expanded > limits_.maxSize) return "larger than the size limit";
    // More than maxRatio times the upload, without overflow.
    if ((expanded - 1) / std::max<int64_t>(size_, 1) >= limits_.maxRatio) {
      return "expands beyond the ratio limit";
    }
    return "";
  }

  // Reads one entry's data to its end; keeps it as a description when it
  // is one. Returns why the archive is damaged, or nothing.
  std::string ReadEntry(archive_entry* entry, Reading& found) {
    // Only the name's last part counts; the entry's path is never used.
    const std::string path = EntryName(entry);
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const bool topLevel = slash == std::string::npos;
    const bool regular = archive_entry_filetype(entry) == AE_IFREG &&
                         archive_entry_hardlink(entry) == nullptr;
    std::optional<Candidate>* slot = nullptr;
    if (regular && EqualIgnoringCase(name, "FILE_ID.DIZ")) slot = &found.diz;
    if (regular && EqualIgnoringCase(name, "DESC.SDI")) slot = &found.sdi;
    // The first one found is kept, unless a top-level one comes later.
    const bool take = slot && (!*slot || (topLevel && !(*slot)->topLevel));
    Candidate candidate;
    candidate.topLevel = topLevel;

    const bool sparse = archive_entry_sparse_count(entry) > 0;
    int64_t end = 0;  // of the data so far, holes included
    for (;;) {
      const void* block = nullptr;
      size_t length = 0;
      la_int64_t offset = 0;
      int r = archive_read_data_block(reader_.get(), &block, &length, &offset);
      if (r == ARCHIVE_EOF) {
        // A sparse file may end in a hole: its end is where the reader
        // stands now.
        if (sparse) end = std::max<int64_t>(end, offset);
        break;
      }
      if (r != ARCHIVE_OK) return Failure("damaged entry");
      stored_ += static_cast<int64_t>(length);
      end = std::max<int64_t>(end, offset + static_cast<int64_t>(length));
      if (std::string why = PastLimits(); !why.empty()) return why;
      if (take) Keep(candidate.text, offset, static_cast<const char*>(block), length);
    }
    if (archive_entry_size_is_set(entry) && end < archive_entry_size(entry)) {
      return "truncated: an entry holds " + std::to_string(end) + " of its " +
             std::to_string(archive_entry_size(entry)) + " bytes";
    }
    if (take) *slot = std::move(candidate);
    return "";
  }

  // Adds a block of data at `offset` to a description, a hole before it
  // as zeros, up to the description's limit.
  static void Keep(std::string& text, int64_t offset, const char* data, size_t length) {
    if (offset >= static_cast<int64_t>(kMaxDescriptionBytes)) return;
    text.resize(std::max(text.size(), static_cast<size_t>(offset)), '\0');
    text.append(data, std::min(length, kMaxDescriptionBytes - text.size()));
  }

  Archive reader_;
  int fd_;
  int64_t size_;
  const ExtractLimits& limits_;
  int64_t stored_ = 0;
};

}  // namespace

std::string ErrorLine(const std::string& message) {
  // One line, whatever names an archive or libarchive put in it.
  std::string line = "kestron-extract: " + message;
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
  }
  return line + "\n";
}

ExtractResult ExtractDescription(const std::string& upload,
                                 const std::string& nodeDir,
                                 const ExtractLimits& limits) {
  ExtractResult result;
  int dir = open(nodeDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    result.message = "cannot open the node work directory " + nodeDir;
    return result;
  }
  Closer closeDir{dir};

  // The reader reads it and the end checks read it at their own offsets.
  int fd = open(upload.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  Closer closeUpload{fd};
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result.message = "cannot read the upload " + upload;
    return result;
  }
  auto failed = [&](const std::string& why) {
    unlinkat(dir, kCorruptMarker, 0);
    result.message = why;
    return result;
  };
  if (!WriteNew(dir, kCorruptMarker, "")) return failed("cannot write corrupt.dat in " + nodeDir);
  if (std::getenv(kTestStopVariable)) raise(SIGSTOP);

  // From here every bound holds, whatever happens inside libarchive.
  ArmDeadline(limits.maxSeconds,
              ErrorLine(upload + ": took longer than the time limit (" +
                        std::to_string(limits.maxSeconds) + " s)"),
              kExtractCorrupt);
  if (!LimitMemory(limits.maxMemory, ErrorLine(upload + ": " + PastMemory(limits)),
                   kExtractCorrupt)) {
    EndBounds();
    return failed("cannot set the memory limit");
  }
  const Reading reading = ArchiveReading(fd, st.st_size, limits).Run();
  EndBounds();

  if (!reading.damage.empty()) {
    result.status = kExtractCorrupt;
    result.message = upload + ": " + reading.damage;
    return result;
  }
  const std::optional<Candidate>& description = reading.diz ? reading.diz : reading.sdi;
  if (description && !WriteNew(dir, kDescription, description->text)) {
    return failed("cannot write file_id.diz in " + nodeDir);
  }
  if (unlinkat(dir, kCorruptMarker, 0) != 0) {
    return failed("cannot remove corrupt.dat in " + nodeDir);
  }
  result.status = description ? kExtractWritten : kExtractNoDescription;
  return result;
}

}  // namespace kestron
