; The installer of both bitnesses, built on Linux by installer.sh:
;   makensis -DVERSION=1.2.3.4 -DX64_BIN=DIR -DX86_BIN=DIR -DOUTFILE=FILE KoTessel.nsi
; It copies the x64 modules into Program Files and the x86 modules into Program Files (x86), each
; folder holding its own three DLLs, registers each bitness with the regsvr32 of that bitness
; (framework first: the server's classes create the framework's), and writes an uninstaller that
; unregisters in the other order and removes every file and key it made.
; /S installs and uninstalls silently.
Unicode true
!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh

Name "KoTessel ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
InstallDir "$PROGRAMFILES64\KoTessel"
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KoTessel"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "KoTessel"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "KoTessel ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" ""

; Registers one module with the given regsvr32 and stops the installation when that fails.
!macro Regsvr32 EXE DLL
  ExecWait '"${EXE}" /s "${DLL}"' $0
  ${If} $0 != 0
    SetErrorLevel 2
    Abort "regsvr32 ${DLL} failed ($0)"
  ${EndIf}
!macroend

; regsvr32 /u, whose failure (a module already gone) does not stop the removal of the rest.
!macro Unregsvr32 EXE DLL
  ExecWait '"${EXE}" /s /u "${DLL}"' $0
  ${If} $0 != 0
    DetailPrint "regsvr32 /u ${DLL} failed ($0)"
  ${EndIf}
!macroend

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP|MB_OK "KoTessel installs its 64-bit and 32-bit modules side by side and needs 64-bit Windows." /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}
FunctionEnd

Section "KoTessel"
  ; The 64-bit folder and registry view: the installer itself is a 32-bit program.
  ${DisableX64FSRedirection}
  SetRegView 64
  SetOutPath "$PROGRAMFILES64\KoTessel"
  File "${X64_BIN}\KoFramework.dll"
  File "${X64_BIN}\KoFrameworkCodec.dll"
  File "${X64_BIN}\KoTessel.dll"
  File "${X64_BIN}\KoTesselResample.dll"
  WriteUninstaller "$PROGRAMFILES64\KoTessel\uninstall.exe"
  SetOutPath "$PROGRAMFILES32\KoTessel"
  File "${X86_BIN}\KoFramework.dll"
  File "${X86_BIN}\KoFrameworkCodec.dll"
  File "${X86_BIN}\KoTessel.dll"
  File "${X86_BIN}\KoTesselResample.dll"

  ; Registered only once every file is in place; a failure leaves the uninstaller able to undo it.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "KoTessel ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "KoTessel"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$PROGRAMFILES64\KoTessel"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$PROGRAMFILES64\KoTessel\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$PROGRAMFILES64\KoTessel\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  !insertmacro Regsvr32 "$WINDIR\System32\regsvr32.exe" "$PROGRAMFILES64\KoTessel\KoFramework.dll"
  !insertmacro Regsvr32 "$WINDIR\System32\regsvr32.exe" "$PROGRAMFILES64\KoTessel\KoTessel.dll"
  !insertmacro Regsvr32 "$WINDIR\SysWOW64\regsvr32.exe" "$PROGRAMFILES32\KoTessel\KoFramework.dll"
  !insertmacro Regsvr32 "$WINDIR\SysWOW64\regsvr32.exe" "$PROGRAMFILES32\KoTessel\KoTessel.dll"
SectionEnd

Section "Uninstall"
  ${DisableX64FSRedirection}
  SetRegView 64
  !insertmacro Unregsvr32 "$WINDIR\SysWOW64\regsvr32.exe" "$PROGRAMFILES32\KoTessel\KoTessel.dll"
  !insertmacro Unregsvr32 "$WINDIR\SysWOW64\regsvr32.exe" "$PROGRAMFILES32\KoTessel\KoFramework.dll"
  !insertmacro Unregsvr32 "$WINDIR\System32\regsvr32.exe" "$PROGRAMFILES64\KoTessel\KoTessel.dll"
  !insertmacro Unregsvr32 "$WINDIR\System32\regsvr32.exe" "$PROGRAMFILES64\KoTessel\KoFramework.dll"
  ; Only the files the installer put there: a folder holding anything else stays.
  Delete "$PROGRAMFILES32\KoTessel\KoTessel.dll"
  Delete "$PROGRAMFILES32\KoTessel\KoTesselResample.dll"
  Delete "$PROGRAMFILES32\KoTessel\KoFrameworkCodec.dll"
  Delete "$PROGRAMFILES32\KoTessel\KoFramework.dll"
  RMDir "$PROGRAMFILES32\KoTessel"
  Delete "$PROGRAMFILES64\KoTessel\KoTessel.dll"
  Delete "$PROGRAMFILES64\KoTessel\KoTesselResample.dll"
  Delete "$PROGRAMFILES64\KoTessel\KoFrameworkCodec.dll"
  Delete "$PROGRAMFILES64\KoTessel\KoFramework.dll"
  Delete "$PROGRAMFILES64\KoTessel\uninstall.exe"
  RMDir "$PROGRAMFILES64\KoTessel"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
