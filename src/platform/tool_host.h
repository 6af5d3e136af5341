// The part of the platform that only the sysop's tools (kestron-submit,
// kestron-doctor, kestron-held) use and the checker never needs: whole
// paths of the caller's files, the program beside this one, processes that
// run on by themselves, a program run with a bound on its time, the private
// directories in which the doctor tries a check batch. Files, locks, time of
// day, environment and stops the tools reach through Platform itself.
//
// Unlike Platform's, the paths here are the system's own, as a caller
// types them and as the board writes them into an upload record: POSIX
// paths on a POSIX system, Windows paths on Windows.
#ifndef KESTRON_PLATFORM_TOOL_HOST_H_
#define KESTRON_PLATFORM_TOOL_HOST_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestron {

// A process started by ToolHost::StartDetached.
class DetachedProcess {
 public:
  virtual ~DetachedProcess() = default;
  // Whether the process has ended. Its end is never waited for otherwise:
  // the process runs on when this object goes, and when the caller ends.
  virtual bool Ended() = 0;
};

// How a program that RunBounded ran ended, and what it wrote.
struct BoundedRun {
  // Its exit status, -1 when a signal ended it; nothing when it could not
  // be started or still ran at the bound (it was then ended with all it
  // started).
  std::optional<int> status;
  // Its standard output and error, the first kBoundedOutputBytes.
  std::string output;
};

inline constexpr size_t kBoundedOutputBytes = 4096;

class ToolHost {
 public:
  virtual ~ToolHost() = default;

  // --- Paths ---------------------------------------------------------------

  // The character between a path's components: '/' on POSIX, '\' on
  // Windows (which also takes '/').
  virtual char Separator() = 0;

  // `path` and `name` joined by Separator().
  std::string Joined(const std::string& path, const std::string& name) {
    return path + Separator() + name;
  }

  // `path` made whole as the board writes a path into an upload record,
  // against the current directory, without "." or ".." components or
  // doubled separators. POSIX resolves what is there as realpath does
  // (links followed) and normalises the rest as text; without
  // `resolveName` the last component stays as given, never followed as a
  // link (an upload's own name): only its directories are resolved.
  // Windows and the memory host make it whole as text (GetFullPathName).
  virtual std::string WholePath(const std::string& path,
                                bool resolveName = true) = 0;

  // The short (8.3) name of the existing file or directory `path`, every
  // component of it short, where its volume gives one: what a board hands
  // over in place of a path with blanks, which a record's tokens cannot
  // carry. Nothing where the system has no short names (POSIX), for a path
  // that is not there, and for a volume that keeps none (then a component
  // with blanks stays as it is, and the result is nothing too).
  virtual std::optional<std::string> ShortPath(const std::string& path) = 0;

  // The whole path of this program's own file.
  virtual std::string ThisProgram() = 0;

  // The program `name` (without the system's extension for programs: ".exe"
  // is added on Windows) in this program's own directory when it is there
  // and can be run; else `name` as given, for the system to find along its
  // PATH.
  virtual std::string ProgramBeside(const std::string& name) = 0;

  // The program `name` as the system's shell finds it along `path` (a PATH
  // value: its directories separated by colons on POSIX, semicolons on
  // Windows; an empty one is the current directory): the first file there
  // that may be run (on Windows also `name` with each extension of PATHEXT,
  // or of ".COM;.EXE;.BAT;.CMD" when that is not set), with its directory;
  // nothing when there is none.
  virtual std::optional<std::string> FindOnPath(const std::string& name,
                                                const std::string& path) = 0;

  // Whether the check batches are shell scripts that /bin/sh runs (POSIX),
  // whose syntax `sh -n` checks and whose environment a systemd unit may
  // give. False on Windows, where cmd.exe runs .bat files.
  virtual bool ShellRunsBatches() = 0;

  // --- Private directories -------------------------------------------------

  // The system's directory for temporary files: /tmp on POSIX (TMPDIR, a
  // user's choice, is the caller's to read), GetTempPath on Windows; without
  // a trailing separator.
  virtual std::string TemporaryDirectory() = 0;

  // A new directory that only this user may enter (on Windows: that no
  // other program of this one makes), made in the directory `base` with a
  // name of its own beginning with `prefix`: its whole path. Nothing when
  // none could be made.
  virtual std::optional<std::string> MakePrivateDirectory(
      const std::string& base, const std::string& prefix) = 0;

  // Deletes `path` with everything in it: a directory's links are deleted,
  // never followed, and a directory that its owner had shut or made
  // read-only (POSIX) or a file made read-only (Windows) is opened for it
  // first. Returns whether nothing is left (true for a path that was not
  // there).
  virtual bool RemoveTree(const std::string& path) = 0;

  // Makes `path` the process's current directory: whether it could be
  // entered. The programs the process runs afterwards start in it.
  virtual bool ChangeDirectory(const std::string& path) = 0;

  // The process's current directory, whole.
  virtual std::string CurrentDirectory() = 0;

  // --- Processes -----------------------------------------------------------

  // This process's number, for names that no other process forms.
  virtual long ProcessNumber() = 0;

  // Milliseconds on a clock that only runs forward, from some start: for
  // telling how long something has taken, whatever the time of day does.
  virtual int64_t SteadyMilliseconds() = 0;

  // Has the system's requests to end the program ask the host platform to
  // stop instead (Platform::RequestStop): SIGTERM, SIGINT and SIGHUP on
  // POSIX, Ctrl-C, Ctrl-Break and a closed console on Windows. A check
  // batch that runs then ends at once, with all it started, and the tool
  // goes on to clean up after it.
  virtual void CatchStopRequests() = 0;

  // Starts `program` (a path, or a name the system finds along PATH) with
  // `arguments` (its own name excluded, each handed over as one argument,
  // blanks and quotes included), detached: in a session of its own (POSIX)
  // or without a console (Windows, where no window of its own shows), its
  // standard streams on nothing (/dev/null), never waited for. Null when no
  // process could be made.
  virtual std::unique_ptr<DetachedProcess> StartDetached(
      const std::string& program, const std::vector<std::string>& arguments) = 0;

  // Runs `program` (a path, not looked up) with `arguments` as StartDetached
  // hands them over, never through a shell: standard input on nothing, its
  // standard output and error kept (their first kBoundedOutputBytes), in a
  // process group (POSIX) or job object (Windows NT) of its own, and waits
  // for it `seconds` at most.
  virtual BoundedRun RunBounded(const std::string& program,
                                const std::vector<std::string>& arguments,
                                int seconds) = 0;

  // --- Standard output -------------------------------------------------------

  // Writes `bytes` to standard output as they are, a CR LF left CR LF (no
  // text-mode translation), after what printf wrote before.
  virtual void WriteOutputBytes(std::string_view bytes) = 0;
};

// The tool host of the machine the program runs on.
std::unique_ptr<ToolHost> CreateToolHost();

}  // namespace kestron

#endif  // KESTRON_PLATFORM_TOOL_HOST_H_
