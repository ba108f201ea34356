; The Windows installer, made by NSIS's makensis (scripts/windows-full does it):
;   makensis -DVERSION=0.1 -DVERSION4=0.1.0.0 -DICON=tarvolo.ico -DFILES=files.nsh
;            -DUNFILES=unfiles.nsh -DOUTFILE=instalador.exe tarvolo.nsi
; FILES installs the folder laid out beside tarvolo.exe, file by file; UNFILES removes those same
; files and their folders, and nothing else: the ZEV folder (C:\ZEV\) and its files are the
; operator's, and neither the installer nor the uninstaller touches them.
; For all users, in Program Files, with a Start-menu entry. Administrators install and remove it
; silently with /S (and /D=folder for another folder than Program Files\Tarvolo).
Unicode true
; 64-bit, as the program: a 32-bit Windows does not start it at all.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS Win10

!include MUI2.nsh
!include LogicLib.nsh
!include WinVer.nsh
!include x64.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvolo"
!define SUPPORTED "O Tarvolo precisa do Windows 10 de 64 bits, versão 1809 ou mais nova, ou do Windows 11 (64 bits)."

Name "Tarvolo ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tarvolo"
BrandingText "Tarvolo ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\tarvolo.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductName" "Tarvolo"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileDescription" "Instalador do Tarvolo ${VERSION} (Windows 10 1809 ou mais novo e Windows 11, 64 bits)"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "CompanyName" "The Tarvolo developers"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "LegalCopyright" "© 2026 The Tarvolo developers"

Function .onInit
  ; Qt 6 runs on 64-bit Windows 10 from version 1809 (build 17763) and on Windows 11.
  ${IfNot} ${RunningX64}
  ${OrIfNot} ${AtLeastWin10}
  ${OrIfNot} ${AtLeastBuild} 17763
    MessageBox MB_ICONSTOP "${SUPPORTED}" /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
  ; Installed before: in the same folder, unless /D names another.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $INSTDIR == "$PROGRAMFILES64\Tarvolo"
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

Section
  ; An earlier version's files go first, by its own uninstaller: this version may not have them all.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    ExecWait '"$0\uninstall.exe" /S _?=$0'
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}

  !include "${FILES}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Tarvolo.lnk" "$INSTDIR\tarvolo.exe" "" "$INSTDIR\tarvolo.exe" 0 \
                 SW_SHOWNORMAL "" "As tabelas do banco ZEV em arquivos texto, e de volta"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tarvolo"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Tarvolo developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tarvolo.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section Uninstall
  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Tarvolo.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
