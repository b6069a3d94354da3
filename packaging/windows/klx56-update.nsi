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
;                    uninstaller as it is written (the packaging script signs the installer
;                    once it is made, and hands the password to the one signature in here
;                    through a descriptor, never the environment)
;
; Upgrades: an installation over an older one (the version in its Add/Remove Programs entry)
; goes into the same folder and replaces the programs; the machine's trusted keys, the settings
; (HKCU and HKLM\Software\Orvanta\Klx) and the one entry stay, the entry with the new version. An
; older version over a newer one is refused, unless /ALLOWDOWNGRADE is given.
;
; Programs in use: klx56-update.exe and klx56-cli.exe announce themselves while they run (named
; mutexes, app/windows/RunningAnnouncement.cpp). Neither the installer nor the uninstaller changes
; anything while one runs or while one of the installed programs or libraries is held open: it
; asks to close them (Retry, Cancel) or, silently, ends with 5. A file that still cannot be
; written or removed ends the installation with 2 instead of a success with the old file in
; place. Each outcome (done, refused, not complete) is a line in %TEMP%\KLX56-setup.log.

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
; A program of the updater runs (or holds one of the installed files open): nothing was changed.
!define KLX_PROGRAM_RUNNING 5
; The installation or removal stopped before it was complete (a file that could not be written
; or removed, a folder that could not be protected); NSIS ends an aborted script with 2 as well.
!define KLX_NOT_COMPLETE 2
!define KLX_LOG "$TEMP\KLX56-setup.log"

; What the installer and the uninstaller share, defined once for each (UN is "" or "un.").
!macro KlxDefineShared UN
; ${UN}KlxLog, with a text on the stack: a line with the local time in ${KLX_LOG}, which a
; silent installation leaves as its only word, and in the details.
Function ${UN}KlxLog
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  ${GetTime} "" "L" $2 $3 $4 $5 $6 $7 $8
  ClearErrors
  FileOpen $1 "${KLX_LOG}" a
  ${IfNot} ${Errors}
    FileSeek $1 0 END
!if "${UN}" == "un."
    FileWrite $1 "$4-$3-$2 $6:$7:$8 ${KLX_NAME} ${KLX_VERSION} uninstaller: $0$\r$\n"
!else
    FileWrite $1 "$4-$3-$2 $6:$7:$8 ${KLX_NAME} ${KLX_VERSION} installer: $0$\r$\n"
!endif
    FileClose $1
  ${EndIf}
  DetailPrint "$0"
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; ${UN}KlxInUse: pushes 1 when a program of the updater announces itself (in this session or,
; through the machine's name, in another user's) or one of the installed programs and libraries
; in $INSTDIR cannot be opened for writing (a running program's file, also one of a version that
; did not announce itself yet); 0 otherwise.
Function ${UN}KlxInUse
  Push $0
  Push $1
  Push $2
  StrCpy $2 0
  !insertmacro KlxMutexSeen "Local\KLX56-Update"
  !insertmacro KlxMutexSeen "Global\KLX56-Update"
  !insertmacro KlxFileHeld "klx56-update.exe"
  !insertmacro KlxFileHeld "klx56-cli.exe"
  !insertmacro KlxFileHeld "libgcrypt-20.dll"
  !insertmacro KlxFileHeld "libgpg-error-0.dll"
  StrCpy $0 $2
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; ${UN}KlxRefuseWhileInUse: returns once nothing is in use. Until then it asks to close the
; programs (Retry, Cancel); Cancel, and every silent run, ends here with 5 and changes nothing.
Function ${UN}KlxRefuseWhileInUse
  Push $0
  ${Do}
    Call ${UN}KlxInUse
    Pop $0
    ${IfThen} $0 == 0 ${|} ${Break} ${|}
!if "${UN}" == "un."
    ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${KLX_NAME} is running.$\r$\n$\r$\nClose the window klx56-update and every klx56-cli (also those of other users), then choose Retry. Cancel leaves ${KLX_NAME} installed as it is." /SD IDCANCEL IDRETRY`
!else
    ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${KLX_NAME} is running.$\r$\n$\r$\nClose the window klx56-update and every klx56-cli (also those of other users), then choose Retry. Cancel ends the installation and changes nothing." /SD IDCANCEL IDRETRY`
!endif
      Push "klx56-update.exe or klx56-cli.exe is running, or one of the files in $INSTDIR is in use; nothing was changed (exit status ${KLX_PROGRAM_RUNNING})"
      Call ${UN}KlxLog
      SetErrorLevel ${KLX_PROGRAM_RUNNING}
      Quit
    ${EndIf}
  ${Loop}
  Pop $0
