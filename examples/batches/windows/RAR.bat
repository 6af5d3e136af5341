@echo off
rem Check batch for RAR uploads, for cmd.exe. %1 is the upload, %2 the node
rem work directory (it ends with a backslash). It uses tar.exe, libarchive's
rem bsdtar, which Windows 10 and later carry in System32.
rem A damaged archive leaves corrupt.dat; a sound one gives up its top-level
rem FILE_ID.DIZ, whatever its letter case, as file_id.diz, and nothing else.
setlocal
rem The virus scan first (scan.cmd, beside this batch): an infected upload
rem leaves infected.dat and ends the batch.
if not exist "%~dp0scan.cmd" echo scan: no scan.cmd beside this batch: nothing scanned
if exist "%~dp0scan.cmd" call "%~dp0scan.cmd" "%~1" "%~2"
if exist "%~2infected.dat" exit /b 1
tar -xOf "%~1" >nul 2>nul || (type nul > "%~2corrupt.dat" & exit /b 1)
set "name="
for /f "delims=" %%n in ('tar -tf "%~1" 2^>nul ^| findstr /i /x "FILE_ID.DIZ"') do if not defined name set "name=%%n"
if not defined name exit /b 0
set "work=%~2kestron%RANDOM%"
mkdir "%work%" || exit /b 1
tar -xf "%~1" -C "%work%" "%name%" >nul 2>nul
rem Only a plain file is taken, never a link.
set "attributes="
for %%f in ("%work%\%name%") do set "attributes=%%~af"
if exist "%work%\%name%" if "%attributes:l=%"=="%attributes%" copy /y "%work%\%name%" "%~2file_id.diz" >nul
rmdir /s /q "%work%"
exit /b 0
