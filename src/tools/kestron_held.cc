// kestron-held: the sysop's hands on the uploads the checker held. It lists
// them with their records, releases one (checked again with the checker's
// own code, the reason it was held for set aside, then listed and moved, or
// held again for another reason), or deletes one.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "board/config_file.h"
#include "board/job_control.h"
#include "board/log.h"
#include "board/work_dir.h"
#include "common/about.h"
#include "platform/platform.h"
#include "process/held_folder.h"
#include "process/upload.h"

namespace kestron {
namespace {

// Turns a command line into one action on a work directory's held folder. main builds a HeldTool,
// has Usable confirm the directory, then calls List, Release or Delete, whose return value is the
// exit status. Release and Delete first look the name up in a fresh listing through Find, and work
// from the hold record found there. Release rebuilds an upload record from it and passes that to
// ProcessUpload, while Delete removes the upload and then its record.
constexpr char kUsageText[] =
    "usage: kestron-held WORKDIR [list | release NAME [--as NEWNAME] | "
    "delete NAME]";

// Statuses.
constexpr int kDone = 0;
constexpr int kStillHeld = 1;  // a release that the check held again
constexpr int kUsage = 2;
constexpr int kCannot = 3;     // no such upload, no record, a taken name...

// The folder part of the board's name `path`, its last separator kept.
std::string FolderOf(const std::string& path) {
  // The colon counts as a separator so that a drive prefix survives: "C:\FILES\A.ZIP" gives
  // "C:\FILES\", "D:A.ZIP" gives "D:", and a bare "A.ZIP" gives an empty folder.
  size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? "" : path.substr(0, cut + 1);
}

// Whether `name` can be an upload's new name: one plain name, as a record's
// word carries it.
bool IsPlainName(const std::string& name) {
  // "." and ".." name directories, so joined to the destination's folder they could not be a
  // file's name.
  if (name.empty() || name == "." || name == ".." ||
      name.size() > kMaxFileNameToken) {
    return false;
  }
  for (char c : name) {
    // Without the cast, a byte such as 0xE9 would be -23 where char is signed, and would be
    // refused as if it were a control character. A blank would split the record's word, and a
    // separator would take the file out of its folder.
    if (static_cast<unsigned char>(c) <= ' ' || c == 127 || c == '/' ||
        c == '\\' || c == ':') {
      return false;
    }
  }
  return true;
}

class HeldTool {
 public:
  // Trailing slashes are dropped, so "/bbs/" becomes "/bbs", but a lone "/" is kept because it is
  // the root itself.
  explicit HeldTool(std::string native) : native_(std::move(native)) {
    while (native_.size() > 1 && native_.back() == '/') native_.pop_back();
    dir_ = WorkDir::FromParameter(native_);
  }

  // Must return true before List, Release or Delete is called: they dereference dir_ without
  // looking, and it is empty when the name was too long.
  bool Usable() {
    if (!dir_) return Fail("the work directory's name is too long");
    std::optional<FileStatus> work = platform_->StatFile(dir_->text());
    if (!work || work->kind != FileKind::kDirectory) {
      return Fail("no work directory " + native_);
    }
    return true;
  }

  int List() {
    std::optional<HeldFolder> folder = ListHeld(*platform_, *dir_);
    // A folder that cannot be listed and one with nothing in it get the same answer. Stray records
    // alone are enough to go on, so that they are shown below.
    if (!folder || (folder->uploads.empty() && folder->strayRecords.empty())) {
      std::printf("No upload is held in %s.\n", Shown(HeldDir(*dir_)).c_str());
      return kDone;
    }
    std::printf("Held in %s:\n", Shown(HeldDir(*dir_)).c_str());
    for (const HeldUpload& held : folder->uploads) {
      std::printf("\n%s (%lld bytes)\n", held.name.c_str(),
                  static_cast<long long>(held.size));
      // Without a record only the name and size are known, and the lines further down would
      // dereference an empty optional.
      if (!held.record) {
        std::printf("  reason not recorded%s\n",
                    held.recordUnreadable ? " (its record does not read)" : "");
        continue;
      }
      const HoldRecord& r = *held.record;
      std::printf("  reason: %s\n", r.reasonText.c_str());
      std::printf("  held at %s, node %d, uploader %s\n", r.heldAt.c_str(),
                  r.node, r.uploader.c_str());
      std::printf("  uploaded as %s, %lld bytes\n", r.uploadedAs.c_str(),
                  static_cast<long long>(r.size));
      std::printf("  destination %s\n  listing %s\n", r.destination.c_str(),
                  r.listing.c_str());
      if (!r.batch.empty()) std::printf("  %s\n", r.batch.c_str());
      for (const std::string& line : r.output) {
        std::printf("  output: %s\n", line.c_str());
      }
    }
    for (const std::string& stray : folder->strayRecords) {
      std::printf("\n%s: a record whose upload is not there\n", stray.c_str());
    }
    return kDone;
  }

