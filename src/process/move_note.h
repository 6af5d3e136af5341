// The move note: while a move to another disk copies an upload, the work
// directory names the copy it makes beside the destination, so that a copy
// that a kill left in the file area goes at the next start. Only a copy
// that this work directory's checker made is ever deleted: another
// board's checker moving into a shared area keeps its own.
#ifndef KESTRON_PROCESS_MOVE_NOTE_H_
#define KESTRON_PROCESS_MOVE_NOTE_H_

#include <optional>
#include <string>

#include "board/work_dir.h"
#include "platform/platform.h"

namespace kestron {

// The move note "kestron.move": there while a move to another disk
// copies, naming the copy that a kill would leave behind.
std::optional<std::string> MoveNote(const WorkDir& workDir);

// Moves `from` to `to` (RenameFile). A move that copies first notes the
// copy's name and identity in the move note, made sure on the disk before
// the copy begins, and deletes the note once the move has ended either way.
// A note that cannot be written keeps no move from going on.
bool MoveNoted(Platform& platform, const WorkDir& workDir,
               const std::string& from, const std::string& to);

// For the start, with the work directory's lock held (no move of its own
// runs): deletes the copy that a move note names while that name still
// holds the file noted (its volume and index), then the note. Returns the
// copy's name when one was deleted.
std::optional<std::string> RemoveMoveLeftover(Platform& platform,
                                              const WorkDir& workDir);

}  // namespace kestron

#endif  // KESTRON_PROCESS_MOVE_NOTE_H_
