@echo off
rem Removes Zarn Virtual ASIO (@BITS@-bit) from the list of ASIO drivers. The plug-in folder
rem @PROGRAM@ uses is kept.
rem On Windows, run it as administrator (right-click, "Run as administrator").
regsvr32 /u /s "%~dp0ZarnVirtualAsio.dll"
if errorlevel 1 goto failed
echo Zarn Virtual ASIO is unregistered.
exit /b 0
:failed
echo Unregistration failed. On Windows, run this script as administrator.
exit /b 1
