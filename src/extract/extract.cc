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

// Whether `bytes` are what a transfer protocol pads a file's last block
// with: all Ctrl-Z (XMODEM and its kin) or all NUL. None at all qualify.
bool IsPadding(std::string_view bytes) {
  for (char pad : {'\x1a', '\0'}) {
    if (bytes.find_first_not_of(pad) == std::string_view::npos) return true;
  }
  return false;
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

// Whether a ZIP file still has its end-of-central-directory record: read
// entry by entry, a ZIP cut off after its last entry's data looks whole.
bool HasZipEnd(int fd, int64_t size) {
  const int64_t tail = std::min<int64_t>(size, 22 + 65535);
  const std::string bytes = ReadAt(fd, size - tail, tail);
  // The record is 22 bytes and a comment whose length it gives; only
  // transfer padding may follow it.
  const std::string signature("PK\x05\x06", 4);
  for (size_t at = bytes.rfind(signature); at != std::string::npos;
       at = at == 0 ? std::string::npos : bytes.rfind(signature, at - 1)) {
    if (at + 22 > bytes.size()) continue;
    size_t end = at + 22 + Little(bytes, at + 20, 2);
    if (end <= bytes.size() && IsPadding(std::string_view(bytes).substr(end))) return true;
  }
  return false;
}

// Whether a whole RAR 4 end-of-archive block begins `rest`, and how long it
// is: CRC-16 (the low half of a CRC-32), type 0x7b, flags, size.
std::optional<size_t> Rar4End(std::string_view rest) {
  if (rest.size() < 7 || rest[2] != '\x7b') return std::nullopt;
  size_t size = Little(rest, 5, 2);
  if (size < 7 || size > rest.size() ||
      (Crc32(rest.substr(2, size - 2)) & 0xffff) != Little(rest, 0, 2)) {
    return std::nullopt;
  }
  return size;
}

// The same for RAR 5: CRC-32, the size of what follows as a variable-length
// number (seven bits a byte), then type 5.
std::optional<size_t> Rar5End(std::string_view rest) {
  size_t at = 4;
  uint64_t size = 0;
  for (int shift = 0; at < rest.size() && shift < 64; shift += 7) {
    unsigned char c = static_cast<unsigned char>(rest[at++]);
    size |= static_cast<uint64_t>(c & 0x7f) << shift;
    if (!(c & 0x80)) break;
  }
  if (rest.size() < 6 || size == 0 || size > rest.size() - at || rest[at] != '\x05' ||
      Crc32(rest.substr(4, at - 4 + size)) != Little(rest, 0, 4)) {
    return std::nullopt;
  }
  return at + size;
}

// Whether a RAR archive whose reader looked for its next block at `at` ends
// there: with a whole end-of-archive block, or (in version 4, whose older
// archivers wrote none) at the end of the file; only transfer padding may
// follow. libarchive takes a file cut short inside a block header for its
// end.
bool RarEndsAt(int format, int fd, int64_t at, int64_t size) {
  const std::string rest = ReadAt(fd, at, size - at);
  if (format == ARCHIVE_FORMAT_RAR && IsPadding(rest)) return true;
  std::optional<size_t> end = format == ARCHIVE_FORMAT_RAR ? Rar4End(rest) : Rar5End(rest);
  return end && IsPadding(std::string_view(rest).substr(*end));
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

  Reading Run() {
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

 private:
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
