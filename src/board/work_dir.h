// The work directory: where the board and the checker meet, and the one
// place where a name formed in it is bounded. Each file's name is formed by
// the module that reads and writes that file (board/config_file.h,
// board/job_control.h, board/upload_record.h, ...), through Name.
//
// A name is the work directory's text followed by the file's own part, as
// the board writes it (Windows form, letter case not significant). Every
// name is at most kMaxNameLength characters: a function whose name would
// be longer gives nothing, and that file is then never touched. The checker
// refuses a work directory whose name leaves no room for the names it needs
// (FromParameter, HoldsNodes), so that no name it needs is ever left
// unformed.
#ifndef KESTRON_BOARD_WORK_DIR_H_
#define KESTRON_BOARD_WORK_DIR_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestron {

// The longest name the checker forms, as the board's system takes one.
inline constexpr size_t kMaxNameLength = 255;

// The longest leaf of the work directory's fixed files ("kestron.log.1"):
// FromParameter makes room for it.
inline constexpr size_t kMaxFixedLeafLength = 13;

class WorkDir {
 public:
  // The work directory named by the command-line parameter `parameter`
  // (not empty): a backslash is appended unless it ends with one. Nothing
  // when the names of its fixed files (kestron.cfg, wait.dat, SENT.DAT,
  // kestron.log, kestron.log.1, kestron.lock and kestron.move, each formed
  // through FixedName) would be longer than kMaxNameLength characters.
  static std::optional<WorkDir> FromParameter(std::string parameter);

  // Whether every name of nodes firstNode..lastNode fits: each node's job
  // control file, its node work directory's files (an upload's copy of any
  // type among them), and its upload records whatever their number (the
  // widest, -2147483648, included). Where the platform bounds a check
  // batch's line by `batchLineLimit`, also the line of each node's call on
  // a copy, "<type>.bat <node>\UPLOAD.<type> <node>\" with the work
  // directory before each and the widest type. True for an empty range.
  bool HoldsNodes(int32_t firstNode, int32_t lastNode,
                  std::optional<size_t> batchLineLimit) const;

  // The work directory as the board names it, ending with a backslash.
  const std::string& text() const { return text_; }

  // The name of `leaf` in the work directory: its text followed by `leaf`.
  // Nothing when that would be longer than kMaxNameLength characters.
  std::optional<std::string> Name(std::string_view leaf) const;

  // The name of a fixed file, its leaf `leaf` (a literal) at most
  // kMaxFixedLeafLength characters: FromParameter made room for it, so it
  // is always formed. A longer leaf does not compile.
  template <size_t N>
  std::optional<std::string> FixedName(const char (&leaf)[N]) const {
    static_assert(N - 1 <= kMaxFixedLeafLength,
                  "FromParameter makes no room for this leaf");
    return Name(leaf);
  }

 private:
  explicit WorkDir(std::string text) : text_(std::move(text)) {}

  std::string text_;
};

}  // namespace kestron

#endif  // KESTRON_BOARD_WORK_DIR_H_
