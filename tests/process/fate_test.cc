// What becomes of an upload, for each combination of what its destination,
// its check and the settings say.
#include "process/fate.h"

#include <gtest/gtest.h>

namespace kestron {
namespace {

using End = BatchResult::End;
using Kind = Fate::Kind;

// A check as a batch of a known type left it.
ArchiveCheck Checked(End end, int status, bool damaged = false,
                     std::optional<std::string> infection = std::nullopt,
                     std::optional<std::string> unscanned = std::nullopt) {
  // Fields not set here keep the defaults of ArchiveCheck, so a case differs from a plain check
  // just by the arguments it passes.
  ArchiveCheck check;
  // Both flags are set for each end, even kNotStarted: the type had a batch and it was called, and
  // the end alone tells how that went.
  check.typeKnown = true;
  check.batchCalled = true;
  check.batch.end = end;
  check.batch.status = status;
  // Only a batch that did not start gets a reason. The "not started, held" case expects it at the
  // tail of its text: "could not be started: no COMSPEC".
  check.batch.reason = end == End::kNotStarted ? "no COMSPEC" : "";
  check.damaged = damaged;
  check.infection = std::move(infection);
  check.unscanned = std::move(unscanned);
  return check;
}

// A check left at its defaults, without the typeKnown and batchCalled that Checked sets. The cases
// expect it to read as an unknown type; the ZIP in their texts is the facts' type.
ArchiveCheck UnknownType() { return ArchiveCheck(); }

// Starts as a batch that did not start, then replaces the "no COMSPEC" reason and sets refused.
// That flag matters under kDefault: a failed batch is listed there, while this one is expected to
// be held.
ArchiveCheck Refused() {
  ArchiveCheck check = Checked(End::kNotStarted, -1);
  check.batch.reason = "the upload's path holds a character the command "
                       "interpreter would act on";
  check.batch.refused = true;
  return check;
}

// The two bools stand side by side and are easy to swap: damaged first, unchecked second. Settings
// not named here keep their defaults.
Settings With(bool holdDamaged, bool holdUnchecked, ScanSetting scan) {
  Settings settings;
  settings.holdDamaged = holdDamaged;
  settings.holdUnchecked = holdUnchecked;
  settings.scan = scan;
  return settings;
}

// With no hold asked for and the scan not required, a damaged, failed or unscanned upload is still
// listed, while an infection or a time limit holds it.
const Settings kDefault;
// Turns on all three reasons to hold at once, so a case with several findings shows which one
// wins.
const Settings kStrict = With(true, true, ScanSetting::kRequired);
// Turns on one hold alone. A case held with it as kUnchecked owes that to holdUnchecked and not to
// a required scan.
const Settings kHoldUnchecked = With(false, true, ScanSetting::kOptional);
// The counterpart of kHoldUnchecked: a failed batch is held here too, but as kNotScanned, since an
// upload that was not checked was not scanned either.
const Settings kScanRequired = With(false, false, ScanSetting::kRequired);

// A case that leaves unscanned out expects it to be empty, so the held cases also prove that no
// such text is set. EXPECT rather than ASSERT lets one run show each field that differs.
void ExpectFate(const Fate& fate, Kind kind, HoldReason hold,
                const std::string& reason, const std::string& unscanned = "") {
  EXPECT_EQ(fate.kind, kind);
  EXPECT_EQ(fate.hold, hold);
  EXPECT_EQ(fate.reason, reason);
  EXPECT_EQ(fate.unscanned, unscanned);
}

// The rows also fix the order in which findings win: a stop before an infection, an infection
// before the time limit, an unchecked hold before a missing scan, and a missing scan before
// damage. Moving a test within DecideFate can change which reason a row gets.
TEST(FateTest, EachCombinationHasOneFate) {
  // The checks are named locals because the cases below keep pointers to them; they must live
  // until the loop has ended.
  const ArchiveCheck sound = Checked(End::kExited, 0);
  const ArchiveCheck damaged = Checked(End::kExited, 0, true);
  const ArchiveCheck infected = Checked(End::kExited, 0, false, "Eicar");
  const ArchiveCheck infectedAndDamaged = Checked(End::kExited, 1, true, "Eicar");
  // Status 2 with nothing found counts as not checked. The same status with damage, in the next
  // check, counts as checked: under kHoldUnchecked that one is listed as damaged instead of held.
  const ArchiveCheck failed = Checked(End::kExited, 2);
  const ArchiveCheck failedButDamaged = Checked(End::kExited, 2, true);
  // With kExited, a status of -1 reads as "ended by a signal". The checks below that did not exit
  // carry -1 too, but their texts come from the end and never mention the status.
  const ArchiveCheck signalled = Checked(End::kExited, -1);
  const ArchiveCheck notStarted = Checked(End::kNotStarted, -1);
  const ArchiveCheck timedOut = Checked(End::kTimedOut, -1);
  const ArchiveCheck damagedAndTimedOut = Checked(End::kTimedOut, -1, true);
  const ArchiveCheck infectedAndTimedOut = Checked(End::kTimedOut, -1, false, "Eicar");
  // Infected on purpose: under kStrict this upload must still be left where it is, with no hold
  // reason, which shows that the stop is looked at before the infection.
  const ArchiveCheck stopped = Checked(End::kStopped, -1, false, "Eicar");
  // The nullopt stands for no infection and is needed to reach the last argument; "no scanner" in
  // its place would be taken as the name of an infection.
  const ArchiveCheck unscanned =
      Checked(End::kExited, 0, false, std::nullopt, "no scanner");
  const ArchiveCheck unscannedAndDamaged =
      Checked(End::kExited, 0, true, std::nullopt, "no signatures");
  const ArchiveCheck unknown = UnknownType();
  const ArchiveCheck refused = Refused();

  struct Case {
    const char* name;
    const ArchiveCheck* check;
    Settings settings;
    Kind kind;
    HoldReason hold;
    // Compared in full, also for listed uploads: a failed batch under kDefault gives kListed and
    // still tells "not checked: its check batch exited with status 2". A changed wording in
    // DecideFate must be changed here too.
    std::string reason;
    // What the lines of a listed upload say when it was not scanned.
    std::string unscanned = "";
  } cases[] = {
      {"sound", &sound, kStrict, Kind::kListed, HoldReason::kNone, ""},
      {"damaged", &damaged, kDefault, Kind::kListedDamaged, HoldReason::kNone, ""},
      {"damaged, held", &damaged, kStrict, Kind::kHeld, HoldReason::kDamaged,
       "damaged: its check batch left corrupt.dat"},
      {"infected", &infected, kDefault, Kind::kHeld, HoldReason::kInfected,
       "infected (Eicar)"},
      {"infected and damaged", &infectedAndDamaged, kDefault, Kind::kHeld,
       HoldReason::kInfected, "infected (Eicar)"},
      {"failed", &failed, kDefault, Kind::kListed, HoldReason::kNone,
       "not checked: its check batch exited with status 2",
       "unscanned: not checked (its check batch exited with status 2)"},
      {"failed, held", &failed, kHoldUnchecked, Kind::kHeld, HoldReason::kUnchecked,
       "not checked: its check batch exited with status 2"},
      {"failed but left corrupt.dat: checked", &failedButDamaged, kHoldUnchecked,
       Kind::kListedDamaged, HoldReason::kNone, ""},
      {"ended by a signal, held", &signalled, kHoldUnchecked, Kind::kHeld,
       HoldReason::kUnchecked, "not checked: its check batch was ended by a signal"},
      {"not started, held", &notStarted, kHoldUnchecked, Kind::kHeld,
       HoldReason::kUnchecked,
       "not checked: its check batch could not be started: no COMSPEC"},
      {"unknown type", &unknown, kDefault, Kind::kListed, HoldReason::kNone,
       "not checked: type ZIP is unknown: no marker",
       "unscanned: not checked (type ZIP is unknown: no marker)"},
      {"unknown type, held", &unknown, kHoldUnchecked, Kind::kHeld,
       HoldReason::kUnchecked, "not checked: type ZIP is unknown: no marker"},
      {"its own path kept it from a check: held whatever the settings", &refused,
       kDefault, Kind::kHeld, HoldReason::kUnchecked,
       "not checked: its check batch could not be started: the upload's path "
       "holds a character the command interpreter would act on"},
      {"timed out", &timedOut, kDefault, Kind::kHeld, HoldReason::kTimedOut,
       "not checked: its check batch ended at its time limit of 600 s"},
      {"damaged and timed out", &damagedAndTimedOut, kDefault, Kind::kHeld,
       HoldReason::kTimedOut,
       "not checked: its check batch ended at its time limit of 600 s"},
      {"infected and timed out", &infectedAndTimedOut, kDefault, Kind::kHeld,
       HoldReason::kInfected, "infected (Eicar)"},
      {"stopped, even when infected", &stopped, kStrict, Kind::kLeft,
       HoldReason::kNone, "the stop came during its check"},
      {"unscanned, optional", &unscanned, kDefault, Kind::kListed,
       HoldReason::kNone, "not scanned: no scanner", "unscanned: no scanner"},
      {"unscanned and damaged, optional", &unscannedAndDamaged, kDefault,
       Kind::kListedDamaged, HoldReason::kNone, "not scanned: no signatures",
       "unscanned: no signatures"},
      {"sound, off: the batches were asked not to scan", &sound,
       With(false, false, ScanSetting::kOff), Kind::kListed, HoldReason::kNone,
       "", "unscanned: scan = off"},
      {"unscanned, off", &unscanned, With(false, false, ScanSetting::kOff),
       Kind::kListed, HoldReason::kNone, "", "unscanned: no scanner"},
      {"unscanned, required", &unscanned, kScanRequired, Kind::kHeld,
       HoldReason::kNotScanned, "not scanned: no scanner"},
      {"unscanned and damaged, required", &unscannedAndDamaged, kStrict,
       Kind::kHeld, HoldReason::kNotScanned, "not scanned: no signatures"},
      {"unchecked, required: not scanned either, whatever hold-unchecked says",
       &failed, kScanRequired, Kind::kHeld, HoldReason::kNotScanned,
       "not scanned: not checked (its check batch exited with status 2)"},
      {"unchecked, required and held unchecked: the batch's failure told",
       &failed, kStrict, Kind::kHeld, HoldReason::kUnchecked,
       "not checked: its check batch exited with status 2"},
      {"unknown type, required", &unknown, kScanRequired, Kind::kHeld,
       HoldReason::kNotScanned,
       "not scanned: not checked (type ZIP is unknown: no marker)"},
      {"unchecked and infected", &infected, kStrict, Kind::kHeld,
       HoldReason::kInfected, "infected (Eicar)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so no fact carries over. The destination, duplicate, source and
    // release facts stay at their defaults, which leaves the check and the settings to decide.
    UploadFacts facts;
    facts.check = c.check;
    // Needed for the rows of an unknown type, whose reason names the type: "type ZIP is unknown:
    // no marker".
    facts.type = "ZIP";
    ExpectFate(DecideFate(facts, c.settings), c.kind, c.hold, c.reason,
               c.unscanned);
  }
}

TEST(FateTest, ATakenDestinationHoldsTheUploadUnlessItWasMovedThere) {
  // No check is given: a taken destination is decided without one.
  UploadFacts facts;
  facts.destinationTaken = true;
  facts.destination = "/files/GAME.ZIP";
  Fate fate = DecideFate(facts, kDefault);
  EXPECT_EQ(fate.kind, Kind::kHeld);
  EXPECT_EQ(fate.hold, HoldReason::kDuplicateName);
  EXPECT_EQ(fate.reason, "duplicate name: /files/GAME.ZIP is there already");

  // The same facts with the source gone turn the hold into a skip: the file at the destination is
  // then taken to be the upload itself, moved earlier.
  facts.sourceThere = false;
  fate = DecideFate(facts, kDefault);
  EXPECT_EQ(fate.kind, Kind::kSkipped);
  EXPECT_EQ(fate.reason, "already moved to /files/GAME.ZIP");
}

// A duplicate elsewhere in the file base holds the upload, unchecked; a
// taken destination keeps its own reason, and a release of a duplicate
// goes on to the check.
TEST(FateTest, ADuplicateInTheFileBaseHoldsTheUpload) {
  UploadFacts facts;
  // The fact carries the whole reason, not just a path: the text expected below is this string
  // unchanged.
  facts.duplicate = "duplicate of /files/games/GAME.ARJ";
  Fate fate = DecideFate(facts, kDefault);
  EXPECT_EQ(fate.kind, Kind::kHeld);
  EXPECT_EQ(fate.hold, HoldReason::kDuplicate);
  EXPECT_EQ(fate.reason, "duplicate of /files/games/GAME.ARJ");

  // The duplicate is still set, so both reasons apply and the name at the destination wins.
  facts.destinationTaken = true;
  EXPECT_EQ(DecideFate(facts, kDefault).hold, HoldReason::kDuplicateName);

  const ArchiveCheck infected = Checked(End::kExited, 0, false, "Eicar");
  // Fresh facts, because the earlier ones now have a taken destination, which would hold the
  // upload before its check was looked at.
  UploadFacts released;
  released.duplicate = facts.duplicate;
  // With the duplicate set aside, the infected check decides. Had the release skipped the other
  // tests too, the upload would be listed.
  released.setAside = HoldReason::kDuplicate;
  released.check = &infected;
  EXPECT_EQ(DecideFate(released, kDefault).hold, HoldReason::kInfected);
}

// A release sets aside the reason the upload was held for, and only that
// one: another reason still holds it.
TEST(FateTest, AReleaseSetsAsideOnlyTheReasonItWasHeldFor) {
  // Two findings in one check, so that setting one aside leaves the other to hold the upload.
  const ArchiveCheck infectedAndDamaged = Checked(End::kExited, 0, true, "Eicar");
  // Under kStrict this one check gives two reasons, kUnchecked and kNotScanned. Setting aside
  // either one must bring out the other.
  const ArchiveCheck failed = Checked(End::kExited, 2);
  struct Case {
    const char* name;
    const ArchiveCheck* check;
    HoldReason setAside;
    Kind kind;
    HoldReason hold;
  } cases[] = {
      {"infected set aside, damaged still holds", &infectedAndDamaged,
       HoldReason::kInfected, Kind::kHeld, HoldReason::kDamaged},
      {"both set aside in turn", &infectedAndDamaged, HoldReason::kDamaged,
       Kind::kHeld, HoldReason::kInfected},
      {"not scanned set aside, not checked still holds", &failed,
       HoldReason::kNotScanned, Kind::kHeld, HoldReason::kUnchecked},
      {"not checked set aside, not scanned still holds", &failed, HoldReason::kUnchecked,
       Kind::kHeld, HoldReason::kNotScanned},
      {"released unchecked from a time-limit hold", nullptr, HoldReason::kTimedOut,
       Kind::kListed, HoldReason::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadFacts facts;
    facts.check = c.check;
    facts.type = "ZIP";
    facts.setAside = c.setAside;
    // kStrict keeps the other reasons in force: with the infection set aside, the damage holds
    // only because holdDamaged is on. The null check is still listed, as a release without a check
    // has no finding to be held for.
    Fate fate = DecideFate(facts, kStrict);
    EXPECT_EQ(fate.kind, c.kind);
    EXPECT_EQ(fate.hold, c.hold);
  }
  UploadFacts taken;
  taken.destinationTaken = true;
  taken.setAside = HoldReason::kDuplicateName;
  EXPECT_EQ(DecideFate(taken, kDefault).kind, Kind::kListed)
      << "a taken destination set aside: the release's own move then fails";
}

// Only the plain file that was checked is listed: anything else at the
// upload's path is held (a directory stays where it is), whatever the
// check found, the destination or the reason a release sets aside.
TEST(FateTest, WhatIsNotThePlainFileCheckedIsNeverListed) {
  // A sound check would list the upload under kDefault, so a hold in its rows comes from the
  // change alone.
  const ArchiveCheck sound = Checked(End::kExited, 0);
  const ArchiveCheck infected = Checked(End::kExited, 0, false, "Eicar");
  const ArchiveCheck stopped = Checked(End::kStopped, -1);
  const std::string notRegular = "not a regular file: a link, a pipe or a device";
  // Inside the table below, a bare "changed" is this text and not the bool member of Case, which
  // the rows fill with true or false.
  const std::string changed = "changed during its check: not the file that was checked";
  struct Case {
    const char* name;
    FileKind sourceKind;
    bool changed;
    bool destinationTaken;
    const ArchiveCheck* check;
    // kNotRegular and kChanged appear here to show that setting them aside has no effect: the same
    // reason holds the upload again.
    HoldReason setAside;
    Kind kind;
    HoldReason hold;
    std::string reason;
  } cases[] = {
      {"a link or a pipe", FileKind::kOther, false, false, nullptr,
       HoldReason::kNone, Kind::kHeld, HoldReason::kNotRegular, notRegular},
      {"a link whose destination is taken", FileKind::kOther, false, true,
       nullptr, HoldReason::kNone, Kind::kHeld, HoldReason::kNotRegular, notRegular},
      {"a link released", FileKind::kOther, false, false, nullptr,
       HoldReason::kNotRegular, Kind::kHeld, HoldReason::kNotRegular, notRegular},
      {"a directory", FileKind::kDirectory, false, false, nullptr,
       HoldReason::kNone, Kind::kSkipped, HoldReason::kNone,
       "not a regular file: a directory"},
      {"changed after a sound check", FileKind::kFile, true, false, &sound,
       HoldReason::kNone, Kind::kHeld, HoldReason::kChanged, changed},
      {"changed after a check that found it infected", FileKind::kFile, true,
       false, &infected, HoldReason::kNone, Kind::kHeld, HoldReason::kChanged,
       changed},
      {"changed again while released", FileKind::kFile, true, false, &sound,
       HoldReason::kChanged, Kind::kHeld, HoldReason::kChanged, changed},
      {"changed while released unchecked from a time-limit hold",
       FileKind::kFile, true, false, nullptr, HoldReason::kTimedOut, Kind::kHeld,
       HoldReason::kChanged, changed},
      {"changed as the stop came: the next run checks it", FileKind::kFile, true,
       false, &stopped, HoldReason::kNone, Kind::kLeft, HoldReason::kNone,
       "the stop came during its check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadFacts facts;
    facts.sourceKind = c.sourceKind;
    facts.changed = c.changed;
    facts.destinationTaken = c.destinationTaken;
    facts.check = c.check;
    facts.type = "ZIP";
    facts.setAside = c.setAside;
    // Only the stop outranks a change: that row is kLeft, while a change outranks the infection. A
    // directory is kSkipped with no hold reason, unlike a link or a pipe, which is held.
    ExpectFate(DecideFate(facts, kDefault), c.kind, c.hold, c.reason);
  }
}

// The loop can't find enumerators by itself: a reason is tested only if it is written in this
// list.
TEST(FateTest, EveryReasonHasANameThatReadsBack) {
  for (HoldReason reason :
       {HoldReason::kInfected, HoldReason::kDuplicateName, HoldReason::kTimedOut,
        HoldReason::kNotScanned, HoldReason::kUnchecked, HoldReason::kDamaged,
        HoldReason::kNotRegular, HoldReason::kChanged}) {
    std::string name = HoldReasonName(reason);
    EXPECT_FALSE(name.empty());
    // Reading back also proves the listed names distinct: if two reasons shared a name, one of
    // them would come back as the other.
    EXPECT_EQ(HoldReasonNamed(name), reason) << name;
  }
  EXPECT_EQ(HoldReasonNamed("anything else"), HoldReason::kNone);
}

}  // namespace
}  // namespace kestron
