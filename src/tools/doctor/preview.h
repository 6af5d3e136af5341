// kestron-doctor --preview: a description read as the checker reads it,
// and the listing entry it would get. What it shows, --try shows too.
#ifndef KESTRON_TOOLS_DOCTOR_PREVIEW_H_
#define KESTRON_TOOLS_DOCTOR_PREVIEW_H_

#include <optional>
#include <string>

#include "board/upload_record.h"
#include "process/archive_check.h"
#include "tools/doctor/context.h"
#include "tools/doctor/report.h"

namespace kestron::doctor {

// Shows the description file `description` as the checker reads it and
// the entry an upload of `type` gets with it when its batch leaves it and
// ends with status 0. The status; kUsage when the work directory's name
// is too long or the file cannot be read.
int Preview(Context& ctx, Report& report, const std::string& description,
            const std::string& type);

// Reads the description file `name` as the checker reads file_id.diz: a
// plain file only, never blocking, and no more of it than the checker
// reads, and a byte beyond that tells that there is more.
std::optional<std::string> ReadDescription(Context& ctx, const std::string& name);

// Shows the lines of the description `text` as the checker reads them,
// under `title`: which is the main line, which the filter drops.
void ShowDescription(const Context& ctx, const std::string& title,
                     std::string text);

// Shows the listing entry the checker writes for `record`, an upload of
// `type` on the first node from the first uploader record, with this
// work directory's settings, from what its check left in the node work
// directory: the description `description` (file_id.diz) and corrupt.dat
// when `corrupt`. Everything is done in memory.
void ShowEntry(Context& ctx, UploadRecord record, const std::string& type,
               bool known, const std::optional<std::string>& description,
               bool corrupt);

// What the checker does with an upload whose check was `check`, as it
// decides it: a hold, or a listing of an upload it could not check or
// scan, is a problem. Returns whether it writes an entry.
bool ShowFate(Context& ctx, Report& report, const ArchiveCheck& check,
              const std::string& type);

}  // namespace kestron::doctor

#endif  // KESTRON_TOOLS_DOCTOR_PREVIEW_H_
