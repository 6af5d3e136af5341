// A small application framework for the Windows program: the application
// object entered from WinMain, frame windows, a client drawing context and
// the command-line record. It offers what the checker uses and no more.
#ifndef KESTRON_APP_WIN32_FRAMEWORK_H_
#define KESTRON_APP_WIN32_FRAMEWORK_H_

#include <windows.h>

#include <string>
#include <vector>

namespace kestron {

// What the command line holds. The checker uses only m_strFileName: the
// first non-empty parameter that is not a flag.
class CCommandLineInfo {
 public:
  virtual ~CCommandLineInfo() = default;
  // Called for each parameter after the program's name. `flag` says whether
  // it began with "-" or "/"; that character is then no longer part of
  // `param`. None of the flags changes the file name.
  virtual void ParseParam(const char* param, bool flag, bool last);
  std::string m_strFileName;
};

// Feeds `parameters` (the program's name excluded) to `info`.
void ParseParameters(const std::vector<std::string>& parameters,
                     CCommandLineInfo& info);

class CWnd {
 public:
  CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  virtual ~CWnd();

  BOOL ShowWindow(int command);
  void UpdateWindow();
  BOOL DestroyWindow();

  HWND m_hWnd = nullptr;

 protected:
  // Called once the system has destroyed the window.
  virtual void PostNcDestroy() {}
  // Called for each message the window gets; true when it handled the
  // message, whose result is then `result`, false to leave it to the
  // system's default handling.
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam,
                         LRESULT& result) {
    (void)message, (void)wParam, (void)lParam, (void)result;
    return false;
  }
  static LRESULT CALLBACK WindowProcedure(HWND, UINT, WPARAM, LPARAM);
};

class CFrameWnd : public CWnd {
 public:
  // Position and size chosen by the system.
  static const RECT rectDefault;

  // Creates the window. A null class name takes the framework's frame
  // window class. The framework adds a sunken client edge.
  BOOL Create(LPCSTR className, LPCSTR windowName,
              DWORD style = WS_OVERLAPPEDWINDOW,
              const RECT& rect = rectDefault, CWnd* parent = nullptr,
              LPCSTR menuName = nullptr, DWORD exStyle = 0,
              void* context = nullptr);

 protected:
  // A frame window object lives as long as its window: the framework
  // deletes it when the window is destroyed. A window whose creation failed
  // leaves its object to the caller.
  void PostNcDestroy() override;

 private:
  bool created_ = false;
};

// The drawing context of a window's client area.
class CClientDC {
 public:
  explicit CClientDC(CWnd* window);
  ~CClientDC();
  CClientDC(const CClientDC&) = delete;
  CClientDC& operator=(const CClientDC&) = delete;
  BOOL TextOut(int x, int y, const char* text, int length);

  HDC m_hDC = nullptr;

 private:
  HWND window_ = nullptr;
};

class CWinApp {
 public:
  // The one application object registers itself; WinMain enters it.
  explicit CWinApp(const char* appName = nullptr);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitApplication() { return TRUE; }
  virtual BOOL InitInstance() { return TRUE; }
  // The message loop; returns the exit code.
  virtual int Run();

  // Fills `info` from the program's parameters.
  void ParseCommandLine(CCommandLineInfo& info);

  // The application object, for WinMain.
  static CWinApp* Current();

  CWnd* m_pMainWnd = nullptr;
  HINSTANCE m_hInstance = nullptr;
  LPSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = SW_SHOW;
  std::string m_pszAppName;
  // The parameters as the runtime split the command line, the program's
  // name first.
  std::vector<std::string> m_arguments;
};

}  // namespace kestron

#endif  // KESTRON_APP_WIN32_FRAMEWORK_H_
