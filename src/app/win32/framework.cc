/*
 * Wraps plain Win32 calls in the window, drawing and application classes that the Windows program
 * builds on. Constructing the application object records it in g_application, so it must exist
 * before WinMain, which fills in its start-up values and calls InitInstance. A window's object
 * pointer travels through CreateWindowExA into the window's user data, where WindowProcedure finds
 * it for later messages. Either side can cut that link: the object's destructor, or the window's
 * WM_NCDESTROY.
 */
#include "app/win32/framework.h"

#include <stdlib.h>

namespace kestron {

namespace {

CWinApp* g_application = nullptr;  // the one application object

constexpr char kFrameClass[] = "KestronFrame";

ATOM RegisterFrameClass(HINSTANCE instance, WNDPROC procedure) {
  static ATOM atom = 0;
  // A failed registration leaves the atom 0, so the next call tries again.
  if (atom) return atom;
  WNDCLASSA windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
  if (!windowClass.hIcon) windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kFrameClass;
  atom = RegisterClassA(&windowClass);
  return atom;
}

}  // namespace

// The first non-flag parameter wins; an empty one leaves m_strFileName empty, so a later one can
// still fill it.
void CCommandLineInfo::ParseParam(const char* param, bool flag, bool) {
  if (!flag && m_strFileName.empty()) m_strFileName = param;
}

void ParseParameters(const std::vector<std::string>& parameters,
                     CCommandLineInfo& info) {
  for (size_t i = 0; i < parameters.size(); ++i) {
    const std::string& p = parameters[i];
    bool flag = !p.empty() && (p[0] == '-' || p[0] == '/');
    // Steps over the flag character: "-x" arrives as "x" with flag true, a lone "-" as an empty
    // text.
    info.ParseParam(p.c_str() + (flag ? 1 : 0), flag,
                    i + 1 == parameters.size());
  }
}

CWnd::~CWnd() {
  // A message that comes after this finds no handler and goes to DefWindowProcA, not to a dead
  // object.
  if (m_hWnd) SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
}

BOOL CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }

void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }

BOOL CWnd::DestroyWindow() { return ::DestroyWindow(m_hWnd); }

LRESULT CALLBACK CWnd::WindowProcedure(HWND hwnd, UINT message, WPARAM wParam,
                                       LPARAM lParam) {
  // The object is linked here, before CreateWindowExA returns, so that handlers of the creation
  // messages already have m_hWnd. A message that precedes WM_NCCREATE finds no handler and gets
  // the default treatment.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    auto* window = static_cast<CWnd*>(create->lpCreateParams);
    window->m_hWnd = hwnd;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* handler = reinterpret_cast<CWnd*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  LRESULT result = 0;
  if (!handler || !handler->OnMessage(message, wParam, lParam, result)) {
    result = DefWindowProcA(hwnd, message, wParam, lParam);
  }
  if (message == WM_NCDESTROY) {
    // Read again rather than reusing handler: OnMessage may have deleted the object, whose
    // destructor then cleared the user data.
    auto* window =
        reinterpret_cast<CWnd*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (window) {
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      window->m_hWnd = nullptr;
      CWinApp* app = CWinApp::Current();
      if (app && app->m_pMainWnd == window) app->m_pMainWnd = nullptr;
      window->PostNcDestroy();
    }
  }
  return result;
}

const RECT CFrameWnd::rectDefault = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

BOOL CFrameWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style,
                       const RECT& rect, CWnd* parent, LPCSTR menuName,
                       DWORD exStyle, void*) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  if (!className) {
    if (!RegisterFrameClass(instance, &CWnd::WindowProcedure)) return FALSE;
    className = kFrameClass;
  }
  HMENU menu = menuName ? LoadMenuA(instance, menuName) : nullptr;
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  if (rect.left == CW_USEDEFAULT) width = height = CW_USEDEFAULT;
  HWND hwnd = CreateWindowExA(exStyle | WS_EX_CLIENTEDGE, className, windowName,
                              style, rect.left, rect.top, width, height,
                              parent ? parent->m_hWnd : nullptr, menu, instance,
                              this);
  created_ = hwnd != nullptr;
  if (!created_) m_hWnd = nullptr;
  return created_;
}

void CFrameWnd::PostNcDestroy() {
  // Once created_ is set the object dies with its window, so it must come from new, and no pointer
  // to it may be used after that.
  if (created_) delete this;
}

CClientDC::CClientDC(CWnd* window) {
  // Without a window there is nothing to draw on (never the whole screen).
  if (window && window->m_hWnd) {
    window_ = window->m_hWnd;
    m_hDC = GetDC(window_);
  }
}

CClientDC::~CClientDC() {
  if (m_hDC) ReleaseDC(window_, m_hDC);
}

BOOL CClientDC::TextOut(int x, int y, const char* text, int length) {
  return m_hDC ? ::TextOutA(m_hDC, x, y, text, length) : FALSE;
}

CWinApp::CWinApp(const char* appName) {
  if (appName) m_pszAppName = appName;
  g_application = this;
}

CWinApp::~CWinApp() {
  if (g_application == this) g_application = nullptr;
}

CWinApp* CWinApp::Current() { return g_application; }

int CWinApp::Run() {
  MSG message;
  // GetMessageA gives 0 on WM_QUIT but -1 on an error, which a plain truth test would take for a
  // message.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
  std::vector<std::string> parameters;
  if (m_arguments.size() > 1) {
    parameters.assign(m_arguments.begin() + 1, m_arguments.end());
  }
  ParseParameters(parameters, info);
}

}  // namespace kestron

// The framework's main routine: records the program's start-up values,
// makes critical errors (a drive that is not ready) fail the file operation
// instead of showing a message box, and enters the application object.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine,
                   int show) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  kestron::CWinApp* app = kestron::CWinApp::Current();
  if (!app) return 1;
  app->m_hInstance = instance;
  app->m_lpCmdLine = commandLine;
  app->m_nCmdShow = show;
  for (int i = 0; i < __argc; ++i) app->m_arguments.emplace_back(__argv[i]);
  if (app->m_pszAppName.empty() && !app->m_arguments.empty()) {
    // "C:\bbs.d\kestron.exe" becomes "kestron". The directory goes first, so that a dot in its
    // name is not taken for the start of the extension.
    std::string name = app->m_arguments[0];
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    app->m_pszAppName = name;
  }
  // A zero result from either call ends the program with status 0, without entering the message
  // loop.
  if (!app->InitApplication() || !app->InitInstance()) return 0;
  return app->Run();
}
