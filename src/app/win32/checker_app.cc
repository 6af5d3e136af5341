#include "app/win32/checker_app.h"

#include <string>

#include "app/shell.h"
#include "run/run_cycle.h"

#ifndef KESTRON_PAUSE_DIVISOR
#define KESTRON_PAUSE_DIVISOR 1
#endif

namespace kestron {

CStatusFrame::CStatusFrame() {
  Create(nullptr, kWindowTitle, WS_OVERLAPPEDWINDOW, rectDefault, nullptr,
         nullptr, 0, nullptr);
}

void StatusWindowOperations::Show(std::string_view) {
  CStatusFrame* frame = new CStatusFrame;  // deleted with its window
  app_.m_pMainWnd = frame;
  own_ = handle_ = frame->m_hWnd;
  frame->ShowWindow(SW_SHOW);
  frame->UpdateWindow();
  dc_ = new CClientDC(app_.m_pMainWnd);
}

void StatusWindowOperations::FindStatusWindow(std::string_view title) {
  std::string text(title);
  HWND found = FindWindowA(nullptr, text.c_str());
  handle_ = (found && found == own_) ? found : own_;
}

void StatusWindowOperations::Minimize() {
  if (handle_) CloseWindow(handle_);
}

void StatusWindowOperations::Draw(int x, int y, std::string_view text) {
  if (!dc_) return;
  dc_->TextOut(x, y, text.data(), static_cast<int>(text.size()));
  // Nothing repaints the window while the checker pauses: the text must
  // reach the screen now. GdiFlush empties this thread's drawing batch; a
  // wait for nothing with no wake mask returns at once and lets Wine hand
  // the window's surface to the display.
  GdiFlush();
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, 0);
}

void StatusWindowOperations::Destroy() {
  if (handle_) ::DestroyWindow(handle_);
  handle_ = own_ = nullptr;
}

BOOL CCheckerApp::InitInstance() {
  StatusWindowOperations window(*this);
  Win32Platform platform(&window, KESTRON_PAUSE_DIVISOR);
  platform.ShowStatusWindow(kWindowTitle);
  CCommandLineInfo commandLine;
  ParseCommandLine(commandLine);
  window.FindStatusWindow(kWindowTitle);
  std::vector<std::string> parameters;
  if (!commandLine.m_strFileName.empty()) {
    parameters.push_back(commandLine.m_strFileName);
  }
  Shell shell(platform, std::move(parameters));
  EndProgram(RunChecker(platform, shell));
}

// The application object.
CCheckerApp theApp;

}  // namespace kestron
