@echo off
rem Check batch for ZIP uploads, for cmd.exe. %1 is the upload, %2 the node
rem work directory (it ends with a backslash). It uses tar.exe, libarchive's
rem bsdtar, which Windows 10 and later carry in System32.
rem A damaged archive leaves corrupt.dat; a sound one gives up its top-level
rem FILE_ID.DIZ, whatever its letter case, as file_id.diz, and nothing else.
setlocal
rem The virus scan first (scan.cmd, beside this batch; see there): an
rem infected upload leaves infected.dat and ends the batch; one not scanned
rem leaves unscanned.dat. KESTRON_SCAN off (the checker's scan setting)
rem scans nothing.
if exist "%~dp0scan.cmd" goto scan
if "%KESTRON_SCAN%"=="off" echo scan: off
if "%KESTRON_SCAN%"=="off" goto scanned
echo scan: no scan.cmd beside this batch: nothing scanned
>"%~2unscanned.dat" echo no scanner: no scan.cmd beside the batch
goto scanned
:scan
call "%~dp0scan.cmd" "%~1" "%~2"
if exist "%~2infected.dat" exit /b 0
:scanned
rem Status 0 when the archive was checked, damaged or sound; when it could
rem not be, a line that says why and status 127 (no tar.exe) or 3. tar's
rem status 1 is damage; any other but 0 is tar failing to run.
set "tool="
for %%p in (tar.exe) do set "tool=%%~$PATH:p"
if not defined tool echo tar.exe not found on PATH
if not defined tool exit /b 127
tar -xOf "%~1" >nul 2>nul
set "status=%errorlevel%"
if "%status%"=="1" goto damaged
if not "%status%"=="0" goto failed
set "name="
for /f "delims=" %%n in ('tar -tf "%~1" 2^>nul') do if /i "%%n"=="FILE_ID.DIZ" if not defined name set "name=%%n"
if not defined name exit /b 0
set "work=%~2kestron%RANDOM%"
mkdir "%work%" 2>nul
if not exist "%work%\" goto nofolder
tar -xf "%~1" -C "%work%" "%name%" >nul 2>nul
rem Only a plain file is taken, never a link.
set "attributes="
for %%f in ("%work%\%name%") do set "attributes=%%~af"
if exist "%work%\%name%" if "%attributes:l=%"=="%attributes%" copy /y "%work%\%name%" "%~2file_id.diz" >nul
rmdir /s /q "%work%"
exit /b 0

:damaged
type nul > "%~2corrupt.dat"
exit /b 0

:failed
echo tar.exe could not check the archive (status %status%)
exit /b 3

:nofolder
echo no private folder for tar.exe in the node work directory
exit /b 3
