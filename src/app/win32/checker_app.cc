#include "app/win32/checker_app.h"

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "run/run_cycle.h"

#ifndef KESTRON_PAUSE_DIVISOR
#define KESTRON_PAUSE_DIVISOR 1
#endif

namespace kestron {

CStatusFrame::CStatusFrame(Platform& platform) : platform_(platform) {
  Create(nullptr, kWindowTitle, WS_OVERLAPPEDWINDOW, rectDefault, nullptr,
         nullptr, 0, nullptr);
}

bool CStatusFrame::OnMessage(UINT message, WPARAM wParam, LPARAM,
                             LRESULT& result) {
  switch (message) {
    case WM_CLOSE:
      // The window stays until the checker has ended cleanly.
      platform_.RequestStop();
      result = 0;
      return true;
    case WM_QUERYENDSESSION:
      platform_.RequestStop();
      result = TRUE;
      return true;
    case WM_ENDSESSION:
      if (wParam) platform_.RequestStop();
      result = 0;
      return true;
    default:
      return false;
  }
}

void StatusWindowShell::Show() {
  CStatusFrame* frame = new CStatusFrame(platform_);  // deleted with its window
  app_.m_pMainWnd = frame;
  own_ = handle_ = frame->m_hWnd;
  frame->ShowWindow(SW_SHOW);
  frame->UpdateWindow();
  dc_ = new CClientDC(app_.m_pMainWnd);
}

void StatusWindowShell::FindStatusWindow() {
  HWND found = FindWindowA(nullptr, kWindowTitle);
  handle_ = (found && found == own_) ? found : own_;
}

void StatusWindowShell::MinimizeStatusWindow() {
  if (handle_) CloseWindow(handle_);
}

void StatusWindowShell::ShowFatalText(int x, int y, std::string_view text) {
  if (!dc_) return;
  dc_->TextOut(x, y, text.data(), static_cast<int>(text.size()));
  // Nothing repaints the window while the checker pauses: the text must
  // reach the screen now. GdiFlush empties this thread's drawing batch; a
  // wait for nothing with no wake mask returns at once and lets Wine hand
  // the window's surface to the display.
  GdiFlush();
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, 0);
}

void StatusWindowShell::DestroyStatusWindow() {
  if (handle_) ::DestroyWindow(handle_);
  handle_ = own_ = nullptr;
}

BOOL CCheckerApp::InitInstance() {
  std::unique_ptr<Platform> platform = CreateHostPlatform(KESTRON_PAUSE_DIVISOR);
  StatusWindowShell shell(*this, *platform);
  shell.Show();
  CCommandLineInfo commandLine;
  ParseCommandLine(commandLine);
  shell.FindStatusWindow();
  shell.SetWorkDirParameter(commandLine.m_strFileName);
  // The end-of-program clean-up runs (this object's destructor among it)
  // and every open stream is flushed.
  std::exit(RunChecker(*platform, shell));
}

// The application object.
CCheckerApp theApp;

}  // namespace kestron
