#include "app/win32/checker_app.h"

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "run/run_cycle.h"

#ifndef KESTRON_PAUSE_DIVISOR
#define KESTRON_PAUSE_DIVISOR 1
#endif

namespace kestron {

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
