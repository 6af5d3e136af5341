@echo off
rem Check batch for ARJ uploads, for cmd.exe, with ARJ32.EXE on the PATH.
rem %1 is the upload, %2 the node work directory (it ends with a backslash).
rem A damaged archive leaves corrupt.dat; a sound one gives up its top-level
rem FILE_ID.DIZ as file_id.diz, and nothing else: it is unpacked alone into
rem a private folder first, and taken only when it is a plain file.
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
rem not be, a line that says why and status 127 (no ARJ32.EXE) or 3. ARJ's
rem statuses 1 (a warning), 2 (a fatal error), 3 (a CRC error), 4 (a
rem damaged security envelope) and 9 (not an ARJ archive) are the
rem archive's; the others (an upload it cannot open, no memory, a full
rem disk, a bad command) are ARJ's own.
set "tool="
for %%p in (arj32.exe) do set "tool=%%~$PATH:p"
if not defined tool echo ARJ32.EXE not found on PATH
if not defined tool exit /b 127
arj32 t -y "%~1" >nul 2>nul
set "status=%errorlevel%"
for %%s in (1 2 3 4 9) do if "%status%"=="%%s" goto damaged
if not "%status%"=="0" goto failed
set "work=%~2kestron%RANDOM%"
mkdir "%work%" 2>nul
if not exist "%work%\" goto nofolder
rem Unpacked in the private folder as the current one: a quoted folder
rem ending in a backslash would end its quote for the program.
pushd "%work%"
arj32 e -y "%~f1" FILE_ID.DIZ >nul 2>nul
popd
set "attributes="
for %%f in ("%work%\FILE_ID.DIZ") do set "attributes=%%~af"
if exist "%work%\FILE_ID.DIZ" if "%attributes:l=%"=="%attributes%" copy /y "%work%\FILE_ID.DIZ" "%~2file_id.diz" >nul
rmdir /s /q "%work%"
exit /b 0

:damaged
type nul > "%~2corrupt.dat"
exit /b 0

:failed
echo ARJ32.EXE could not test the archive (status %status%)
exit /b 3

:nofolder
echo no private folder for ARJ32.EXE in the node work directory
exit /b 3
