// The command line with which the Windows command interpreter runs a check
// batch: "<interpreter> /c <batch> <upload> <nodeDir>", made safe against
// the characters with which a caller's file name could run commands.
#ifndef KESTRON_PLATFORM_WIN32_COMMAND_LINE_H_
#define KESTRON_PLATFORM_WIN32_COMMAND_LINE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestron {

// The longest line "<batch> <upload> <nodeDir>" the board's command
// interpreter takes.
inline constexpr size_t kMaxInterpreterLine = 255;

// Whether an upload's path can be handed to the interpreter at all: cmd.exe
// acts on & | < > ^ " % and control characters in it even inside quotes,
// once a batch re-reads its argument.
bool IsSafeBatchArgument(std::string_view path);

// A part of the command line in double quotes when it holds a blank or one
// of , ; = ( ), which cmd.exe would otherwise take as separators, or one of
// & | < > ^, which it would act on (a sysop's work directory may hold
// them); otherwise the part unchanged.
std::string QuoteBatchArgument(std::string_view part);

// Whether a batch's call can be handed to the interpreter at all: the
// upload's path is safe, and the line "<batch> <upload> <nodeDir>" as the
// board composes it (without the quotes added here) has at most
// kMaxInterpreterLine characters.
bool CanHandToInterpreter(std::string_view batch, std::string_view upload,
                          std::string_view nodeDir);

// The interpreter's whole command line, for cmd.exe or for the Windows 95
// family's command.com (named so). Nothing when the call cannot be handed
// to it: the batch must then not be run.
std::optional<std::string> InterpreterCommandLine(std::string_view interpreter,
                                                  std::string_view batch,
                                                  std::string_view upload,
                                                  std::string_view nodeDir);

}  // namespace kestron

#endif  // KESTRON_PLATFORM_WIN32_COMMAND_LINE_H_
