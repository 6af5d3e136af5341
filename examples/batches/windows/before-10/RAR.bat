@echo off
rem Check batch for RAR uploads, for cmd.exe on Windows 2000, XP and later
rem (Windows before 10 has no tar.exe). It uses 7-Zip's console program:
rem 7z.exe on the PATH (free, from https://www.7-zip.org/; the 7-Zip folder,
rem or 7za.exe of "7-Zip Extra" renamed 7z.exe). %1 is the upload, %2 the
rem node work directory (it ends with a backslash).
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
rem not be, a line that says why and status 127 (no 7z.exe) or 3.
rem 7-Zip's status 1 is a warning only, 2 an error in the archive; the
rem others (a bad command, no memory, stopped) are 7-Zip's own.
set "tool="
for %%p in (7z.exe) do set "tool=%%~$PATH:p"
if not defined tool echo 7z.exe not found on PATH
if not defined tool exit /b 127
7z t -y "%~1" >nul 2>nul
set "status=%errorlevel%"
if "%status%"=="2" goto damaged
if not "%status%"=="0" if not "%status%"=="1" goto failed
rem The technical listing has a line "Path = NAME" for every entry; one in a
rem folder has the folder in it. 7-Zip matches names whatever their case.
set "found="
for /f "delims=" %%l in ('7z l -slt "%~1" 2^>nul') do if /i "%%l"=="Path = FILE_ID.DIZ" set "found=1"
if not defined found exit /b 0
set "name=FILE_ID.DIZ"
set "work=%~2kestron%RANDOM%"
mkdir "%work%" 2>nul
if not exist "%work%\" goto nofolder
7z e -y -r- -o"%work%" "%~1" "%name%" >nul 2>nul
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
echo 7z.exe could not test the archive (status %status%)
exit /b 3

:nofolder
echo no private folder for 7z.exe in the node work directory
exit /b 3
