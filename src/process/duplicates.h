// Duplicate uploads across the file base: the same name (in any letter
// case, or before its last dot) or the same bytes as a file in the areas
// the sysop names, or the same name as an entry of the listings the sysop
// names. The index reads each area once and reads it again only when the
// platform's stamp of its directory tells that it changed, so one run
// reads an area once however many uploads it checks, and sees the files
// put there meanwhile.
#ifndef KESTRON_PROCESS_DUPLICATES_H_
#define KESTRON_PROCESS_DUPLICATES_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "board/config_file.h"
#include "platform/platform.h"

namespace kestron {

// What the index found for an upload.
struct DuplicateVerdict {
  // Why the upload is a duplicate, as the log and its hold record say it
  // ("duplicate of PATH", "duplicate of the entry NAME in LISTING");
  // nothing when it is none.
  std::optional<std::string> reason;
  // The areas and listings that could not be read now and had not been
  // told of before, each as a line for the log; no upload is held for
  // them.
  std::vector<std::string> problems;
};

// The upload as the index compares it.
struct DuplicateQuery {
  std::string source;       // the upload itself
  std::string fileName;     // its name, as its record gives it
  // Where it is to be moved: its directory counts (none: no destination).
  std::string destination;
};

class DuplicateIndex {
 public:
  // Looks in the areas and listings of `settings` (which must outlive the
  // index), and in each upload's destination directory.
  DuplicateIndex(Platform& platform, const Settings& settings);

  // Whether the upload of `query` is a duplicate. Its destination itself
  // never counts (a taken destination is the fate's own reason), nor the
  // upload's own file.
  DuplicateVerdict Check(const DuplicateQuery& query);

  // How many times an area's directory was read, and a file's size asked
  // for, since the index was made (for the benchmark).
  int64_t directoryReads() const { return directoryReads_; }
  int64_t sizesAsked() const { return sizesAsked_; }

 private:
  static constexpr int64_t kNotAsked = -1;
  static constexpr int64_t kNotAFile = -2;
  struct AreaFile {
    std::string name;  // as the directory spells it
    int64_t size = kNotAsked;
  };
  struct Area {
    std::string dir;  // as the sysop or the record names it
    // Whether the sysop named it: only such an area that cannot be read is
    // a problem (a destination's own directory that is missing is the
    // move's).
    bool named = false;
    bool read = false;
    bool readable = false;
    std::optional<FileIdentity> stamp;  // of the last read
    std::vector<AreaFile> files;
  };
  struct Listing {
    std::string path;
    bool read = false;
    std::optional<FileIdentity> identity;  // of the last read
    std::vector<std::string> names;        // the entries' name fields
  };

  Area& AreaOf(const std::string& dir, bool named);
  // Reads `area` again when its stamp changed, or when it has none.
  void Refresh(Area& area);
  void Refresh(Listing& listing);
  // Whether `name` counts as the upload's name under the setting.
  bool SameName(std::string_view name, std::string_view upload) const;
  // The size of `file`, at `path`, asked for once a read of its area.
  int64_t SizeOf(const std::string& path, AreaFile& file);
  // Whether the file `path` holds exactly the upload's bytes.
  bool SameBytes(const std::string& path, const std::string& source);
  void Tell(const std::string& what, bool readable, DuplicateVerdict& verdict);

  Platform& platform_;
  const Settings& settings_;
  std::vector<Area> areas_;
  std::vector<Listing> listings_;
  std::set<std::string> unreadable_;  // told of, not readable since
  int64_t directoryReads_ = 0;
  int64_t sizesAsked_ = 0;
};

}  // namespace kestron

#endif  // KESTRON_PROCESS_DUPLICATES_H_
