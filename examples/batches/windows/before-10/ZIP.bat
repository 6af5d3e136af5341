@echo off
rem Check batch for ZIP uploads, for cmd.exe on Windows 2000, XP and later
rem (Windows before 10 has no tar.exe). It uses Info-ZIP's UnZip: unzip.exe
rem on the PATH (free, from https://infozip.sourceforge.net/; UnZip 5.52 or
rem 6.0 for Win32). %1 is the upload, %2 the node work directory (it ends
rem with a backslash).
rem A damaged archive leaves corrupt.dat; a sound one gives up its top-level
rem FILE_ID.DIZ, whatever its letter case, as file_id.diz, and nothing else.
setlocal
rem No virus scanner runs here (Windows before 10 has none of its own):
rem unless KESTRON_SCAN (the checker's scan setting) is off, unscanned.dat
rem in the node work directory says so.
if "%KESTRON_SCAN%"=="off" echo scan: off
if not "%KESTRON_SCAN%"=="off" echo scan: no virus scanner in the batches for Windows before 10: nothing scanned
if not "%KESTRON_SCAN%"=="off" >"%~2unscanned.dat" echo no scanner: the batches for Windows before 10 scan nothing
rem Status 0 when the archive was checked, damaged or sound; when it could
rem not be, a line that says why and status 127 (no unzip.exe) or 3.
rem UnZip's status 1 is a warning only; 2 and 3 (errors in the archive), 9
rem (no archive found), 51 (it ends too soon), 81 and 82 (a method or an
rem encryption it cannot test) are the archive's; the others (no memory, a
rem full disk, a bad command) are UnZip's own.
set "tool="
for %%p in (unzip.exe) do set "tool=%%~$PATH:p"
if not defined tool echo unzip.exe not found on PATH
if not defined tool exit /b 127
unzip -tqq "%~1" >nul 2>nul
set "status=%errorlevel%"
for %%s in (2 3 9 51 81 82) do if "%status%"=="%%s" goto damaged
if not "%status%"=="0" if not "%status%"=="1" goto failed
set "name="
for /f "delims=" %%n in ('unzip -Z1 "%~1" 2^>nul') do if /i "%%n"=="FILE_ID.DIZ" if not defined name set "name=%%n"
if not defined name exit /b 0
set "work=%~2kestron%RANDOM%"
mkdir "%work%" 2>nul
if not exist "%work%\" goto nofolder
unzip -qq -o "%~1" "%name%" -d "%work%" >nul 2>nul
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
echo unzip.exe could not test the archive (status %status%)
exit /b 3

:nofolder
echo no private folder for unzip.exe in the node work directory
exit /b 3
