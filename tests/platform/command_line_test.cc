/*
 * Pins the exact text InterpreterCommandLine builds from an interpreter, a batch file, an upload
 * and a node directory, and the cases where it gives no line. Parts with separators or operator
 * characters are quoted one by one; a command that then begins with a quote gets an outer pair
 * too, unless command.com runs it.
 */
#include "platform/win32/command_line.h"

#include <gtest/gtest.h>

namespace kestron {
namespace {

TEST(InterpreterCommandLine, PlainPartsGoInAsTheBoardComposesThem) {
  EXPECT_EQ(InterpreterCommandLine("C:\\WINDOWS\\system32\\cmd.exe",
                                   "C:\\CHECK\\ZIP.bat", "C:\\UP\\GAME.ZIP",
                                   "C:\\CHECK\\2\\"),
            "C:\\WINDOWS\\system32\\cmd.exe /c C:\\CHECK\\ZIP.bat "
            "C:\\UP\\GAME.ZIP C:\\CHECK\\2\\");
}

// After /c, cmd.exe can strip the first and last quote of a command that begins with one. The
// outer pair is there to be lost, so that the quotes around each part survive.
TEST(InterpreterCommandLine, PartsWithSeparatorsAreQuoted) {
  EXPECT_EQ(InterpreterCommandLine("cmd.exe", "C:\\MY BBS\\ZIP.bat",
                                   "C:\\UP\\A,B.ZIP", "C:\\MY BBS\\2\\"),
            "cmd.exe /c \"\"C:\\MY BBS\\ZIP.bat\" \"C:\\UP\\A,B.ZIP\" "
            "\"C:\\MY BBS\\2\\\"\"");
  // Only a command that begins with a quote gets the extra pair.
  EXPECT_EQ(InterpreterCommandLine("C:\\Program Files\\cmd.exe",
                                   "C:\\CHECK\\ZIP.bat", "C:\\UP\\X(1).ZIP",
                                   "C:\\CHECK\\2\\"),
            "\"C:\\Program Files\\cmd.exe\" /c C:\\CHECK\\ZIP.bat "
            "\"C:\\UP\\X(1).ZIP\" C:\\CHECK\\2\\");
  // command.com takes the command after /c as it stands: no extra pair.
  for (const char* interpreter :
       {"command.com", "C:\\WINDOWS\\COMMAND.COM", "C:COMMAND.COM"}) {
    // The interpreter is known by its file name in any letter case, after a backslash or directly
    // after a drive colon.
    EXPECT_EQ(InterpreterCommandLine(interpreter, "C:\\MY BBS\\ZIP.bat",
                                     "C:\\UP\\A.ZIP", "C:\\MY BBS\\2\\"),
              std::string(interpreter) +
                  " /c \"C:\\MY BBS\\ZIP.bat\" C:\\UP\\A.ZIP \"C:\\MY BBS\\2\\\"")
        << interpreter;
  }
  // The whole file name has to match: NOTCOMMAND.COM merely ends in COMMAND.COM and still gets the
  // outer pair.
  EXPECT_EQ(InterpreterCommandLine("C:\\NOTCOMMAND.COM", "C:\\MY BBS\\ZIP.bat",
                                   "C:\\UP\\A.ZIP", "C:\\2\\"),
            "C:\\NOTCOMMAND.COM /c \"\"C:\\MY BBS\\ZIP.bat\" C:\\UP\\A.ZIP "
            "C:\\2\\\"");
  for (const char* part : {"a b", "a;b", "a=b", "a(b", "a)b", "a,b", "a\tb",
                           "a&b", "a|b", "a<b", "a>b", "a^b"}) {
    // QuoteBatchArgument only quotes; refusing an upload that holds & or a tab is left to
    // InterpreterCommandLine.
    EXPECT_EQ(QuoteBatchArgument(part), "\"" + std::string(part) + "\"");
  }
  EXPECT_EQ(QuoteBatchArgument("C:\\UP\\GAME.ZIP"), "C:\\UP\\GAME.ZIP");
}

TEST(InterpreterCommandLine, UploadThatCouldRunCommandsIsNeverHandedOver) {
  for (const char* upload :
       {"C:\\UP\\A&B.ZIP", "C:\\UP\\A|B", "C:\\UP\\A<B", "C:\\UP\\A>B",
        "C:\\UP\\A^B", "C:\\UP\\A\"B", "C:\\UP\\%PATH%.ZIP", "C:\\UP\\A\tB",
        "C:\\UP\\A\nB", "C:\\UP\\A\x7f"}) {
    // Quoting would not be enough for each of these: cmd.exe expands %PATH% inside quotes as well,
    // and a quote in the name would end the quoted part early.
    EXPECT_FALSE(InterpreterCommandLine("cmd.exe", "C:\\ZIP.bat", upload,
                                        "C:\\2\\"))
        << upload;
  }
  // The sysop's own work directory is quoted, never refused.
  EXPECT_EQ(InterpreterCommandLine("cmd.exe", "C:\\B&B\\ZIP.bat", "C:\\U.ZIP",
                                   "C:\\B&B\\2\\"),
            "cmd.exe /c \"\"C:\\B&B\\ZIP.bat\" C:\\U.ZIP \"C:\\B&B\\2\\\"\"");
}

// The line "<batch> <upload> <node dir>" as the board composes it, the
// quotes aside, has at most 255 characters: the board's interpreter takes
// no more.
TEST(InterpreterCommandLine, LineOverTheBoardsBoundIsNeverHandedOver) {
  // The MY BBS rows show that quotes are not counted: at 255 the quoted batch, the quoted node
  // directory and the outer pair add six characters, yet the line is accepted.
  struct Case {
    const char* dir;
    size_t line;
    bool handedOver;
  } cases[] = {
      {"C:\\CHECK\\", 255, true},
      {"C:\\CHECK\\", 256, false},
      {"C:\\MY BBS\\", 255, true},
      {"C:\\MY BBS\\", 256, false},
  };
  for (const Case& c : cases) {
    std::string batch = std::string(c.dir) + "ZIP.bat";
    std::string nodeDir = std::string(c.dir) + "2\\";
    std::string upload =
        "C:\\" + std::string(c.line - batch.size() - nodeDir.size() - 5, 'U');
    ASSERT_EQ((batch + " " + upload + " " + nodeDir).size(), c.line);
    EXPECT_EQ(InterpreterCommandLine("cmd.exe", batch, upload, nodeDir).has_value(),
              c.handedOver)
        << c.dir << ", " << c.line << " characters";
  }
}

}  // namespace
}  // namespace kestron
