// The one interface through which the checker reaches the operating system.
//
// Every name handed to these operations is a name as the board writes it:
// Windows form, a backslash between components, letter case not significant
// ("WORK\Info.3" and "work\INFO.3" name one file). Each implementation maps
// such names onto its own file system. Nothing here keeps a file locked but
// LockFile: every file is opened shared, so the board may read and write it
// meanwhile.
#ifndef KESTRON_PLATFORM_PLATFORM_H_
#define KESTRON_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestron {

// What tells files apart, compared for equality only. A file keeps its
// identity while it is neither changed nor renamed (whether a rename gives
// it another is the platform's affair); one whose length changed has
// another, and so has one made anew under the name of a deleted file, even
// where the system gives it that file's number: POSIX takes the device,
// the inode number, the length and the change time with its nanoseconds,
// Windows the volume serial number, the file index, the length and the
// last write time, the memory platform a number of its own for each file
// it makes and the length. The volume and the index alone stay a file's
// while it is written to (its length and time then change).
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  int64_t size = 0;
  int64_t time = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// An open file, read and written as raw bytes. Text mode is the caller's
// business (see board/text_reader.h and board/text_writer.h).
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

  // The identity of the open file; nothing when it cannot be told.
  virtual std::optional<FileIdentity> Identity() = 0;

  // Closes the file; later calls fail. Returns false when the close reported
  // an error (for a written file: the data may not have reached the disk).
  // The destructor closes a file that is still open and ignores the result.
  virtual bool Close() = 0;
};

// Reads `file` from its position on, to its end or to its first `limit`
// bytes, whichever comes first. Nothing when a read failed.
std::optional<std::string> ReadUpTo(File& file, int64_t limit);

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
  // Only a regular file, never blocking on open: never a directory, device
  // or pipe. A symbolic link as the name's last component is followed only
  // when it belongs to this program's user or to the superuser (as Linux's
  // protected symlinks in a shared directory), so that whoever may write
  // to the directory cannot send the bytes into a file of their choice; so
  // is each link it leads to. (Windows, where only an administrator makes
  // a symbolic link, follows one.)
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

// What a name itself holds, a link at its end not followed (StatEntry).
struct EntryStatus {
  // kFile only for a regular file; a symbolic link is kOther, whatever it
  // leads to.
  FileKind kind = FileKind::kOther;
  // The regular file's identity, its length with it (kFile only).
  FileIdentity identity;
};

struct LocalDateTime {
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
  int second = 0;  // 0-59
  int year = 0;    // 1970-
  int month = 0;   // 1-12
  int day = 0;     // 1-31
};

// An exclusive lock on a file, held until the object goes (or the process
// ends, however it ends).
class HeldLock {
 public:
  virtual ~HeldLock() = default;
};

// Whether LockFile waits for a lock that another holds.
enum class LockWait { kAsk, kWait };

struct LockAttempt {
  // The lock, held; null when it was not had.
  std::unique_ptr<HeldLock> held;
  // Not had because another holds it.
  bool busy = false;
};

// How a check batch ended (RunCheckBatch).
struct BatchResult {
  enum class End {
    kNotStarted,  // it never ran: `reason` tells why
    kTimedOut,    // still running at its time limit: ended, with all it started
    kStopped,     // running as a stop was requested: ended, with all it started
    kExited,      // it ended by itself, with `status`
  };
  End end = End::kNotStarted;
  // Its exit status; -1 when a signal ended it (kExited only).
  int status = -1;
  // How long it ran, in milliseconds.
  int64_t milliseconds = 0;
  // The first kBatchOutputBytes of what it wrote to its standard output and
  // error, as one stream in the order written; whether it wrote more.
  std::string output;
  bool outputCut = false;
  // Why it never ran (kNotStarted only), as the log says it.
  std::string reason;
  // Whether it never ran because of what the upload's path or the command
  // line holds (kNotStarted only): the upload kept its own check from
  // running.
  bool refused = false;
};

// No more of a check batch's output is kept: the rest is read and thrown
// away, so that a batch never waits on a full pipe.
inline constexpr size_t kBatchOutputBytes = 4096;

// A directory changed more recently than this gives no stamp
// (DirectoryStamp).
inline constexpr int kDirectorySettleSeconds = 3;

