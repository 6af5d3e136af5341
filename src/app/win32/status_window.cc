/*
 * Lays out text lines, keeps them in a frame window that can repaint them at any time, and lets a
 * shell object drive that window. Status and start-up failure text both reach the frame through
 * SetLines, which stores the lines and forces a paint; OnMessage routes later paint requests to
 * the same stored lines. Show has to run first, as it creates the frame and fills the handles the
 * other calls test. Once failure text has been stored, later status is dropped.
 */
#include "app/win32/status_window.h"

namespace kestron {

// The line at index i gets y = 8 + i * 16. Four status lines and a blank come first, so the first
// log line has index 5 and is drawn at y = 88.
std::vector<DrawnLine> StatusLayout(const StatusLines& status) {
  std::vector<std::string> texts = {
      "Work directory: " + status.workDir,
      "Nodes: " + status.nodes,
      "Job: " + (status.job.empty() ? std::string("none, waiting") : status.job),
      "Upload: " + (status.upload.empty() ? std::string("none") : status.upload),
      "",
  };
  texts.insert(texts.end(), status.logLines.begin(), status.logLines.end());
  std::vector<DrawnLine> lines;
  for (size_t i = 0; i < texts.size(); ++i) {
    lines.push_back({kStatusLeft,
                     kStatusTop + static_cast<int>(i) * kStatusLineHeight,
                     std::move(texts[i])});
  }
  return lines;
}

CStatusFrame::CStatusFrame(Platform& platform) : platform_(platform) {
  Create(nullptr, kWindowTitle, WS_OVERLAPPEDWINDOW, rectDefault, nullptr,
         nullptr, 0, nullptr);
}

void CStatusFrame::SetLines(std::vector<DrawnLine> lines) {
  lines_ = std::move(lines);
  if (!m_hWnd) return;  // a null window would invalidate every window
  // TRUE erases the background first; Paint draws with a transparent background, so old text would
  // otherwise show through.
  InvalidateRect(m_hWnd, nullptr, TRUE);
  UpdateWindow();
  // GdiFlush empties this thread's drawing batch; a wait for nothing with
  // no wake mask returns at once and lets Wine hand the window's surface
  // to the display.
  GdiFlush();
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, 0);
}

void CStatusFrame::Paint() {
  PAINTSTRUCT paint;
  // BeginPaint also marks the area as painted; without it the system would keep sending WM_PAINT.
  HDC dc = BeginPaint(m_hWnd, &paint);
  if (!dc) return;
  SetBkMode(dc, TRANSPARENT);
  for (const DrawnLine& line : lines_) {
    TextOutA(dc, line.x, line.y, line.text.data(),
             static_cast<int>(line.text.size()));
  }
  EndPaint(m_hWnd, &paint);
}

bool CStatusFrame::OnMessage(UINT message, WPARAM wParam, LPARAM,
                             LRESULT& result) {
  switch (message) {
    case WM_PAINT:
      Paint();
      result = 0;
      return true;
    // Handled here because the default handling of WM_CLOSE destroys the window.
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
      // A zero wParam means the session is not ending after all.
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
}

void StatusWindowShell::FindStatusWindow() {
  HWND found = FindWindowA(nullptr, kWindowTitle);
  handle_ = (found && found == own_) ? found : own_;
}

std::vector<DrawnLine> StatusWindowShell::Lines() const {
  CStatusFrame* frame = Frame();
  return frame ? frame->lines() : std::vector<DrawnLine>{};
}

CStatusFrame* StatusWindowShell::Frame() const {
  // The framework clears the main window when its window is destroyed.
  return static_cast<CStatusFrame*>(app_.m_pMainWnd);
}

void StatusWindowShell::MinimizeStatusWindow() {
  // CloseWindow minimises a window; it does not destroy it.
  if (handle_) CloseWindow(handle_);
}

void StatusWindowShell::ShowStatus(const StatusLines& status) {
  if (!fatal_.empty()) return;
  if (CStatusFrame* frame = Frame()) frame->SetLines(StatusLayout(status));
}

void StatusWindowShell::ShowFatalText(int x, int y, std::string_view text) {
  fatal_.push_back({x, y, std::string(text)});
  ShowFatal();
}

void StatusWindowShell::ShowFatalReason(std::string_view reason) {
  // The reason keeps the x of the last failure line and goes 16 pixels below it; with no earlier
  // line it lands at 0, 16.
  DrawnLine under = fatal_.empty() ? DrawnLine{} : fatal_.back();
  under.y += kStatusLineHeight;
  under.text = reason;
  fatal_.push_back(std::move(under));
  ShowFatal();
}

void StatusWindowShell::ShowFatal() {
  if (CStatusFrame* frame = Frame()) frame->SetLines(fatal_);
}

void StatusWindowShell::DestroyStatusWindow() {
  if (handle_) ::DestroyWindow(handle_);
  // With both handles cleared, a second call does nothing.
  handle_ = own_ = nullptr;
}

}  // namespace kestron
