@echo off
rem Registers Zarn Virtual ASIO, the driver that lets Zarn play with no audio hardware, and makes
rem the Plugins folder beside this script Zarn's plug-in folder, unless a folder is chosen already.
rem On Windows, run it as administrator (right-click, "Run as administrator").
setlocal
set "here=%~dp0"
regsvr32 /s "%here%ZarnVirtualAsio.dll"
if errorlevel 1 goto failed
reg query "HKLM\Software\Quillon" /v Zarn.VstPath /reg:32 >nul 2>&1
if errorlevel 1 reg add "HKLM\Software\Quillon" /v Zarn.VstPath /t REG_SZ /d "%here%Plugins" /f /reg:32 >nul
if errorlevel 1 goto failed
rem Zarn remembers the folder of the last preset file under this key; it never creates it.
reg add "HKLM\Software\Quillon\Tarnwick" /f /reg:32 >nul
if errorlevel 1 goto failed
echo Zarn Virtual ASIO is registered.
exit /b 0
:failed
echo Registration failed. On Windows, run this script as administrator.
exit /b 1
