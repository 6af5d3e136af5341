#include "process/fate.h"

#include <iterator>

namespace kestron {

namespace {

struct ReasonName {
  HoldReason reason;
  const char* name;
};

constexpr ReasonName kReasonNames[] = {
    {HoldReason::kInfected, "infected"},
    {HoldReason::kDuplicateName, "duplicate name"},
    {HoldReason::kTimedOut, "time limit"},
    {HoldReason::kNotScanned, "not scanned"},
    {HoldReason::kUnchecked, "not checked"},
    {HoldReason::kDamaged, "damaged"},
    {HoldReason::kNotRegular, "not a regular file"},
    {HoldReason::kChanged, "changed during its check"},
    {HoldReason::kDuplicate, "duplicate"},
};

Fate Told(Fate::Kind kind, std::string text,
          HoldReason reason = HoldReason::kNone) {
  Fate fate;
  fate.kind = kind;
  fate.hold = reason;
  fate.reason = std::move(text);
  return fate;
}

Fate Held(HoldReason reason, std::string text) {
  return Told(Fate::Kind::kHeld, std::move(text), reason);
}

}  // namespace

const char* HoldReasonName(HoldReason reason) {
  for (const ReasonName& entry : kReasonNames) {
    if (entry.reason == reason) return entry.name;
  }
  return "";
}

HoldReason HoldReasonNamed(const std::string& name) {
  for (const ReasonName& entry : kReasonNames) {
    if (name == entry.name) return entry.reason;
  }
  return HoldReason::kNone;
}

std::optional<std::string> UncheckedReason(const ArchiveCheck& check,
                                           const std::string& type) {
  if (!check.typeKnown) {
    return IsValidArchiveType(type)
               ? "type " + type + " is unknown: no marker"
               : "type " + type + " is not one to three letters or digits";
  }
  if (!check.batchCalled) return "its check batch's name is too long";
  const BatchResult& batch = check.batch;
  switch (batch.end) {
    case BatchResult::End::kNotStarted:
      return "its check batch could not be started: " + batch.reason;
    case BatchResult::End::kTimedOut:
      return "its check batch ended at its time limit of " +
             std::to_string(kCheckBatchTimeoutMs / 1000) + " s";
    case BatchResult::End::kStopped:
      return "its check batch was ended by the stop";
    case BatchResult::End::kExited:
      break;
  }
  // A batch that left its verdict did its check, whatever its status.
  if (batch.status == 0 || check.damaged || check.infection) {
    return std::nullopt;
  }
  if (batch.status < 0) return "its check batch was ended by a signal";
  return "its check batch exited with status " + std::to_string(batch.status);
}

Fate DecideFate(const UploadFacts& facts, const Settings& settings) {
  auto open = [&](HoldReason reason) { return facts.setAside != reason; };
  // Only a plain file is ever checked, listed or moved: a link would take
  // its target along, a pipe could block. A directory stays where it is.
  if (facts.sourceKind == FileKind::kDirectory) {
    return Told(Fate::Kind::kSkipped, "not a regular file: a directory");
  }
  if (facts.sourceKind == FileKind::kOther) {
    return Held(HoldReason::kNotRegular,
                "not a regular file: a link, a pipe or a device");
  }
  if (facts.destinationTaken) {
    if (!facts.sourceThere) {
      // Moved by a run that ended before it cleaned up: it has its entry.
      return Told(Fate::Kind::kSkipped, "already moved to " + facts.destination);
    }
    if (open(HoldReason::kDuplicateName)) {
      return Held(HoldReason::kDuplicateName,
                  "duplicate name: " + facts.destination + " is there already");
    }
  }
  if (facts.duplicate && open(HoldReason::kDuplicate)) {
    return Held(HoldReason::kDuplicate, *facts.duplicate);
  }
  if (facts.check && facts.check->batch.end == BatchResult::End::kStopped) {
    return Told(Fate::Kind::kLeft, "the stop came during its check");
  }
  // What was checked is no longer what would be moved. (One that is gone
  // cannot be held either: the hold then says so.)
  if (facts.changed) {
    return Held(HoldReason::kChanged,
                "changed during its check: not the file that was checked");
  }
  // Released from a time-limit hold: listed without a check.
  if (!facts.check) return {};
  const ArchiveCheck& check = *facts.check;

  if (check.infection && open(HoldReason::kInfected)) {
    return Held(HoldReason::kInfected, "infected (" + *check.infection + ")");
  }
  std::optional<std::string> unchecked = UncheckedReason(check, facts.type);
  if (check.batch.end == BatchResult::End::kTimedOut &&
      open(HoldReason::kTimedOut)) {
    return Held(HoldReason::kTimedOut, "not checked: " + *unchecked);
  }
  // An upload whose own path kept its batch from running is never listed
  // unchecked: a caller chose that name.
  if (unchecked && (settings.holdUnchecked || check.batch.refused) &&
      open(HoldReason::kUnchecked)) {
    return Held(HoldReason::kUnchecked, "not checked: " + *unchecked);
  }
  // A required scan holds what was not scanned, whatever hold-unchecked
  // says: an upload that was not checked was not scanned either.
  if (settings.scan == ScanSetting::kRequired &&
      (check.unscanned || unchecked) && open(HoldReason::kNotScanned)) {
    return Held(HoldReason::kNotScanned,
                "not scanned: " + (check.unscanned
                                       ? *check.unscanned
                                       : "not checked (" + *unchecked + ")"));
  }
  if (check.damaged && settings.holdDamaged && open(HoldReason::kDamaged)) {
    return Held(HoldReason::kDamaged, "damaged: its check batch left corrupt.dat");
  }
  Fate fate;
  if (check.damaged) fate.kind = Fate::Kind::kListedDamaged;
  if (unchecked) {
    fate.reason = "not checked: " + *unchecked;
  } else if (check.unscanned && settings.scan != ScanSetting::kOff) {
    fate.reason = "not scanned: " + *check.unscanned;
  }
  // What was not checked, or what the batches were asked not to scan, was
  // not scanned either.
  if (check.unscanned) {
    fate.unscanned = kUnscannedWords + *check.unscanned;
  } else if (unchecked) {
    fate.unscanned = kUnscannedWords + ("not checked (" + *unchecked + ")");
  } else if (settings.scan == ScanSetting::kOff) {
    fate.unscanned = kUnscannedWords + std::string("scan = off");
  }
  return fate;
}

}  // namespace kestron