// A log that has grown past this many bytes starts anew (WriteLog).
inline constexpr int64_t kLogRotateBytes = 1 << 20;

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

  // The identity of the file `name`, found as OpenFile finds a file to
  // read (a link followed); nothing when no file is there or its identity
  // cannot be told. It tells whether a name still holds the file that was
  // read under it. No system deletes a file by its identity, so a look at
  // the name followed by RemoveFile leaves a tiny window in which another
  // file put under the name meanwhile is deleted instead.
  virtual std::optional<FileIdentity> IdentifyFile(const std::string& name) = 0;

  // What the name `name` itself holds, found as StatFile finds it but never
  // through a symbolic link as its last component (the directories on its
  // way may be links): a regular file with its identity, a directory, or
  // something else (a link, a device, a pipe). Nothing when nothing is
  // there or it cannot be told. It tells whether an upload is a plain file
  // and still the one that was checked.
  virtual std::optional<EntryStatus> StatEntry(const std::string& name) = 0;

  // Moves the file `from` to `to`, also to another disk. Never replaces an
  // existing `to`: then, and on any other failure, the result is false, the
  // file stays at `from`, and no partial file is left behind (but by a
  // kill: see RenameFileNoting).
  virtual bool RenameFile(const std::string& from, const std::string& to) = 0;

  // Moves `from` to `to` as RenameFile does. A move to another disk copies
  // into a new file that it makes beside `to` and then puts in place; once
  // that file is made, and before a byte is copied, `notice` (when set) is
  // told its name (one these calls take) and identity. A kill of the
  // program during the copy leaves that file there; nothing else does. A
  // caller that notes the two can delete it at its next start while
  // IdentifyFile gives that name the noted volume and index. Nothing is
  // told when the identity cannot be told, nor by a move that does not
  // copy (the memory platform's never does).
  using CopyNotice = std::function<void(const std::string& temporary,
                                        const FileIdentity& identity)>;
  virtual bool RenameFileNoting(const std::string& from, const std::string& to,
                                const CopyNotice& notice) = 0;

  // Copies the file `from` (a plain file, a link to one followed) to a new
  // file `to`, also on another disk. Never replaces anything at `to` (in
  // any letter case): then, and on any other failure, the result is false
  // (LastErrorText tells why), `from` is left as it was, and no partial
  // file is left at `to`.
  virtual bool CopyToNewFile(const std::string& from, const std::string& to) = 0;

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

  // A stamp of the directory `name` (which may end with a backslash),
  // compared for equality only, that is another one after any entry of it
  // was made, deleted or renamed: a caller that read the directory under a
  // stamp need not read it again while the stamp is the same. Nothing when
  // it is no directory, or when the system cannot promise that much: on a
  // network file system (another machine's change may not be told), on
  // the Windows 95 family, and while the directory's last change is younger
  // than kDirectorySettleSeconds (a system's clock may give two changes in
  // one tick the same time). POSIX takes the device, the inode number and
  // the change and modification times, Windows the volume serial number,
  // the file index and the last write time, the memory platform a count of
  // the entries it made, deleted or renamed anywhere.
  virtual std::optional<FileIdentity> DirectoryStamp(const std::string& name) = 0;

  // Makes the directory `name` (which may end with a backslash) in a
  // directory that exists. True when a directory is there afterwards,
  // whether made now or before; false when it could not be made, or
  // something that is no directory has the name (LastErrorText tells why).
  virtual bool MakeDirectory(const std::string& name) = 0;

  // Whether new files can be made in the directory `dir` (which may end with
  // a backslash): it exists as a directory and, on a POSIX system, this
  // program may write to it and search it. (On Windows only the making of a
  // file tells whether an access list refuses it.) False for a missing
  // directory or a name that is no directory.
  virtual bool CanCreateIn(const std::string& dir) = 0;

  // Whether the board may name a file `name` in what it hands over (an
  // upload, its destination, its listing): the checker skips an upload
  // whose record names a path its platform does not accept. Asks nothing
  // of the file system. A POSIX system accepts no name with a "." or ".."
  // component (backslashes and slashes both separate components, and so
  // does the colon of a drive letter at the start): there such a component
  // leads out of the directories the board names, and no board writes one
  // for a real upload. Windows accepts every name, as it always has; so
  // does the memory platform, whose names are keys in which "." and ".."
  // are plain parts that reach no other directory.
  virtual bool AcceptsPath(const std::string& name) = 0;

  // The board name `name` as this system names the file, for a log line or
  // a message, so that a sysop can paste it into the system's own tools.
  // POSIX gives the path that OpenFile reaches: every backslash a slash, a
  // drive letter mapped onto its directory, and the letter case of what is
  // there as the disk spells it (what is not there stays as written); a
  // drive letter without a directory leaves `name` unchanged. Windows and
  // the memory platform give `name` unchanged. Nothing is changed on the
  // disk. The result is for people only: these calls take board names.
  virtual std::string DisplayName(const std::string& name) = 0;

  // Takes an exclusive lock on the file `name`, made empty when missing
  // (taking an existing case variant of the name, as OpenFile does); its
  // content is never read or written. Of all who ask for the lock on one
  // file (other processes, and other calls in this one), one holds it at a
  // time. kAsk returns at once: busy when another holds the lock. kWait
  // waits until the lock is free and takes it, or until a stop is
  // requested (the memory platform, which nothing else shares, answers as
  // kAsk). Neither held nor busy: the file could not be made, opened or
  // locked (LastErrorText tells why), or a stop came first. The check
  // batches never inherit the lock.
  virtual LockAttempt LockFile(const std::string& name, LockWait wait) = 0;

  // The system's reason why the last OpenFile, RenameFile, CopyToNewFile,
  // MakeDirectory or LockFile that failed did fail, as one line of text
  // without a line end ("No such file or directory"): for the log, never
  // for deciding anything. Only what this platform object did counts;
  // before any such failure the text is not defined.
  virtual std::string LastErrorText() = 0;

  // --- Time --------------------------------------------------------------

  // Pauses the calling thread for `milliseconds`, or until a stop is
  // requested (at once when one was). On Windows the status window's
  // messages are handled meanwhile.
  virtual void Pause(int milliseconds) = 0;

  // The local date and time of day.
  virtual LocalDateTime LocalTime() = 0;

  // --- Stops ---------------------------------------------------------------

  // Asks the checker to stop: what a stop signal (Linux: SIGTERM, SIGINT or
  // SIGHUP, once the program has the platform catch them) or the status
  // window's closing (Windows) does. Safe in a signal handler and a window
  // procedure. A pause, a batch's run and a wait for a lock then end at
  // once. On Linux and Windows the request is the process's: every
  // platform object of the process sees it.
  virtual void RequestStop() = 0;

  // Whether a stop was requested; once it was, for good.
  virtual bool StopRequested() = 0;

  // --- The log -------------------------------------------------------------

  // Appends one line to the log file `name`: the local date and time as
  // "YYYY-MM-DD HH:MM:SS", a blank, `text` and a line end (CR LF). The file
  // is opened for this line alone and closed again, so nothing holds it
  // across a pause; once it has grown past kLogRotateBytes it first becomes
  // `oldName` (an older one of that name goes). Where the program has
  // standard error (Linux), the line goes there too. A line that cannot be
  // written changes nothing else: the log never decides what the checker
  // does.
  virtual void WriteLog(const std::string& name, const std::string& oldName,
                        std::string_view text);

  // --- Processes and environment ------------------------------------------

  // Runs the check batch `batch` on the upload `upload` for the node work
  // directory `nodeDir` (which ends with a backslash) through the platform's
  // command interpreter, with the checker's environment and current
  // directory, no standard input, and its standard output and error into a
  // pipe that is read while it runs; and waits until it ends. A batch still
  // running after `timeoutMilliseconds`, or when a stop is requested, is
  // ended together with the processes it started; so is what a batch that
  // ends by itself leaves running, before this returns, so that nothing of
  // one check writes into the node work directory during the next (Linux
  // ends the batch's process group, which a process leaves only by
  // setsid; Windows its job object, which the Windows 95 family does not
  // have: there what the batch leaves running runs on). What the batch's
  // processes write after it ended is not waited for. A platform that
  // hands the interpreter one line of
  // text refuses (kNotStarted, nothing run) a call whose line
  // "<batch> <upload> <nodeDir>" is longer than the board's interpreter
  // takes (CheckBatchLineLimit); one that hands it the three apart sets no
  // such bound.
  virtual BatchResult RunCheckBatch(const std::string& batch,
                                    const std::string& upload,
                                    const std::string& nodeDir,
                                    int timeoutMilliseconds) = 0;

  // The longest line "<batch> <upload> <nodeDir>" that RunCheckBatch hands
  // on: 255 characters where the interpreter gets one line of text (as on
  // Windows), nothing where the three go apart and no such bound holds.
  virtual std::optional<size_t> CheckBatchLineLimit() = 0;

  // The value of the environment variable `name`, if it is set.
  virtual std::optional<std::string> ReadEnvironment(const std::string& name) = 0;

  // Sets the environment variable `name` to `value` (not empty) for this
  // program: ReadEnvironment and the check batches it runs afterwards see
  // it. Returns false when it could not be set.
  virtual bool SetEnvironment(const std::string& name,
                              const std::string& value) = 0;

  // Whether the program runs as the system's superuser (root on a POSIX
  // system), whom no file's permissions refuse: the batches it runs can
  // then touch every file of the machine. Windows has no such user: false.
  virtual bool RunsAsSuperuser() = 0;

 protected:
  // Writes `line` and a line end to standard error where the program has
  // one (WriteLog's copy); by default nowhere.
  virtual void WriteStandardError(std::string_view line) { (void)line; }
};

// The platform of the machine the program runs on. Every pause lasts its
// time divided by `pauseDivisor`: the programs use 1, and test builds
// shorten the checker's waits with it.
std::unique_ptr<Platform> CreateHostPlatform(int pauseDivisor = 1);

}  // namespace kestron

#endif  // KESTRON_PLATFORM_PLATFORM_H_
