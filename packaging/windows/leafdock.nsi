; The Windows installer, built with makensis from the values cmake/windows-installer.cmake defines
; (PRODUCT_NAME, VERSION, MAKER, APP_ID, EXE, ICON, OUTFILE, RUNTIME_SETUP, RUNTIME_SETUP_URL,
; RUNTIME_SETUP_SIGNER). Per user, no administrator rights.
; Besides NSIS's own /S (silent) and /D=<folder>, it understands what the updater passes it:
;   /P       passive: no questions, only the progress
;   /R       start Leafdock again when done
;   /UPDATE  replace the installation in place, waiting for the running one to let go of its files
;   /ARGS    everything after it, unchanged, is the command line of the restarted Leafdock
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include LogicLib.nsh
!include FileFunc.nsh
!include StrFunc.nsh
${StrStr}

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
InstallDirRegKey HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=0 "CompanyName" "${MAKER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (C) ${MAKER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT_NAME} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"

Var Passive
Var Restart
Var Update
Var RestartArguments

Page directory SkipWhenPassive
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function SkipWhenPassive
  ${If} $Passive == 1
  ${OrIf} $Update == 1
    Abort
  ${EndIf}
FunctionEnd

; The options are read only before "/ARGS": what follows it belongs to Leafdock, whatever it looks like.
Function .onInit
  ${GetParameters} $0
  StrCpy $1 $0
  StrCpy $RestartArguments ""
  ${StrStr} $2 $0 "/ARGS"
  ${If} $2 != ""
    StrLen $3 $0
    StrLen $4 $2
    IntOp $3 $3 - $4
    StrCpy $1 $0 $3
    StrCpy $RestartArguments $2 "" 5
    StrCpy $5 $RestartArguments 1
    ${If} $5 == " "
      StrCpy $RestartArguments $RestartArguments "" 1
    ${EndIf}
  ${EndIf}
  ClearErrors
  ${GetOptions} $1 "/P" $6
  ${IfNot} ${Errors}
    StrCpy $Passive 1
    SetAutoClose true
  ${EndIf}
  ClearErrors
  ${GetOptions} $1 "/R" $6
  ${IfNot} ${Errors}
    StrCpy $Restart 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $1 "/UPDATE" $6
  ${IfNot} ${Errors}
    StrCpy $Update 1
  ${EndIf}
FunctionEnd

; The running Leafdock ends right after starting the update; its executable is writable once it has.
Function WaitForTheRunningOne
  StrCpy $7 0
  ${DoWhile} $7 < 40
    ClearErrors
    FileOpen $8 "$INSTDIR\leafdock.exe" a
    ${IfNot} ${Errors}
      FileClose $8
      ${Break}
    ${EndIf}
    ${IfNot} ${FileExists} "$INSTDIR\leafdock.exe"
      ${Break}
    ${EndIf}
    Sleep 250
    IntOp $7 $7 + 1
  ${Loop}
FunctionEnd

Section "${PRODUCT_NAME}"
  ${If} $Update == 1
    Call WaitForTheRunningOne
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "/oname=leafdock.exe" "${EXE}"
!ifdef WEBVIEW2_LOADER
  ; Microsoft's loader, when the build was given one: Leafdock then starts the runtime through it.
  File "/oname=WebView2Loader.dll" "${WEBVIEW2_LOADER}"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT_NAME}.lnk" "$INSTDIR\leafdock.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${MAKER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\leafdock.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  Call BringTheRuntime
SectionEnd

; Microsoft's installed-check of the WebView2 runtime: its version ("pv") for the machine (in the
; registry's 32-bit view) or for this user; missing, empty or 0.0.0.0 is not installed. $0: 1 or 0.
Function RuntimeInstalled
  StrCpy $0 0
  SetRegView 32
  ReadRegStr $1 HKLM "SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}" "pv"
  SetRegView default
  ${If} $1 == ""
  ${OrIf} $1 == "0.0.0.0"
    ReadRegStr $1 HKCU "Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}" "pv"
  ${EndIf}
  ${If} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $0 1
  ${EndIf}
FunctionEnd

; Where the runtime is missing, Microsoft's bootstrapper installs it, silently; nothing is asked.
; Its failure does not fail the installation: Leafdock itself tells the user what to do.
Function BringTheRuntime
  Call RuntimeInstalled
  ${If} $0 == 1
    Return
  ${EndIf}
  InitPluginsDir
  File "/oname=$PLUGINSDIR\runtime-setup.exe" "${RUNTIME_SETUP}"
  DetailPrint "Installing the Microsoft Edge WebView2 Runtime..."
  ExecWait '"$PLUGINSDIR\runtime-setup.exe" "${RUNTIME_SETUP_URL}" "${RUNTIME_SETUP_SIGNER}"' $1
  ${If} $1 != 0
    DetailPrint "The WebView2 Runtime was not installed (status $1)."
  ${EndIf}
FunctionEnd

Function .onInstSuccess
  ${If} $Restart == 1
    Exec '"$INSTDIR\leafdock.exe" $RestartArguments'
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Delete "$INSTDIR\leafdock.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