  // Refusals that need only the arguments and the hold record come first, then the lock, then the
  // looks at the destination and the configuration. Nothing is logged or processed until all of
  // these have passed.
  int Release(const std::string& name,
              const std::optional<std::string>& asName) {
    const std::string newName = asName.value_or("");
    std::optional<HeldUpload> held = Find(name);
    if (!held) return kCannot;
    if (!held->record) {
      Fail(name + " has no record that reads: the checker cannot tell where it "
           "goes; move it by hand, or delete it");
      return kCannot;
    }
    // An empty NEWNAME given with --as is refused here, so from this point an empty newName means
    // that --as was not given.
    if (asName && !IsPlainName(newName)) {
      Fail("--as " + newName + " is not one plain name of at most " +
           std::to_string(kMaxFileNameToken) + " characters");
      return kUsage;
    }
    std::optional<std::string> heldFile = HeldFile(*dir_, held->name);
    UploadRecord record = ReleaseRecord(*held->record, *heldFile);
    if (!newName.empty()) {
      // Only the name changes: "C:\FILES\A.ZIP" released as B.ZIP goes to "C:\FILES\B.ZIP". The
      // hold record itself keeps the old destination.
      record.destinationPath = FolderOf(record.destinationPath) + newName;
      record.fileName = newName;
    }
    // A release takes the checker's lock, so that no check runs beside a
    // checker's.
    LockAttempt lock = platform_->LockFile(LockFile(*dir_).value_or(""),
                                           LockWait::kAsk);
    if (lock.busy) {
      std::printf("A checker runs on %s: waiting for it to end.\n",
                  native_.c_str());
      // Told before the wait, also to a sysop who reads it through a pipe.
      std::fflush(stdout);
      lock = platform_->LockFile(LockFile(*dir_).value_or(""), LockWait::kWait);
    }
    // Looked at after any wait for the lock, since the checker that just ended may have put a file
    // of that name there.
    if (platform_->StatFile(record.destinationPath)) {
      Fail(record.destinationPath + " is there already: nothing is replaced; "
           "release it under another name with --as NEWNAME");
      return kCannot;
    }
    CheckerConfig config;
    std::unique_ptr<File> cfg = OpenConfigFile(*platform_, *dir_);
    if (!cfg) {
      Fail("cannot open " + Shown(ConfigFile(*dir_)) + ": " +
           platform_->LastErrorText());
      return kCannot;
    }
    ReadConfigFile(*cfg, config);
    cfg.reset();

    Log log(*platform_, *dir_);
    const HoldRecord& why = *held->record;
    log.Write("kestron-held: release of " + platform_->DisplayName(*heldFile) +
              " (held: " +
              why.reasonText + ")" +
              (newName.empty() ? "" : " as " + newName));
    JobInfo job;
    // No job control file exists for a release, so the node and uploader come from the hold
    // record.
    job.node = why.node;
    job.uploaderName = why.uploader;
    // The held file is looked at as an upload is when its record is read:
    // only that file is listed and moved.
    LookAtUpload(*platform_, record);
    UploadRequest request;
    request.setAside = why.reason;
    // An upload held because its check timed out goes on without a check; for other reasons the
    // check is run again with that reason set aside.
    request.check = why.reason != HoldReason::kTimedOut;
    request.heldAs = held->name;
    UploadOutcome outcome =
        ProcessUpload(*platform_, *dir_, job, record, config, log, request);
    switch (outcome.fate.kind) {
      case Fate::Kind::kListed:
      case Fate::Kind::kListedDamaged:
        // The hold record is removed only once the listing is written. Otherwise it stays, so that
        // the release can be tried again.
        if (!outcome.listingFailed) {
          if (std::optional<std::string> recordFile =
                  HoldRecordFile(*dir_, held->name)) {
            // Left behind, it would show up in List as a record whose upload is not there.
            platform_->RemoveFile(*recordFile);
          }
          std::printf("%s released: moved to %s, its entry in %s\n",
                      held->name.c_str(), record.destinationPath.c_str(),
                      record.listingPath.c_str());
          return kDone;
        }
        Fail("the listing " + record.listingPath +
             " cannot be written: " + held->name + " stays held");
        return kCannot;
      case Fate::Kind::kHeld:
        std::printf("%s is still held: %s\n", held->name.c_str(),
                    outcome.fate.reason.c_str());
        return kStillHeld;
      case Fate::Kind::kSkipped:
      case Fate::Kind::kLeft:
        break;
    }
    Fail(held->name + " stays held: " + outcome.fate.reason);
    return kCannot;
  }

