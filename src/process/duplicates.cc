/*
 * Decides whether an upload repeats a stored file or a listing entry by comparing it with
 * directory and listing snapshots kept in memory. Check drives everything: it adds the upload's
 * destination directory where the settings need it, refreshes the snapshots, then looks for a
 * match by file name, by listing entry and last by bytes, so the costliest test runs only when the
 * others found nothing. The first match ends the search. Snapshots, file sizes and the set of
 * places already reported as unreadable carry over from one Check to the next.
 */
#include "process/duplicates.h"

#include <array>
#include <memory>

#include "common/ascii.h"
#include "board/listing_entry.h"

namespace kestron {

namespace {

constexpr size_t kEntryNameField = 12;  // an entry's name field
constexpr size_t kCompareBlock = 64 * 1024;

// `dir` and `name` joined by one backslash.
std::string Join(const std::string& dir, const std::string& name) {
  // An empty `dir` yields the bare name, so a relative path doesn't turn into one that starts at
  // the root.
  if (dir.empty() || dir.back() == '\\' || dir.back() == '/') return dir + name;
  return dir + "\\" + name;
}

// The directory part of `path`, without its last backslash.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// `name` before its last dot (all of it when it has none).
std::string_view Stem(std::string_view name) {
  // With no dot, rfind gives npos and substr keeps the whole name; "GAME.TAR.GZ" gives "GAME.TAR".
  return name.substr(0, name.rfind('.'));
}

// Whether `path` is the upload's destination (a taken one is the fate's
// own reason) or the upload itself, which is not its own duplicate.
bool IsUploadItself(const std::string& path, const DuplicateQuery& query) {
  return EqualIgnoringCase(path, query.destination) ||
         EqualIgnoringCase(path, query.source);
}

}  // namespace

// A failed status or a non-file is stored as kNotAFile, so that answer too is kept until Refresh
// rebuilds the area's file list.
int64_t DuplicateIndex::SizeOf(const std::string& path, AreaFile& file) {
  if (file.size == kNotAsked) {
    ++sizesAsked_;
    std::optional<FileStatus> status = platform_.StatFile(path);
    file.size = status && status->kind == FileKind::kFile ? status->size
                                                          : kNotAFile;
  }
  return file.size;
}

DuplicateIndex::DuplicateIndex(Platform& platform, const Settings& settings)
    : platform_(platform), settings_(settings) {
  // Named areas go in before any destination directory can, and AreaOf returns an existing entry
  // unchanged, so a destination that is also a named area keeps `named` true.
  for (const std::string& dir : settings.duplicateAreas) AreaOf(dir, true);
  for (const std::string& path : settings.duplicateListings) {
    listings_.push_back({path, false, std::nullopt, {}});
  }
}

DuplicateIndex::Area& DuplicateIndex::AreaOf(const std::string& dir,
                                             bool named) {
  for (Area& area : areas_) {
    // Joining "x" and cutting it off again drops a trailing separator: "D:\UP" and "D:\UP\" both
    // compare as "D:\UP".
    if (EqualIgnoringCase(DirectoryOf(Join(area.dir, "x")),
                          DirectoryOf(Join(dir, "x")))) {
      return area;
    }
  }
  areas_.push_back({dir, named, false, false, std::nullopt, {}});
  return areas_.back();
}

void DuplicateIndex::Refresh(Area& area) {
  // The stamp is taken before the directory is listed: a change made in between leaves the older
  // stamp stored, so the next call sees a difference and reads again.
  std::optional<FileIdentity> stamp = platform_.DirectoryStamp(area.dir);
  if (area.read && stamp && stamp == area.stamp) return;
  area.read = true;
  area.stamp = stamp;
  area.files.clear();
  ++directoryReads_;
  std::optional<std::vector<std::string>> names = platform_.ListDirectory(area.dir);
  area.readable = names.has_value();
  if (!names) return;
  area.files.reserve(names->size());
  for (std::string& name : *names) area.files.push_back({std::move(name)});
}

void DuplicateIndex::Refresh(Listing& listing) {
  std::optional<FileIdentity> identity = platform_.IdentifyFile(listing.path);
  if (listing.read && identity && identity == listing.identity) return;
  listing.read = identity.has_value();
  listing.identity = identity;
  listing.names.clear();
  std::unique_ptr<File> file =
      identity ? platform_.OpenFile(listing.path, OpenMode::kRead) : nullptr;
  if (!file) {
    // Clearing `read` makes Tell report the listing and makes the next Refresh try again even if
    // the identity is the same.
    listing.read = false;
    return;
  }
  listing.names = ReadEntryNames(*file);
  file->Close();
}

bool DuplicateIndex::SameName(std::string_view name,
                              std::string_view upload) const {
  switch (settings_.duplicateNames) {
    case DuplicateNames::kOff:
      return false;
    case DuplicateNames::kExact:
      return EqualIgnoringCase(name, upload);
    case DuplicateNames::kAnyExtension:
      // "GAME.ZIP" and "game.arj" match here, but not under kExact.
      return EqualIgnoringCase(Stem(name), Stem(upload));
  }
  return false;
}

// Compares block by block; a file that can't be opened or read counts as different. For two equal
// files of 100,000 bytes the reads give 65,536, then 34,464, then 0, which returns true.
bool DuplicateIndex::SameBytes(const std::string& path,
                               const std::string& source) {
  std::unique_ptr<File> a = platform_.OpenFile(path, OpenMode::kReadRegular);
  std::unique_ptr<File> b =
      a ? platform_.OpenFile(source, OpenMode::kReadRegular) : nullptr;
  if (!b) return false;
  auto left = std::make_unique<std::array<char, kCompareBlock>>();
  auto right = std::make_unique<std::array<char, kCompareBlock>>();
  for (;;) {
    int64_t n = a->Read(left->data(), kCompareBlock);
    int64_t m = b->Read(right->data(), kCompareBlock);
    if (n != m || n < 0) return false;
    if (n == 0) return true;
    if (!std::equal(left->begin(), left->begin() + n, right->begin())) {
      return false;
    }
  }
}

void DuplicateIndex::Tell(const std::string& what, bool readable,
                          DuplicateVerdict& verdict) {
  if (readable) {
    unreadable_.erase(what);
  } else if (unreadable_.insert(what).second) {
    // insert succeeds only the first time, so a place that stays unreadable is reported once; the
    // erase above lets it be reported again if it fails after a recovery.
    verdict.problems.push_back("duplicates not looked for in " +
                               platform_.DisplayName(what) +
                               ": it cannot be read");
  }
}

DuplicateVerdict DuplicateIndex::Check(const DuplicateQuery& query) {
  DuplicateVerdict verdict;
  const bool names = settings_.duplicateNames != DuplicateNames::kOff;
  if (!names && !settings_.duplicateContent) return verdict;
  std::optional<FileStatus> upload = platform_.StatFile(query.source);
  int64_t size = upload && upload->kind == FileKind::kFile ? upload->size : -1;
  // Its own directory holds no other file of its exact name than the
  // destination; under the other settings it is read too.
  if (!query.destination.empty() &&
      (settings_.duplicateNames == DuplicateNames::kAnyExtension ||
       settings_.duplicateContent)) {
    // This may grow `areas_` and move its elements, so it has to come before the loops that hold
    // references into it.
    AreaOf(DirectoryOf(query.destination), false);
  }
  // Every area and listing is looked at before any match is sought, so
  // that each one that cannot be read is told of, also after a match.
  for (Area& area : areas_) {
    Refresh(area);
    if (area.named) Tell(area.dir, area.readable, verdict);
  }
  if (names) {
    for (Listing& listing : listings_) {
      Refresh(listing);
      Tell(listing.path, listing.read, verdict);
    }
  }
  if (names) {
    for (Area& area : areas_) {
      for (AreaFile& file : area.files) {
        if (!SameName(file.name, query.fileName)) continue;
        std::string path = Join(area.dir, file.name);
        // The size is asked for only after the name matched, and serves to rule out a directory or
        // a vanished file of that name.
        if (IsUploadItself(path, query) || SizeOf(path, file) == kNotAFile) {
          continue;
        }
        verdict.reason = "duplicate of " + platform_.DisplayName(path);
        return verdict;
      }
    }
    // Entries hold only the name field, so the upload's name is cut to the same width:
    // "LONGFILENAME.ZIP" is compared as "LONGFILENAME".
    std::string shown = query.fileName.substr(0, kEntryNameField);
    for (Listing& listing : listings_) {
      for (const std::string& entry : listing.names) {
        if (SameName(entry, shown)) {
          verdict.reason = "duplicate of the entry " + entry + " in " +
                           platform_.DisplayName(listing.path);
          return verdict;
        }
      }
    }
  }
  // A size of -1 must stop here, since it equals kNotAsked and is no real length to compare.
  if (!settings_.duplicateContent || size < 0) return verdict;
  for (Area& area : areas_) {
    for (AreaFile& file : area.files) {
      if (file.size == kNotAsked) SizeOf(Join(area.dir, file.name), file);
      // Only files of equal size are opened and compared; kNotAFile is negative and so never
      // equals `size` here.
      if (file.size != size) continue;
      std::string path = Join(area.dir, file.name);
      if (IsUploadItself(path, query)) continue;
      if (SameBytes(path, query.source)) {
        verdict.reason = "duplicate of " + platform_.DisplayName(path) +
                         " (the same bytes)";
        return verdict;
      }
    }
  }
  return verdict;
}

}  // namespace kestron
