#include "extract/extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>

#include "common/ascii.h"

namespace kestron {

namespace {

// A description found in the archive: its text (at most the limit) and
// whether it stood at the top level.
struct Candidate {
  std::string text;
  bool topLevel = false;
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

using Archive = std::unique_ptr<archive, decltype(&archive_read_free)>;

// Whether a ZIP file still has its end-of-central-directory record: read
// entry by entry, a ZIP cut off after its last entry's data looks whole.
bool HasZipEnd(int fd, int64_t size) {
  const int64_t tail = std::min<int64_t>(size, 22 + 65535);
  std::string bytes(static_cast<size_t>(tail), '\0');
  if (pread(fd, bytes.data(), bytes.size(), size - tail) != tail) return false;
  // The record is 22 bytes and a comment whose length it gives; it ends the
  // file exactly.
  const std::string signature("PK\x05\x06", 4);
  for (size_t at = bytes.rfind(signature); at != std::string::npos;
       at = at == 0 ? std::string::npos : bytes.rfind(signature, at - 1)) {
    if (at + 22 > bytes.size()) continue;
    size_t comment = static_cast<unsigned char>(bytes[at + 20]) |
                     static_cast<size_t>(static_cast<unsigned char>(bytes[at + 21])) << 8;
    if (at + 22 + comment == bytes.size()) return true;
  }
  return false;
}

}  // namespace

ExtractResult ExtractDescription(const std::string& upload,
                                 const std::string& nodeDir,
                                 const ExtractLimits& limits) {
  ExtractResult result;
  int dir = open(nodeDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    result.message = "cannot open the node work directory " + nodeDir;
    return result;
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closeDir{dir};

  auto corrupt = [&](const std::string& why) {
    ExtractResult r;
    if (!WriteNew(dir, "corrupt.dat", "")) {
      r.status = kExtractError;
      r.message = "cannot write corrupt.dat in " + nodeDir;
      return r;
    }
    r.status = kExtractCorrupt;
    r.message = upload + ": " + why;
    return r;
  };

  int fd = open(upload.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    result.message = "cannot read the upload " + upload;
    return result;
  }
  int64_t compressed = st.st_size;
  int probe = dup(fd);  // the reader takes `fd`; the ZIP check needs one

  Archive reader(archive_read_new(), &archive_read_free);
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_all(reader.get());
  struct ProbeCloser {
    int fd;
    ~ProbeCloser() {
      if (fd >= 0) close(fd);
    }
  } closeProbe{probe};
  // The reader takes the descriptor and closes it.
  if (archive_read_open_fd(reader.get(), fd, 64 * 1024) != ARCHIVE_OK) {
    close(fd);
    return corrupt(archive_error_string(reader.get())
                       ? archive_error_string(reader.get())
                       : "not an archive");
  }

  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::seconds(limits.maxSeconds);
  int64_t total = 0;
  std::optional<Candidate> diz;
  std::optional<Candidate> sdi;
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      return corrupt(archive_error_string(reader.get())
                         ? archive_error_string(reader.get())
                         : "damaged archive");
    }
    // Only the name's last part counts; the entry's path is never used.
    const char* pathname = archive_entry_pathname(entry);
    std::string path = pathname ? pathname : "";
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    bool topLevel = slash == std::string::npos;
    bool regular = archive_entry_filetype(entry) == AE_IFREG &&
                   archive_entry_hardlink(entry) == nullptr &&
                   archive_entry_symlink(entry) == nullptr;
    std::optional<Candidate>* slot = nullptr;
    if (regular && EqualIgnoringCase(name, "FILE_ID.DIZ")) slot = &diz;
    if (regular && EqualIgnoringCase(name, "DESC.SDI")) slot = &sdi;
    // The first one found is kept, unless a top-level one comes later.
    bool take = slot && (!*slot || (topLevel && !(*slot)->topLevel));
    Candidate found;
    found.topLevel = topLevel;

    for (;;) {
      la_ssize_t n = archive_read_data(reader.get(), buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) {
        return corrupt(archive_error_string(reader.get())
                           ? archive_error_string(reader.get())
                           : "damaged entry");
      }
      total += n;
      if (total > limits.maxSize) return corrupt("larger than the size limit");
      if (total > limits.maxRatio * std::max<int64_t>(compressed, 1)) {
        return corrupt("expands beyond the ratio limit");
      }
      if (std::chrono::steady_clock::now() > deadline) {
        return corrupt("took longer than the time limit");
      }
      if (take && found.text.size() < kMaxDescriptionBytes) {
        found.text.append(buffer.data(),
                          std::min<size_t>(static_cast<size_t>(n),
                                           kMaxDescriptionBytes - found.text.size()));
      }
    }
    if (take) *slot = std::move(found);
  }

  if (archive_format(reader.get()) == ARCHIVE_FORMAT_ZIP &&
      !HasZipEnd(probe, compressed)) {
    return corrupt("truncated: no end of the central directory");
  }

  const std::optional<Candidate>& description = diz ? diz : sdi;
  if (!description) {
    result.status = kExtractNoDescription;
    return result;
  }
  if (!WriteNew(dir, "file_id.diz", description->text)) {
    result.status = kExtractError;
    result.message = "cannot write file_id.diz in " + nodeDir;
    return result;
  }
  result.status = kExtractWritten;
  return result;
}

}  // namespace kestron
