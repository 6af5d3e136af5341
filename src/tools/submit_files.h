// kestron-submit's own files in the work directory.
#ifndef KESTRON_TOOLS_SUBMIT_FILES_H_
#define KESTRON_TOOLS_SUBMIT_FILES_H_

#include <optional>
#include <string>
#include <string_view>

#include "board/work_dir.h"

namespace kestron {

// kestron-submit's lock ".kestron-submit.lock", through which submissions
// at once take turns to start a checker.
inline std::optional<std::string> SubmitLock(const WorkDir& workDir) {
  return workDir.Name(".kestron-submit.lock");
}

// The temporary name ".kestron-submit-<tag>" under which kestron-submit
// writes a handshake file before renaming it into place.
inline std::optional<std::string> SubmitTemporary(const WorkDir& workDir,
                                                  std::string_view tag) {
  return workDir.Name(".kestron-submit-" + std::string(tag));
}

}  // namespace kestron

#endif  // KESTRON_TOOLS_SUBMIT_FILES_H_
