/*
 * Checks how start-up parameters split into flags and one file name, and who deletes a frame
 * window's object.
 */
#include "app/win32/framework.h"

#include <gtest/gtest.h>

namespace kestron {
namespace {

// Both "/" and "-" mark a flag, even standing alone, and a flag does not claim the parameter after
// it: "/pt" still leaves "C:\MY WORK" as the file name.
TEST(ParseParameters, FileNameIsTheFirstNonEmptyParameterThatIsNoFlag) {
  struct Case {
    std::vector<std::string> parameters;
    std::string fileName;
  } cases[] = {
      {{}, ""},
      {{"-x", "/p", "/"}, ""},
      {{"", "C:\\WORK"}, "C:\\WORK"},
      {{"C:\\ONE", "C:\\TWO"}, "C:\\ONE"},
      {{"/C:\\WORK", "-D:\\WORK", "E:\\WORK"}, "E:\\WORK"},
      {{"/pt", "C:\\MY WORK", "printer"}, "C:\\MY WORK"},
  };
  for (const Case& c : cases) {
    CCommandLineInfo info;
    ParseParameters(c.parameters, info);
    EXPECT_EQ(info.m_strFileName, c.fileName);
  }
}

TEST(CFrameWnd, WindowObjectGoesWithItsWindow) {
  CFrameWnd* frame = new CFrameWnd;
  if (!frame->Create(nullptr, "Kestron framework test")) {
    delete frame;  // a window that was never made leaves its object to us
    GTEST_SKIP() << "no display to create windows on";
  }
  // Kept apart because DestroyWindow also deletes frame, so m_hWnd cannot be read from it
  // afterwards.
  HWND hwnd = frame->m_hWnd;
  EXPECT_TRUE(IsWindow(hwnd));
  char title[64] = {};
  GetWindowTextA(hwnd, title, sizeof title);
  EXPECT_STREQ(title, "Kestron framework test");
  frame->DestroyWindow();  // deletes the frame object as well
  EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
}  // namespace kestron
