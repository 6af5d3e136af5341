// What every part of kestron-doctor looks through: the work directory as
// the checker names it, the configuration read from it, the host's
// platform (and a view of it that only reads), the tools' host, and the
// environment that the service unit gives the checker.
#ifndef KESTRON_TOOLS_DOCTOR_CONTEXT_H_
#define KESTRON_TOOLS_DOCTOR_CONTEXT_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/config_file.h"
#include "board/work_dir.h"
#include "platform/platform.h"
#include "platform/tool_host.h"
#include "tools/read_only_platform.h"

namespace kestron::doctor {

struct Context {
  // The work directory named `workDir` on the command line.
  explicit Context(std::string workDir);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // The work directory, its name's length checked.
  const WorkDir& Work() const { return *dir; }
  // The configuration as the checker reads it, when it can be read.
  void ReadSettings();
  // Whether the checker knows the archive type `type`: a valid type with
  // its marker in the work directory.
  bool IsKnownType(const std::string& type);
  // Whether the board's file `boardName` can be opened to be read.
  bool Exists(const std::optional<std::string>& boardName);
  // A work-directory name without the work directory.
  std::string Leaf(const std::optional<std::string>& name) const;
  // The work directory's entries, in byte order.
  std::vector<std::string> Entries();
  // The work directory's entry for the work-directory name `name`,
  // whatever its letter case (the exact spelling first), as the checker
  // finds it; the name's own part when there is none.
  std::string Existing(const std::optional<std::string>& name);
  // The characters that end a path's directory part here.
  const char* Separators();

  std::unique_ptr<ToolHost> tools = CreateToolHost();
  std::unique_ptr<Platform> host = CreateHostPlatform();
  ReadOnlyPlatform platform{*host};
  // The work directory as given, without a trailing separator.
  std::string native;
  std::optional<WorkDir> dir;  // nothing when its name is too long
  CheckerConfig config;
  // The service unit read for the checker's environment ("" when none is),
  // and what its Environment= lines set.
  std::string unit;
  std::map<std::string, std::string> unitEnvironment;
};

}  // namespace kestron::doctor

#endif  // KESTRON_TOOLS_DOCTOR_CONTEXT_H_
