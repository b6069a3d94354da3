; The Windows installer of the KLX56 updater: the window and the command-line tool with the crypto
; DLLs beside them, the licence texts, the Start-menu entries for every user, the machine's
; trusted-keys folder and the entry in Add/Remove Programs. scripts/package-windows.sh makes it
; from the cross build and passes the defines below; it is not meant to be run by hand.
;
;   KLX_VERSION      the CMake project version (1.0)
;   KLX_FILE_VERSION the same as four numbers (1.0.0.0), for the file's version resource
;   KLX_STAGE        folder with the files to install, named as installed
;   KLX_WINDOW       defined when the stage holds klx56-update.exe
;   KLX_OUTFILE      the installer to write
;   KLX_SIGN         when defined, the command that signs a program in place (sign.sh): the
;                    uninstaller as it is written and the installer once it is made
;
; Upgrades: an installation over an older one (the version in its Add/Remove Programs entry)
; goes into the same folder and replaces the programs; the machine's trusted keys, the settings
; (HKCU and HKLM\Software\Orvanta\Klx) and the one entry stay, the entry with the new version. An
; older version over a newer one is refused, unless /ALLOWDOWNGRADE is given.

Unicode true
; Debian's Wine is 64-bit only and the programs are 64-bit: a 32-bit installer would put them
; into the 32-bit views of the file system and the registry.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "WordFunc.nsh"

!ifdef KLX_SIGN
  !finalize '"${KLX_SIGN}" "%1"' = 0
  !uninstfinalize '"${KLX_SIGN}" "%1"' = 0
!endif

!define KLX_NAME "KLX56 Firmware Update"
!define KLX_PUBLISHER "Orvanta"
!define KLX_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KLX56"
!define KLX_MENU_FOLDER "$SMPROGRAMS\KLX56"
; %ProgramData%\KLX56\trusted-keys under SetShellVarContext all, where the programs look for the
; machine's keys (firmware/windows/TrustedKeyFolder.cpp).
!define KLX_DATA_FOLDER "$APPDATA\KLX56"
!define KLX_KEY_FOLDER "$APPDATA\KLX56\trusted-keys"

Name "${KLX_NAME}"
OutFile "${KLX_OUTFILE}"
InstallDir "$PROGRAMFILES64\KLX56"
; An upgrade goes where the installed version is, wherever /D= put it then.
InstallDirRegKey HKLM "${KLX_UNINSTALL_KEY}" "InstallLocation"
BrandingText "${KLX_NAME} ${KLX_VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${KLX_FILE_VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${KLX_NAME}"
VIAddVersionKey /LANG=1033 "CompanyName" "${KLX_PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${KLX_NAME} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${KLX_VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${KLX_VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Orvanta"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${KLX_STAGE}\copyright.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Per machine: the folders of all users, and only an administrator may install.
!macro KlxRequireAdmin
  SetShellVarContext all
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    MessageBox MB_ICONSTOP "Installing ${KLX_NAME} needs an administrator." /SD IDOK
    SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
    Quit
  ${EndIf}
!macroend

; ERROR_PRODUCT_VERSION, as Windows Installer ends when a newer version is installed: deployment
; tools know it.
!define KLX_NEWER_INSTALLED 1638

Function .onInit
  !insertmacro KlxRequireAdmin
  ClearErrors
  ReadRegStr $1 HKLM "${KLX_UNINSTALL_KEY}" "DisplayVersion"
  ${IfNot} ${Errors}
  ${AndIf} $1 != ""
    ; 1: the installed version is the newer one.
    ${VersionCompare} "$1" "${KLX_VERSION}" $2
    ${If} $2 == 1
      ${GetParameters} $3
      ClearErrors
      ${GetOptions} "$3" "/ALLOWDOWNGRADE" $4
      ${If} ${Errors}
        MessageBox MB_ICONSTOP "${KLX_NAME} $1 is installed, which is newer than ${KLX_VERSION}; nothing was changed. To go back to ${KLX_VERSION} anyway, start this installer with /ALLOWDOWNGRADE." /SD IDOK
        SetErrorLevel ${KLX_NEWER_INSTALLED}
        Quit
      ${EndIf}
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  !insertmacro KlxRequireAdmin
FunctionEnd

