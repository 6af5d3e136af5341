#include "app/win32/status_window.h"

#include <gtest/gtest.h>

#include "platform/memory/memory_platform.h"

namespace kestron {
namespace {

std::vector<std::string> Texts(const std::vector<DrawnLine>& lines) {
  std::vector<std::string> texts;
  for (const DrawnLine& line : lines) texts.push_back(line.text);
  return texts;
}

// The window shows what it is told, as its own state: the status while the
// checker works, a start-up failure's text and reason in its place, nothing
// once it is gone. Closing it asks for a stop and leaves it there.
TEST(StatusWindow, ShowsTheLatestStatusOrTheFailure) {
  CWinApp app("status window test");
  MemoryPlatform platform;
  StatusWindowShell shell(app, platform);
  shell.Show();
  shell.FindStatusWindow();
  shell.MinimizeStatusWindow();
  StatusLines status;
  status.workDir = "C:\\BOARD\\WORK\\";
  status.nodes = "nodes 1 to 4";
  shell.ShowStatus(status);
  EXPECT_EQ(Texts(shell.Lines()),
            (std::vector<std::string>{"Work directory: C:\\BOARD\\WORK\\",
                                      "Nodes: nodes 1 to 4", "Job: none, waiting",
                                      "Upload: none", ""}));
  status.job = "node 2: uploader SYSOP, uploads 1 to 3";
  status.upload = "upload 2 of 1 to 3: GAME.ZIP";
  status.logLines = {"node 2 job taken: uploader SYSOP, uploads 1 to 3",
                     "node 2 GAME1.ZIP checked: moved"};
  shell.ShowStatus(status);
  std::vector<DrawnLine> lines = shell.Lines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[2].text, "Job: node 2: uploader SYSOP, uploads 1 to 3");
  EXPECT_EQ(lines[3].text, "Upload: upload 2 of 1 to 3: GAME.ZIP");
  EXPECT_EQ(lines[6].text, "node 2 GAME1.ZIP checked: moved");
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].x, kStatusLeft);
    EXPECT_EQ(lines[i].y, kStatusTop + static_cast<int>(i) * kStatusLineHeight);
  }
  if (app.m_pMainWnd->m_hWnd) {
    // Restored, the window paints what it holds (and keeps it).
    ShowWindow(app.m_pMainWnd->m_hWnd, SW_RESTORE);
    RedrawWindow(app.m_pMainWnd->m_hWnd, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(shell.Lines(), lines);
    SendMessageA(app.m_pMainWnd->m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(platform.StopRequested());
    EXPECT_NE(app.m_pMainWnd, nullptr) << "the window stays until the end";
  }

  shell.ShowFatalText(20, 20, "Could not open KESTRON.CFG");
  shell.ShowFatalReason("C:\\BOARD\\WORK\\kestron.cfg: File not found");
  shell.ShowStatus(status);  // the failure stays
  EXPECT_EQ(shell.Lines(),
            (std::vector<DrawnLine>{
                {20, 20, "Could not open KESTRON.CFG"},
                {20, 20 + kStatusLineHeight,
                 "C:\\BOARD\\WORK\\kestron.cfg: File not found"}}));
  shell.DestroyStatusWindow();
  if (!app.m_pMainWnd) {
    EXPECT_TRUE(shell.Lines().empty());
  } else {
    delete app.m_pMainWnd;  // never a window: its object is ours
    app.m_pMainWnd = nullptr;
  }
}

}  // namespace
}  // namespace kestron
