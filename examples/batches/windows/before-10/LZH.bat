@echo off
rem Check batch for LZH uploads, for cmd.exe on Windows 2000, XP and later
rem (Windows before 10 has no tar.exe). It uses 7-Zip's console program:
rem 7z.exe on the PATH (free, from https://www.7-zip.org/; the 7-Zip folder,
rem or 7za.exe of "7-Zip Extra" renamed 7z.exe). %1 is the upload, %2 the
rem node work directory (it ends with a backslash).
rem A damaged archive leaves corrupt.dat; a sound one gives up its top-level
rem FILE_ID.DIZ, whatever its letter case, as file_id.diz, and nothing else.
setlocal
rem 7-Zip's status 1 is a warning only; 2 and above are errors.
7z t -y "%~1" >nul 2>nul
if errorlevel 2 (type nul > "%~2corrupt.dat" & exit /b 1)
rem The technical listing has a line "Path = NAME" for every entry; one in a
rem folder has the folder in it. 7-Zip matches names whatever their case.
set "found="
for /f "delims=" %%l in ('7z l -slt "%~1" 2^>nul') do if /i "%%l"=="Path = FILE_ID.DIZ" set "found=1"
if not defined found exit /b 0
set "name=FILE_ID.DIZ"
set "work=%~2kestron%RANDOM%"
mkdir "%work%" 2>nul
if not exist "%work%\" exit /b 1
7z e -y -r- -o"%work%" "%~1" "%name%" >nul 2>nul
rem Only a plain file is taken, never a link.
set "attributes="
for %%f in ("%work%\%name%") do set "attributes=%%~af"
if exist "%work%\%name%" if "%attributes:l=%"=="%attributes%" copy /y "%work%\%name%" "%~2file_id.diz" >nul
rmdir /s /q "%work%"
exit /b 0
