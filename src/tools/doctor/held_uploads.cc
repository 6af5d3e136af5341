// kestron-doctor's look at the work directory's held folder.
#include "tools/doctor/parts.h"

#include <cstdio>
#include <optional>
#include <string>

#include "process/held_folder.h"
#include "tools/doctor/helpers.h"

namespace kestron::doctor {

// The heading names the folder even when it is not there. Only an upload that has taken the last
// number raises a problem; stray records are notes and leave the exit status as it is.
void ExamineHeld(Context& ctx, Report& report) {
  std::optional<std::string> held = HeldDir(ctx.Work());
  std::printf("\nHeld uploads (%s)\n",
              ctx.tools->Joined(ctx.native, ctx.Existing(held)).c_str());
  // No value ends this part, while an empty folder goes on after its "none", since stray records
  // may still be in it.
  std::optional<HeldFolder> folder = ListHeld(ctx.platform, ctx.Work());
  if (!folder) {
    std::printf("  none (no held folder)\n");
    return;
  }
  if (folder->uploads.empty()) std::printf("  none\n");
  // The ending that the last number gives a name: were kMaxHeldNumber 99, A.ZIP.99 would match and
  // A.ZIP.9 would not.
  const std::string last = "." + std::to_string(kMaxHeldNumber);
  for (const HeldUpload& upload : folder->uploads) {
    // The joined text is a temporary that lives until printf returns, so its c_str() has to stay
    // inside this call.
    std::printf("  %s: %lld bytes, %s\n", Visible(upload.name).c_str(),
                static_cast<long long>(upload.size),
                upload.record ? ("held at " + upload.record->heldAt + ": " +
                                 Visible(upload.record->reasonText))
                                    .c_str()
                              : upload.recordUnreadable
                                    ? "reason not recorded (its record does "
                                      "not read)"
                                    : "reason not recorded");
    // The longer size keeps the subtraction from wrapping and leaves a name to show.
    if (upload.name.size() > last.size() &&
        upload.name.compare(upload.name.size() - last.size(), last.size(),
                            last) == 0) {
      report.Problem(
          "held/" + Visible(upload.name) + " takes the last number: an "
          "upload named " +
          Visible(upload.name.substr(0, upload.name.size() - last.size())) +
          " that must be held stays at its source; release or delete some "
          "(kestron-held)");
    }
  }
  for (const std::string& stray : folder->strayRecords) {
    report.Note("held/" + Visible(stray) +
                " is a record whose upload is not there");
  }
}

}  // namespace kestron::doctor
