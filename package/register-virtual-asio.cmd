@echo off
rem Registers Zarn Virtual ASIO (@BITS@-bit), the driver that lets @PROGRAM@ play with no audio
rem hardware, and makes the Plugins folder beside this script its plug-in folder, unless a folder
rem is chosen already. Its settings live in the @BITS@-bit registry view, as @PROGRAM@ reads them.
rem On Windows, run it as administrator (right-click, "Run as administrator").
setlocal
set "here=%~dp0"
regsvr32 /s "%here%ZarnVirtualAsio.dll"
if errorlevel 1 goto failed
reg query "HKLM\Software\Quillon" /v Zarn.VstPath /reg:@BITS@ >nul 2>&1
if errorlevel 1 reg add "HKLM\Software\Quillon" /v Zarn.VstPath /t REG_SZ /d "%here%Plugins" /f /reg:@BITS@ >nul
if errorlevel 1 goto failed
rem Zarn remembers the folder of the last preset file under this key; it never creates it.
reg add "HKLM\Software\Quillon\Tarnwick" /f /reg:@BITS@ >nul
if errorlevel 1 goto failed
echo Zarn Virtual ASIO is registered.
exit /b 0
:failed
echo Registration failed. On Windows, run this script as administrator.
exit /b 1
