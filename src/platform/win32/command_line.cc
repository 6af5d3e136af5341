/*
 * Builds the line that starts a check batch through the command interpreter, or refuses to.
 * InterpreterCommandLine first asks CanHandToInterpreter, which tests the upload's characters and
 * the combined length, then quotes each part and joins them. No state is kept, so a caller can run
 * the check alone beforehand.
 */
#include "platform/win32/command_line.h"

#include "common/ascii.h"

namespace kestron {

namespace {

bool IsControl(char c) {
  // Where char is signed, bytes from 0x80 up would be negative and pass as below 0x20; the cast
  // keeps accented letters from being refused.
  unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

// Whether `interpreter` names the Windows 95 family's command.com.
bool IsCommandCom(std::string_view interpreter) {
  std::string_view name = "command.com";
  if (interpreter.size() < name.size()) return false;
  std::string_view end = interpreter.substr(interpreter.size() - name.size());
  if (AsciiLowerCopy(end) != name) return false;
  // The name must be the whole path or follow a separator: C:\command.com matches,
  // C:\mycommand.com does not. Testing the size first keeps the index from wrapping below zero.
  return interpreter.size() == name.size() ||
         std::string_view("\\/:").find(
             interpreter[interpreter.size() - name.size() - 1]) !=
             std::string_view::npos;
}

}  // namespace

bool IsSafeBatchArgument(std::string_view path) {
  for (char c : path) {
    if (IsControl(c) || std::string_view("&|<>^\"%").find(c) !=
                            std::string_view::npos) {
      return false;
    }
  }
  return true;
}

std::string QuoteBatchArgument(std::string_view part) {
  if (part.find_first_of(" \t,;=()&|<>^") == std::string_view::npos) {
    return std::string(part);
  }
  return "\"" + std::string(part) + "\"";
}

bool CanHandToInterpreter(std::string_view batch, std::string_view upload,
                          std::string_view nodeDir) {
  // Parts of 100, 100 and 53 characters make 255 with the two spaces and pass; one more is
  // refused.
  return IsSafeBatchArgument(upload) &&
         batch.size() + 1 + upload.size() + 1 + nodeDir.size() <=
             kMaxInterpreterLine;
}

std::optional<std::string> InterpreterCommandLine(std::string_view interpreter,
                                                  std::string_view batch,
                                                  std::string_view upload,
                                                  std::string_view nodeDir) {
  if (!CanHandToInterpreter(batch, upload, nodeDir)) return std::nullopt;
  // The joining spaces keep this from being empty, as front() below needs.
  std::string command = QuoteBatchArgument(batch) + " " +
                        QuoteBatchArgument(upload) + " " +
                        QuoteBatchArgument(nodeDir);
  // cmd.exe drops the first and the last quote of what follows /c when it
  // begins with a quote: give it one more pair to drop. command.com takes
  // the command as it stands.
  if (command.front() == '"' && !IsCommandCom(interpreter)) {
    command = "\"" + command + "\"";
  }
  return QuoteBatchArgument(interpreter) + " /c " + command;
}

}  // namespace kestron