  // The upload goes before its record, so a failed removal leaves both in place and the reason for
  // the hold is not lost.
  int Delete(const std::string& name) {
    std::optional<HeldUpload> held = Find(name);
    if (!held) return kCannot;
    std::optional<std::string> file = HeldFile(*dir_, held->name);
    if (!platform_->RemoveFile(*file)) {
      // Fetched before DisplayName is called, so that a later platform call cannot replace the
      // error text.
      const std::string reason = platform_->LastErrorText();
      Fail("cannot delete " + platform_->DisplayName(*file) + ": " + reason);
      return kCannot;
    }
    if (std::optional<std::string> recordFile = HoldRecordFile(*dir_, held->name)) {
      platform_->RemoveFile(*recordFile);
    }
    Log(*platform_, *dir_)
        .Write("kestron-held: deleted " + platform_->DisplayName(*file) +
               " (held: " +
               (held->record ? held->record->reasonText
                             : std::string("reason not recorded")) +
               ")");
    std::printf("%s deleted.\n", held->name.c_str());
    return kDone;
  }

 private:
  // Returns false so that Usable can report and refuse in one statement; the other callers ignore
  // it and return their own status.
  bool Fail(const std::string& text) {
    std::fprintf(stderr, "kestron-held: %s\n", text.c_str());
    return false;
  }
  std::string Shown(const std::optional<std::string>& name) const {
    return name ? platform_->DisplayName(*name) : "";
  }
  // The held upload named `name`, exactly as the folder lists it.
  std::optional<HeldUpload> Find(const std::string& name) {
    std::optional<HeldFolder> folder = ListHeld(*platform_, *dir_);
    if (folder) {
      // The match is returned as a copy, because the listing ends with this call.
      for (const HeldUpload& held : folder->uploads) {
        if (held.name == name) return held;
      }
    }
    Fail("no upload " + name + " is held in " + Shown(HeldDir(*dir_)) +
         " (kestron-held " + native_ + " list shows them)");
    return std::nullopt;
  }

  std::unique_ptr<Platform> platform_ = CreateHostPlatform();
  std::string native_;
  std::optional<WorkDir> dir_;
};

}  // namespace
}  // namespace kestron

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (kestron::AnswerHelpOrVersion(args, "kestron-held", kestron::kUsageText)) {
    return 0;
  }
  auto usage = [] {
    std::fprintf(stderr, "%s\n", kestron::kUsageText);
    return kestron::kUsage;
  };
  // The work directory must come first, so an option in its place gets the usage text.
  if (args.empty() || args[0].empty() || args[0].rfind("--", 0) == 0) {
    return usage();
  }
  kestron::HeldTool tool(args[0]);
  // A work directory alone means list: "kestron-held /bbs" does the same as "kestron-held /bbs
  // list".
  const std::string command = args.size() > 1 ? args[1] : "list";
  if (command == "list" && args.size() <= 2) {
    return tool.Usable() ? tool.List() : kestron::kCannot;
  }
  // Three arguments are WORKDIR, release and NAME; five add --as and NEWNAME. Four, such as --as
  // without a name, fall through to the usage text.
  if (command == "release" && (args.size() == 3 ||
                               (args.size() == 5 && args[3] == "--as"))) {
    if (!tool.Usable()) return kestron::kCannot;
    return tool.Release(args[2], args.size() == 5
                                     ? std::optional<std::string>(args[4])
                                     : std::nullopt);
  }
  if (command == "delete" && args.size() == 3) {
    return tool.Usable() ? tool.Delete(args[2]) : kestron::kCannot;
  }
  return usage();
}
