@echo off
rem Check batch for ZIP uploads, for cmd.exe on Windows 2000, XP and later
rem (Windows before 10 has no tar.exe). It uses Info-ZIP's UnZip: unzip.exe
rem on the PATH (free, from https://infozip.sourceforge.net/; UnZip 5.52 or
rem 6.0 for Win32). %1 is the upload, %2 the node work directory (it ends
rem with a backslash).
rem A damaged archive leaves corrupt.dat; a sound one gives up its top-level
rem FILE_ID.DIZ, whatever its letter case, as file_id.diz, and nothing else.
setlocal
rem UnZip's status 1 is a warning only; 2 and above are errors.
unzip -tqq "%~1" >nul 2>nul
if errorlevel 2 (type nul > "%~2corrupt.dat" & exit /b 1)
set "name="
for /f "delims=" %%n in ('unzip -Z1 "%~1" 2^>nul') do if /i "%%n"=="FILE_ID.DIZ" if not defined name set "name=%%n"
if not defined name exit /b 0
set "work=%~2kestron%RANDOM%"
mkdir "%work%" 2>nul
if not exist "%work%\" exit /b 1
unzip -qq -o "%~1" "%name%" -d "%work%" >nul 2>nul
rem Only a plain file is taken, never a link.
set "attributes="
for %%f in ("%work%\%name%") do set "attributes=%%~af"
if exist "%work%\%name%" if "%attributes:l=%"=="%attributes%" copy /y "%work%\%name%" "%~2file_id.diz" >nul
rmdir /s /q "%work%"
exit /b 0