Section "Install"
  ; The trusted keys decide which firmware files are accepted, so only administrators may change
  ; them: the folder drops what it inherits from ProgramData (where users may create files) and
  ; keeps full control for SYSTEM and Administrators and read for Users, given by SID so that the
  ; names of a localised system do not matter. A folder left writable would let any user add a
  ; key, so the installation stops when that fails.
  CreateDirectory "${KLX_KEY_FOLDER}"
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "${KLX_KEY_FOLDER}" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX'
  Pop $0
  ${If} $0 != 0
    DetailPrint "icacls ended with $0"
    MessageBox MB_ICONSTOP "The folder of the trusted keys ${KLX_KEY_FOLDER} could not be made writable by administrators only; nothing was installed." /SD IDOK
    RMDir "${KLX_KEY_FOLDER}"
    RMDir "${KLX_DATA_FOLDER}"
    SetErrorLevel 2
    Quit
  ${EndIf}

  SetOutPath "$INSTDIR"
!ifdef KLX_WINDOW
  File "${KLX_STAGE}\klx56-update.exe"
!endif
  File "${KLX_STAGE}\klx56-cli.exe"
  File "${KLX_STAGE}\libgcrypt-20.dll"
  File "${KLX_STAGE}\libgpg-error-0.dll"
  File "${KLX_STAGE}\copyright.txt"
  File "${KLX_STAGE}\libgcrypt-copyright.txt"
  File "${KLX_STAGE}\libgpg-error-copyright.txt"
  File "${KLX_STAGE}\LGPL-2.1.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The working folder of a shortcut is the output path when it is made: the command line opens
  ; in the installation folder, where cmd finds klx56-cli without a change of PATH.
  CreateDirectory "${KLX_MENU_FOLDER}"
!ifdef KLX_WINDOW
  CreateShortcut "${KLX_MENU_FOLDER}\${KLX_NAME}.lnk" "$INSTDIR\klx56-update.exe" "" \
    "$INSTDIR\klx56-update.exe" 0 SW_SHOWNORMAL "" "Replaces the firmware of a KLX56 data logger"
!endif
  CreateShortcut "${KLX_MENU_FOLDER}\KLX56 command line.lnk" "$SYSDIR\cmd.exe" \
    "/k klx56-cli --help" "$SYSDIR\cmd.exe" 0 SW_SHOWNORMAL "" \
    "A console in the installation folder, for klx56-cli"

  WriteRegStr HKLM "${KLX_UNINSTALL_KEY}" "DisplayName" "${KLX_NAME}"
  WriteRegStr HKLM "${KLX_UNINSTALL_KEY}" "DisplayVersion" "${KLX_VERSION}"
  WriteRegStr HKLM "${KLX_UNINSTALL_KEY}" "Publisher" "${KLX_PUBLISHER}"
  WriteRegStr HKLM "${KLX_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${KLX_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${KLX_UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
!ifdef KLX_WINDOW
  WriteRegStr HKLM "${KLX_UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\klx56-update.exe,0"
!else
  WriteRegStr HKLM "${KLX_UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\klx56-cli.exe,0"
!endif
  WriteRegDWORD HKLM "${KLX_UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${KLX_UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${KLX_UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Delete "${KLX_MENU_FOLDER}\${KLX_NAME}.lnk"
  Delete "${KLX_MENU_FOLDER}\KLX56 command line.lnk"
  RMDir "${KLX_MENU_FOLDER}"

  Delete "$INSTDIR\klx56-update.exe"
  Delete "$INSTDIR\klx56-cli.exe"
  Delete "$INSTDIR\libgcrypt-20.dll"
  Delete "$INSTDIR\libgpg-error-0.dll"
  Delete "$INSTDIR\copyright.txt"
  Delete "$INSTDIR\libgcrypt-copyright.txt"
  Delete "$INSTDIR\libgpg-error-copyright.txt"
  Delete "$INSTDIR\LGPL-2.1.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  ; Keys an administrator put there stay, and with them the folder: only an empty folder goes.
  RMDir "${KLX_KEY_FOLDER}"
  RMDir "${KLX_DATA_FOLDER}"

  DeleteRegKey HKLM "${KLX_UNINSTALL_KEY}"
SectionEnd
