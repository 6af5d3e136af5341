// The part of the sysop's tools that only a POSIX system can do and the
// checker never needs: whole paths of the caller's files, the program
// beside this one, processes that run on by themselves, kestron-submit's
// own lock, today's date, who runs the tool, the private directories in
// which the doctor tries a check batch, and the programs it looks for along
// a PATH and runs to look at the batches and the scanner. Everything else the tools reach goes
// through the platform.
#ifndef KESTRON_TOOLS_NON_PORTABLE_H_
#define KESTRON_TOOLS_NON_PORTABLE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestron {

// `path` made absolute as the board writes a path into an upload record:
// resolved as far as it is there (links followed, as realpath does), and
// what is not there yet normalised as text, so that no "." or ".."
// component and no doubled slash is left. Without `resolveName` its last
// component stays as given, never followed as a link (an upload's own
// name): only its directories are resolved.
std::string AbsolutePath(const std::string& path, bool resolveName = true);

// The program `name` in this program's own directory when it is there and
// can be run; else `name` itself, to be found along PATH.
std::string ProgramBeside(const std::string& name);

// This process's number, for names no other process forms.
long ProcessNumber();

// Today's date as the board writes it: MM-DD-YY, month first.
std::string TodayMonthFirst();

// Milliseconds on a clock that only runs forward, from some start: for
// telling how long something has taken, whatever the time of day does.
int64_t SteadyMilliseconds();

// Has SIGTERM, SIGINT and SIGHUP ask the host platform to stop, as the
// checker has them: a check batch that runs then ends at once, with all it
// started, and the tool goes on to clean up after it.
void CatchStopSignals();

// A new directory that only this user may enter, made in the directory
// `base` with a name of its own beginning with `prefix`: its whole path.
// Nothing when none could be made.
std::optional<std::string> MakePrivateDirectory(const std::string& base,
                                                const std::string& prefix);

// Deletes `path` with everything in it: a directory's links are deleted,
// never followed, and a directory that its owner had shut is opened for it
// first. Returns whether nothing is left.
bool RemoveTree(const std::string& path);

// The process's current directory is `path` while the object lives (when
// entered() says it could be entered), and the one before afterwards.
class CurrentDirectoryChange {
 public:
  explicit CurrentDirectoryChange(const std::string& path);
  ~CurrentDirectoryChange();
  bool entered() const { return entered_; }
  CurrentDirectoryChange(const CurrentDirectoryChange&) = delete;
  CurrentDirectoryChange& operator=(const CurrentDirectoryChange&) = delete;

 private:
  int before_ = -1;
  bool entered_ = false;
};

// A program started in a session of its own, its standard streams on
// /dev/null, not waited for by the caller's end.
class DetachedProcess {
 public:
  // Starts `program` with `arguments` (the program's name excluded).
  // started() is false when no process could be made.
  DetachedProcess(const std::string& program,
                  const std::vector<std::string>& arguments);
  bool started() const { return pid_ > 0; }
  // Whether the process has ended (a process never started has).
  bool Ended();

 private:
  int pid_ = -1;
};

// Runs `work` in a process of its own, in a session of its own, with its
// standard streams on /dev/null, and returns at once; the process ends
// when `work` returns.
void RunInBackground(const std::function<void()>& work);

// An exclusive lock on the file the board name `name` names (created when
// missing), held from construction until destruction; several processes
// that take it take turns. A lock that cannot be had is not held (held()
// tells), and the caller decides whether to go on without it.
class ExclusiveLock {
 public:
  explicit ExclusiveLock(const std::string& name);
  ~ExclusiveLock();
  bool held() const { return fd_ >= 0; }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  int fd_ = -1;
};

// The program `name` as the shell finds it along `path` (a PATH value: its
// directories separated by colons, an empty one the current directory):
// the first plain file there that may be run, with its directory; nothing
// when there is none.
std::optional<std::string> FindOnPath(const std::string& name,
                                      const std::string& path);

// How a program that RunBounded ran ended, and what it wrote.
struct BoundedRun {
  // Its exit status, -1 when a signal ended it; nothing when it could not
  // be started or still ran at the bound (it was then ended with all it
  // started).
  std::optional<int> status;
  // Its standard output and error, the first 4096 bytes.
  std::string output;
};

// Runs `program` (a path, not looked up) with `arguments` (its own name
// excluded), each handed over as it is, never through a shell: standard
// input /dev/null, in a process group of its own, for `seconds` at most.
BoundedRun RunBounded(const std::string& program,
                      const std::vector<std::string>& arguments, int seconds);

}  // namespace kestron

#endif  // KESTRON_TOOLS_NON_PORTABLE_H_
