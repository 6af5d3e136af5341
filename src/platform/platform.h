// The one interface through which the checker reaches the operating system.
//
// Every name handed to these operations is a name as the board writes it:
// Windows form, a backslash between components, letter case not significant
// ("WORK\Info.3" and "work\INFO.3" name one file). Each implementation maps
// such names onto its own file system. Nothing here keeps a file locked:
// every file is opened shared, so the board may read and write it meanwhile.
#ifndef KESTRON_PLATFORM_PLATFORM_H_
#define KESTRON_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kestron {

// An open file, read and written as raw bytes. Text mode is the caller's
// business (see common/text_reader.h and common/text_writer.h).
class File {
 public:
  virtual ~File() = default;

  // Reads up to `size` bytes at the current position. Returns the number of
  // bytes read, 0 at the end of the file, or -1 when the read failed. Once
  // a read has taken less than asked, an implementation may report the end
  // at the next read without looking again (what another writer adds
  // meanwhile is then not read, as by a read made a moment earlier).
  virtual int64_t Read(char* buffer, size_t size) = 0;

  // Writes all `size` bytes. For a file opened to append, the bytes always
  // go to the end of the file. Returns false when not all could be written.
  virtual bool Write(const char* data, size_t size) = 0;

  // Moves the read position to `offset` bytes from the start. An offset
  // before the start fails; an offset beyond the end succeeds (a read there
  // then takes nothing).
  virtual bool Seek(int64_t offset) = 0;

  // Reads up to `size` bytes at `offset` from the start, as Read does; the
  // read position afterwards is not defined. Files that can read at an
  // offset in one step override it.
  virtual int64_t ReadAt(int64_t offset, char* buffer, size_t size) {
    return Seek(offset) ? Read(buffer, size) : -1;
  }

  // The file's length in bytes, or -1 when it cannot be told.
  virtual int64_t Length() = 0;

  // Cuts the file to `length` bytes. Returns false on failure.
  virtual bool Truncate(int64_t length) = 0;

  // Closes the file; later calls fail. Returns false when the close reported
  // an error (for a written file: the data may not have reached the disk).
  // The destructor closes a file that is still open and ignores the result.
  virtual bool Close() = 0;
};

enum class OpenMode {
  // Read an existing regular file (a link to one is followed), never
  // blocking on open.
  kRead,
  // Read an existing regular file only: never through a symbolic link,
  // never a directory, device or pipe, and never blocking on open.
  kReadRegular,
  // Append: created when missing (taking an existing case variant of the
  // name if there is one); writes go to the end; reads are allowed too.
  kAppend,
  // Write: created when missing, emptied when present.
  kWrite,
};

struct TimeOfDay {
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
  int second = 0;  // 0-59
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Files -------------------------------------------------------------

  // Opens `name` in `mode`, shared and without locks. Returns nullptr when
  // the file cannot be opened for any reason.
  virtual std::unique_ptr<File> OpenFile(const std::string& name,
                                         OpenMode mode) = 0;

  // Deletes the file `name`. A missing file is no error: the result is
  // false and nothing else happens.
  virtual bool RemoveFile(const std::string& name) = 0;

  // Moves the file `from` to `to`, also to another disk. Never replaces an
  // existing `to`: then, and on any other failure, the result is false, the
  // file stays at `from`, and no partial file is left behind.
  virtual bool RenameFile(const std::string& from, const std::string& to) = 0;

  // --- Time --------------------------------------------------------------

  // Pauses the calling thread for `milliseconds`.
  virtual void Pause(int milliseconds) = 0;

  // The local time of day.
  virtual TimeOfDay LocalTime() = 0;

  // --- Processes and environment ------------------------------------------

  // Runs the check batch `batch` on the upload `upload` for the node work
  // directory `nodeDir` (which ends with a backslash) through the platform's
  // command interpreter, with the checker's environment and current
  // directory, and waits until it ends. A batch still running after
  // `timeoutMilliseconds` is ended together with the processes it started.
  // Returns the interpreter's exit status, or -1 when it could not be
  // started or had to be ended.
  virtual int RunCheckBatch(const std::string& batch,
                            const std::string& upload,
                            const std::string& nodeDir,
                            int timeoutMilliseconds) = 0;

  // The value of the environment variable `name`, if it is set.
  virtual std::optional<std::string> ReadEnvironment(const std::string& name) = 0;
};

// The platform of the machine the program runs on.
std::unique_ptr<Platform> CreateHostPlatform();

}  // namespace kestron

#endif  // KESTRON_PLATFORM_PLATFORM_H_
