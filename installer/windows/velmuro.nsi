; The per-user setup of Velmuro for Windows, built on Linux with makensis:
;
;   makensis -DVERSION=1.0.0 -DDIST=<folder of the programs> -DICON=<.ico>
;            -DOUTFILE=<setup.exe> velmuro.nsi
;
; It installs into the user's own program folder (no administrator rights),
; adds a Start-menu entry for Velmuro1 and, when chosen, a sign-in entry that
; starts Velmuro2 (the Run key of the user's registry). Everything it adds is
; listed once in the uninstaller below, which takes away exactly that: the
; user's settings file (%APPDATA%\Velmuro2.ini, written by Velmuro2) and any
; file the user put in the program folder stay.
;
; Silent use: Velmuro-<version>-setup.exe /S [/AUTOSTART] [/D=<folder>]
;             "<folder>\Uninstall.exe" /S

Unicode true
; A 64-bit installer, for the 64-bit programs it carries.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include FileFunc.nsh
!include LogicLib.nsh
!include MUI2.nsh
!include Sections.nsh

!define PRODUCT "Velmuro"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define UNINSTALL_PARENT "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup: changes your desktop wallpaper"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PRODUCT}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\Velmuro1.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Velmuro now"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Notes in the uninstall entry that the key or folder named `made` (a name
; for the note) did not exist before this setup made it: the uninstaller
; then takes it away again, once it is empty.
!macro NoteMadeKey key made
  ClearErrors
  EnumRegKey $0 HKCU "${key}" 0
  ${If} ${Errors}
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "${made}" 1
  ${EndIf}
!macroend
!macro RemoveIfMadeKey key made
  ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "${made}"
  ${If} $0 == 1
    DeleteRegKey /ifempty HKCU "${key}"
  ${EndIf}
!macroend

Section "${PRODUCT}" SecPrograms
  SectionIn RO
  !insertmacro NoteMadeKey "${UNINSTALL_PARENT}" "MadeUninstallKey"
  ${GetParent} "$INSTDIR" $0
  ${IfNot} ${FileExists} "$0\*.*"
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "MadeParentFolder" 1
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "${DIST}/Velmuro1.exe"
  File "${DIST}/Velmuro2.exe"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\Velmuro1.exe" "" "$INSTDIR\Velmuro1.exe" 0 \
    SW_SHOWNORMAL "" "Changes your desktop wallpaper"

  ; Settings > Apps lists it, and removes it through the uninstaller.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Velmuro1.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The Run key, not a scheduled task: a standard user may write it, it starts
; Velmuro2 at each of this user's sign-ins, and the user sees and can turn it
; off under Startup apps.
Section /o "Change the wallpaper at every sign-in" SecSignIn
  !insertmacro NoteMadeKey "${RUN_KEY}" "MadeRunKey"
  WriteRegStr HKCU "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\Velmuro2.exe"'
SectionEnd

; Installed again without it: the entry made before goes.
Section "-SignInNotChosen"
  ${IfNot} ${SectionIsSelected} ${SecSignIn}
    Call RemoveSignInEntry
  ${EndIf}
SectionEnd

Function .onInit
  ; Chosen on the command line, or kept from the installation before.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/AUTOSTART" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecSignIn}
  ${EndIf}
  ReadRegStr $1 HKCU "${RUN_KEY}" "${PRODUCT}"
  ${If} $1 != ""
    !insertmacro SelectSection ${SecSignIn}
  ${EndIf}
FunctionEnd

; Only an entry of this installation: another program's value of the same
; name is left alone.
!macro RemoveSignInEntry un
Function ${un}RemoveSignInEntry
  ReadRegStr $0 HKCU "${RUN_KEY}" "${PRODUCT}"
  ${If} $0 == '"$INSTDIR\Velmuro2.exe"'
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  ${EndIf}
FunctionEnd
!macroend
!insertmacro RemoveSignInEntry ""
!insertmacro RemoveSignInEntry "un."

Section "Uninstall"
  Call un.RemoveSignInEntry
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\Velmuro1.exe"
  Delete "$INSTDIR\Velmuro2.exe"
  Delete "$INSTDIR\Uninstall.exe"
  ; Removed only when empty: what the user put there stays.
  RMDir "$INSTDIR"
  ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "MadeParentFolder"
  ${If} $0 == 1
    ${GetParent} "$INSTDIR" $1
    RMDir "$1"
  ${EndIf}
  !insertmacro RemoveIfMadeKey "${RUN_KEY}" "MadeRunKey"
  ; The entry itself last: it holds the notes.
  ReadRegDWORD $2 HKCU "${UNINSTALL_KEY}" "MadeUninstallKey"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${If} $2 == 1
    DeleteRegKey /ifempty HKCU "${UNINSTALL_PARENT}"
  ${EndIf}
  ; This runs from a copy of the uninstaller in a temporary folder, which
  ; asked to be deleted at the next restart, folder first: asked again after
  ; it, the then empty folder goes too.
  ${If} "$EXEDIR" != "$INSTDIR"
    RMDir /REBOOTOK "$EXEDIR"
  ${EndIf}
SectionEnd
