// The work directory and every name formed in it: the one place where the
// checker and its tools spell the files through which the board and the
// checker meet. What each file holds is read and written in its own module
// beside this one (board/job_control.h, board/upload_record.h, ...).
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

// A check batch's call: the batch and the node work directory handed to it
// beside the upload's path.
struct CheckBatchCall {
  std::string batch;
  std::string nodeDir;
};

class WorkDir {
 public:
  // The work directory named by the command-line parameter `parameter`
  // (not empty): a backslash is appended unless it ends with one. Nothing
  // when the names of its fixed files (kestron.cfg, wait.dat, SENT.DAT,
  // kestron.log, kestron.log.1, kestron.lock and kestron.move) would be
  // longer than kMaxNameLength characters.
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

  // The configuration file "kestron.cfg".
  std::optional<std::string> ConfigFile() const;

  // The wait marker "wait.dat": there while a checker takes jobs.
  std::optional<std::string> WaitMarker() const;

  // A node's job control file "INFO.<node>", as the board writes it and
  // the clean-up deletes it, and as polling opens it ("Info.<node>"): one
  // file, the letter case aside.
  std::optional<std::string> JobControlFile(int32_t node) const;
  std::optional<std::string> JobControlFileAsPolled(int32_t node) const;

  // Upload number `upload` of a node's job: "FILE<node>.<upload>".
  std::optional<std::string> UploadRecord(int32_t node, int32_t upload) const;

  // The node work directory "<node>\" and a file `leaf` in it.
  std::optional<std::string> NodeDir(int32_t node) const;
  std::optional<std::string> NodeFile(int32_t node,
                                      std::string_view leaf) const;

  // The copy of an upload of archive type `type` (as the record writes it)
  // in the node work directory: "<node>\UPLOAD.<type>".
  std::optional<std::string> UploadCopy(int32_t node,
                                        std::string_view type) const;

  // The marker "<type>.pif" that makes an archive type known, and its
  // check batch "<type>.bat".
  std::optional<std::string> TypeMarker(std::string_view type) const;
  std::optional<std::string> TypeBatch(std::string_view type) const;

  // The call of the check batch of `type` for `node`: its two names, each
  // bounded as every name is. (A platform that hands the batch one command
  // line bounds that line itself.)
  std::optional<CheckBatchCall> CheckBatch(std::string_view type,
                                           int32_t node) const;

  // The uploader file "SENT.DAT".
  std::optional<std::string> UploaderFile() const;

  // The checker's log "kestron.log", and "kestron.log.1", which holds the
  // lines before the log last started anew.
  std::optional<std::string> LogFile() const;
  std::optional<std::string> OldLogFile() const;

  // The checker's lock "kestron.lock": held by the one checker that runs
  // on the work directory, from its start to its end.
  std::optional<std::string> LockFile() const;

  // The move note "kestron.move": there while a move to another disk
  // copies, naming the copy that a kill would leave behind.
  std::optional<std::string> MoveNote() const;

  // The folder "held\" where infected uploads are kept out of the file
  // area, and a file `leaf` in it.
  std::optional<std::string> HeldDir() const;
  std::optional<std::string> HeldFile(std::string_view leaf) const;

  // kestron-submit's lock ".kestron-submit.lock", and the temporary name
  // ".kestron-submit-<tag>" under which it writes a handshake file before
  // renaming it into place.
  std::optional<std::string> SubmitLock() const;
  std::optional<std::string> SubmitTemporary(std::string_view tag) const;

 private:
  explicit WorkDir(std::string text) : text_(std::move(text)) {}

  std::string text_;
};

}  // namespace kestron

#endif  // KESTRON_BOARD_WORK_DIR_H_