FunctionEnd
!macroend

; KlxMutexSeen NAME (inside KlxInUse): $2 becomes 1 when the named mutex exists. Access denied
; means it exists too, made by a user whose objects this one may not open.
!macro KlxMutexSeen NAME
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${NAME}") p.r0 ?e'
  Pop $1
  ${If} $0 != 0
    System::Call 'kernel32::CloseHandle(p r0)'
    StrCpy $2 1
  ${ElseIf} $1 = 5
    StrCpy $2 1
  ${EndIf}
!macroend

; KlxFileHeld NAME (inside KlxInUse): $2 becomes 1 when $INSTDIR\NAME exists and cannot be opened
; for writing. Nothing is written: the file keeps its contents and its time.
!macro KlxFileHeld NAME
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    ClearErrors
    FileOpen $0 "$INSTDIR\${NAME}" a
    ${If} ${Errors}
      StrCpy $2 1
    ${Else}
      FileClose $0
    ${EndIf}
  ${EndIf}
!macroend

!insertmacro KlxDefineShared ""
!insertmacro KlxDefineShared "un."

; KlxStopUnfinished TEXT: the installation or removal ends here with 2, said in the log and, when
; someone watches, in a message.
!macro KlxStopUnfinished TEXT
  Push "${TEXT} (exit status ${KLX_NOT_COMPLETE})"
!ifdef __UNINSTALL__
  Call un.KlxLog
!else
  Call KlxLog
!endif
  MessageBox MB_ICONSTOP "${TEXT}" /SD IDOK
  SetErrorLevel ${KLX_NOT_COMPLETE}
  Quit
!macroend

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
        Push "${KLX_NAME} $1 is installed, which is newer; nothing was changed (exit status ${KLX_NEWER_INSTALLED})"
        Call KlxLog
        MessageBox MB_ICONSTOP "${KLX_NAME} $1 is installed, which is newer than ${KLX_VERSION}; nothing was changed. To go back to ${KLX_VERSION} anyway, start this installer with /ALLOWDOWNGRADE." /SD IDOK
        SetErrorLevel ${KLX_NEWER_INSTALLED}
        Quit
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ; Asked before the pages, so that nobody goes through them for nothing; asked again when the
  ; files are about to be replaced (the folder may have changed, a program may have started).
  Call KlxRefuseWhileInUse
FunctionEnd

Function un.onInit
  !insertmacro KlxRequireAdmin
  Call un.KlxRefuseWhileInUse
FunctionEnd

Section "Install"
  Call KlxRefuseWhileInUse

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
    RMDir "${KLX_KEY_FOLDER}"
    RMDir "${KLX_DATA_FOLDER}"
    !insertmacro KlxStopUnfinished "The folder of the trusted keys ${KLX_KEY_FOLDER} could not be made writable by administrators only; nothing was installed."
  ${EndIf}

  ; A file that cannot be written (the dialog's Ignore; silently NSIS skips it) sets the error
  ; flag: the installation then ends unfinished, before the entry names the new version.
  SetOutPath "$INSTDIR"
  ClearErrors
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
  ${If} ${Errors}
    !insertmacro KlxStopUnfinished "Not every file in $INSTDIR could be written; the installation is not complete. Close the programs and install again."
  ${EndIf}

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
  Push "installed into $INSTDIR"
  Call KlxLog
SectionEnd

; KlxRemoveProgram NAME: $INSTDIR\NAME is deleted; $R0 becomes 1 when it is still there.
!macro KlxRemoveProgram NAME
  Delete "$INSTDIR\${NAME}"
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    StrCpy $R0 1
  ${EndIf}
!macroend

Section "Uninstall"
  ; The programs go first: one that stays keeps the entry, the menu and the uninstaller, so that
  ; the removal can be done again once it is closed.
  StrCpy $R0 0
  !insertmacro KlxRemoveProgram "klx56-update.exe"
  !insertmacro KlxRemoveProgram "klx56-cli.exe"
  !insertmacro KlxRemoveProgram "libgcrypt-20.dll"
  !insertmacro KlxRemoveProgram "libgpg-error-0.dll"
  ${If} $R0 == 1
    !insertmacro KlxStopUnfinished "Not every program in $INSTDIR could be removed; ${KLX_NAME} stays installed. Close the programs and remove it again."
  ${EndIf}

  Delete "${KLX_MENU_FOLDER}\${KLX_NAME}.lnk"
  Delete "${KLX_MENU_FOLDER}\KLX56 command line.lnk"
  RMDir "${KLX_MENU_FOLDER}"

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
  Push "removed from $INSTDIR"
  Call un.KlxLog
SectionEnd
