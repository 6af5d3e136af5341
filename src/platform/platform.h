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
#include <vector>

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
  // go to the end of the file, and the read position afterwards is not
  // defined; otherwise they go at the current position and move it past
  // them. Returns false when not all could be written (always for a file
  // opened to read).
  virtual bool Write(const char* data, size_t size) = 0;

  // Moves the position (of reads, and of writes to a file not opened to
  // append) to `offset` bytes from the start. An offset before the start
  // fails; an offset beyond the end succeeds (a read there then takes
  // nothing).
  virtual bool Seek(int64_t offset) = 0;

  // Reads up to `size` bytes at `offset` from the start, as Read does; the
  // read position afterwards is not defined. Files that can read at an
  // offset in one step override it.
  virtual int64_t ReadAt(int64_t offset, char* buffer, size_t size) {
    return Seek(offset) ? Read(buffer, size) : -1;
  }

  // The file's length in bytes, or -1 when it cannot be told.
  virtual int64_t Length() = 0;

  // Cuts the file to `length` bytes; the position afterwards is not
  // defined. Returns false on failure (always for a negative length or a
  // file opened to read).
  virtual bool Truncate(int64_t length) = 0;

  // Makes what was written to the file reach the disk before it returns, so
  // that a file renamed into place afterwards is whole after a crash.
  // Returns false when that cannot be made sure. For a file opened only to
  // read, the result is not defined.
  virtual bool Sync() = 0;

  // Closes the file; later calls fail. Returns false when the close reported
  // an error (for a written file: the data may not have reached the disk).
  // The destructor closes a file that is still open and ignores the result.
  virtual bool Close() = 0;
};

// A directory is never opened, in any mode. Two files open on one name
// share its bytes: what one writes, the other reads.
enum class OpenMode {
  // Read an existing regular file (a link to one is followed), never
  // blocking on open. The file cannot be written or cut.
  kRead,
  // As kRead, and only a regular file: never through a symbolic link, never
  // a directory, device or pipe.
  kReadRegular,
  // Append: created when missing (taking an existing case variant of the
  // name if there is one); writes go to the end; reads are allowed too.
  kAppend,
  // Write: created when missing (taking an existing case variant of the
  // name, as for kAppend), emptied when present. The file cannot be read.
  kWrite,
};

enum class FileKind { kFile, kDirectory, kOther };

struct FileStatus {
  FileKind kind;
  // The length in bytes of a file; 0 for anything else.
  int64_t size;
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
  // false and nothing else happens. A file that is still open may be
  // deleted, and then stays whole for whoever has it open (reads and writes
  // on it go on working) while its name may stay taken until the last of
  // them closes it; or the deletion fails and leaves the file as it was (the
  // Windows 95 family cannot share a file for deletion).
  virtual bool RemoveFile(const std::string& name) = 0;

  // Moves the file `from` to `to`, also to another disk. Never replaces an
  // existing `to`: then, and on any other failure, the result is false, the
  // file stays at `from`, and no partial file is left behind.
  virtual bool RenameFile(const std::string& from, const std::string& to) = 0;

  // What `name` names: a file with its length, a directory, or something
  // else (a device, a pipe); links are followed. Nothing when nothing is
  // there or it cannot be told. A name that ends with a backslash names
  // only a directory.
  virtual std::optional<FileStatus> StatFile(const std::string& name) = 0;

  // The names of the entries of the directory `name` (which may end with a
  // backslash), spelled as they were made, "." and ".." left out, in no set
  // order. Nothing when it is no directory or cannot be read.
  virtual std::optional<std::vector<std::string>> ListDirectory(
      const std::string& name) = 0;

  // Whether new files can be made in the directory `dir` (which may end with
  // a backslash): it exists as a directory and, on a POSIX system, this
  // program may write to it and search it. (On Windows only the making of a
  // file tells whether an access list refuses it.) False for a missing
  // directory or a name that is no directory.
  virtual bool CanCreateIn(const std::string& dir) = 0;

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
  // started or had to be ended. A platform that hands the interpreter one
  // line of text refuses (-1, nothing run) a call whose line
  // "<batch> <upload> <nodeDir>" is longer than the board's interpreter
  // takes (255 characters); one that hands it the three apart sets no such
  // bound.
  virtual int RunCheckBatch(const std::string& batch,
                            const std::string& upload,
                            const std::string& nodeDir,
                            int timeoutMilliseconds) = 0;

  // The value of the environment variable `name`, if it is set.
  virtual std::optional<std::string> ReadEnvironment(const std::string& name) = 0;
};

// The platform of the machine the program runs on. Every pause lasts its
// time divided by `pauseDivisor`: the programs use 1, and test builds
// shorten the checker's waits with it.
std::unique_ptr<Platform> CreateHostPlatform(int pauseDivisor = 1);

}  // namespace kestron

#endif  // KESTRON_PLATFORM_PLATFORM_H_
