@echo off
rem Check batch for ARJ uploads, for cmd.exe, with ARJ32.EXE on the PATH.
rem %1 is the upload, %2 the node work directory (it ends with a backslash).
rem A damaged archive leaves corrupt.dat; a sound one gives up its top-level
rem FILE_ID.DIZ as file_id.diz, and nothing else: it is unpacked alone into
rem a private folder first, and taken only when it is a plain file.
setlocal
rem The virus scan first (scan.cmd, beside this batch): an infected upload
rem leaves infected.dat and ends the batch.
if not exist "%~dp0scan.cmd" echo scan: no scan.cmd beside this batch: nothing scanned
if exist "%~dp0scan.cmd" call "%~dp0scan.cmd" "%~1" "%~2"
if exist "%~2infected.dat" exit /b 1
arj32 t -y "%~1" >nul 2>nul || (type nul > "%~2corrupt.dat" & exit /b 1)
set "work=%~2kestron%RANDOM%"
mkdir "%work%" || exit /b 1
arj32 e -y "%~1" "%work%\" FILE_ID.DIZ >nul 2>nul
set "attributes="
for %%f in ("%work%\FILE_ID.DIZ") do set "attributes=%%~af"
if exist "%work%\FILE_ID.DIZ" if "%attributes:l=%"=="%attributes%" copy /y "%work%\FILE_ID.DIZ" "%~2file_id.diz" >nul
rmdir /s /q "%work%"
exit /b 0
