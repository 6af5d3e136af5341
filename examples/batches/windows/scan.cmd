@echo off
rem The virus scan of the check batches for cmd.exe on Windows 10 and later.
rem Each batch calls it first, from its own folder, with its own %1 (the
rem upload) and %2 (the node work directory, ending with a backslash). It
rem writes what it did to standard output, each line beginning "scan:",
rem which the checker puts in its log.
rem The scanner is Microsoft Defender's command-line scanner, MpCmdRun.exe,
rem which looks inside archives itself; -DisableRemediation has it only
rem report what it finds, never remove or quarantine the upload. Its exit
rem code 0 is clean, 2 a threat found: then infected.dat is written into the
rem node work directory, its first line the threat's name, and the batch
rem ends there (with status 0: its check is done); the checker holds the
rem upload. An upload not scanned leaves unscanned.dat in the node work
rem directory, its first line the reason, and the batch goes on to check the
rem archive; the checker's scan setting decides whether it is held. Without
rem MpCmdRun.exe the reason is "no scanner"; any other code is "scanner
rem error", with the code (Defender's codes do not tell missing signatures
rem or a limit passed apart). KESTRON_SCAN off (the checker's scan setting)
rem scans nothing and leaves nothing.
rem Defender's signatures come with Windows Update. The scan has no bound of
rem its own: the checker's 10 minutes for the whole batch bound it.
setlocal DisableDelayedExpansion
if "%KESTRON_SCAN%"=="off" (
  echo scan: off
  exit /b 0
)
rem Defender is in the native Program Files folder. The checker is a 32-bit
rem program: on 64-bit Windows its cmd.exe is the 32-bit one, whose
rem ProgramFiles is "Program Files (x86)", and ProgramW6432 names the
rem native folder.
set "programs=%ProgramFiles%"
if defined ProgramW6432 set "programs=%ProgramW6432%"
set "mpcmdrun=%programs%\Windows Defender\MpCmdRun.exe"
if not exist "%mpcmdrun%" (
  echo scan: no Microsoft Defender scanner MpCmdRun.exe: nothing scanned
  >"%~2unscanned.dat" echo no scanner: no Microsoft Defender scanner MpCmdRun.exe
  exit /b 0
)
set "output=%~2kestron-scan%RANDOM%.txt"
rem The upload by its full path, which never begins with "-".
"%mpcmdrun%" -Scan -ScanType 3 -File "%~f1" -DisableRemediation >"%output%" 2>&1 <nul
set "status=%errorlevel%"
if "%status%"=="0" (
  del "%output%" 2>nul
  echo scan: clean ^(Microsoft Defender^)
  exit /b 0
)
if not "%status%"=="2" goto error
rem The threat's name is on the line "Threat                  : NAME".
set "finding="
for /f "usebackq tokens=1,* delims=:" %%a in ("%output%") do if not defined finding call :threat "%%a" "%%b"
if defined finding set "finding=%finding:~1%"
if not defined finding set "finding=unnamed finding"
del "%output%" 2>nul
del "%~2infected.dat" 2>nul
rem Written from a FOR variable, so that the name is echoed as it is. The
rem quoted "%finding%" is still expanded when the line is read: a quote in
rem the name ends the quoting, and what follows it ("&", "|", "<", ">") is
rem then the command line's own; and a name that begins with ";" (FOR's
rem end-of-line character) gives no line at all. Whatever became of it, a
rem threat found always leaves an infected.dat.
for /f "delims=" %%f in ("%finding%") do (
  >"%~2infected.dat" echo %%f
  echo scan: infected: %%f ^(Microsoft Defender^)
)
if not exist "%~2infected.dat" (
  >"%~2infected.dat" echo unnamed finding
  echo scan: infected: unnamed finding ^(Microsoft Defender^)
)
exit /b 0

:error
echo scan: scanner error: MpCmdRun.exe ended with code %status%
>"%~2unscanned.dat" echo scanner error: MpCmdRun.exe ended with code %status%
for /f "usebackq delims=" %%l in ("%output%") do echo scan: %%l
del "%output%" 2>nul
exit /b 0

rem The name "%~2" when the line's part before its first colon, "%~1", is
rem "Threat" and blanks.
:threat
set "key=%~1"
set "key=%key: =%"
if /i "%key%"=="Threat" set "finding=%~2"
exit /b 0
