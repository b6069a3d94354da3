# The source lists of the core (protocol, link, firmware, bootloader) and of the front-end layer
# (app, settings), per operating system. The top-level CMakeLists.txt and the fuzz build both
# include this file, so a file added here is built, tested and fuzzed alike.
#
# In:  KLX_OS (posix or windows), KLX_OS_IS_LINUX (whether the POSIX system is Linux).
# Out: KLX_<LAYER>_SOURCES and KLX_<LAYER>_<OS>_SOURCES, paths relative to the repository.

set(KLX_PROTOCOL_SOURCES protocol/HexRecord.cpp protocol/VersionText.cpp)

# The port behind its seam, the exchanges with their tries, the frame of a run, its thread.
set(KLX_LINK_SOURCES
  link/Link.cpp
  link/PortError.cpp
  link/PortFactory.cpp
  link/Progress.cpp
  link/Run.cpp
  link/RunThread.cpp
  link/SystemClock.cpp
  link/net/ComPortControl.cpp
  link/net/NetAddress.cpp
  link/net/NetConnect.cpp
  link/net/NetEndpoint.cpp
  link/net/NetError.cpp
  link/net/Rfc2217Port.cpp
  link/net/SocketPort.cpp
  link/net/TcpStream.cpp
  link/net/TelnetCodec.cpp)
set(KLX_LINK_POSIX_SOURCES link/posix/LowLatency.cpp link/posix/PosixSerialPort.cpp
  link/net/posix/PosixTcpStream.cpp)
# The drivers' low-latency setting is Linux's own; other POSIX systems go without it.
if(KLX_OS_IS_LINUX)
  list(APPEND KLX_LINK_POSIX_SOURCES link/linux/LowLatency.cpp link/net/linux/SystemResolver.cpp)
else()
  list(APPEND KLX_LINK_POSIX_SOURCES link/posix/NoLowLatency.cpp)
endif()
set(KLX_LINK_WINDOWS_SOURCES
  link/windows/WinError.cpp
  link/windows/WinSerialPort.cpp
  link/windows/WinText.cpp
  link/net/windows/WinResolver.cpp
  link/net/windows/WinTcpStream.cpp
  link/net/windows/Winsock.cpp)

# Device tables, memory maps, firmware files, the catalogue (the built-in images are generated
# by firmware/images/).
set(KLX_FIRMWARE_SOURCES
  firmware/Catalogue.cpp
  firmware/DeviceTables.cpp
  firmware/FirmwareCheck.cpp
  firmware/FirmwareFile.cpp
  firmware/MemoryMap.cpp
  firmware/Signature.cpp)
set(KLX_FIRMWARE_POSIX_SOURCES firmware/posix/FileText.cpp firmware/posix/TrustedKeyFolder.cpp)
set(KLX_FIRMWARE_WINDOWS_SOURCES firmware/windows/FileText.cpp
  firmware/windows/TrustedKeyFolder.cpp)

# The update procedure and the measurement-memory format on top of the link.
set(KLX_BOOTLOADER_SOURCES
  bootloader/Identity.cpp
  bootloader/MemoryFormat.cpp
  bootloader/UpdateProcedure.cpp
  bootloader/UpdateRun.cpp)

# The front-end layer shared by the desktop window and the command-line tool.
set(KLX_APP_SOURCES
  app/FirmwareTrust.cpp
  app/FourFiles.cpp
  app/InternalMode.cpp
  app/JsonLines.cpp
  app/Lane.cpp
  app/LaneSet.cpp
  app/LaneSink.cpp
  app/NotificationTexts.cpp
  app/Options.cpp
  app/PortList.cpp
  app/PortCheck.cpp
  app/PortCheckTask.cpp
  app/PortPermission.cpp
  app/ReasonPortOpener.cpp
  app/Questions.cpp
  app/PortWatcher.cpp
  app/ReachabilityProbe.cpp
  app/MainWindowModel.cpp
  app/MainWindowSetup.cpp
  app/RunController.cpp
  app/RunPresenter.cpp
  app/RunLog.cpp
  app/RunRecord.cpp
  app/ShownText.cpp
  app/SlotOption.cpp
  app/StartupArguments.cpp
  app/StationModel.cpp
  app/StationSetup.cpp
  app/StationTexts.cpp
  app/WireTrace.cpp)
set(KLX_APP_POSIX_SOURCES
  app/posix/FileIdentity.cpp
  app/posix/LocalTime.cpp
  app/posix/PortAccess.cpp
  app/posix/ByPathPositions.cpp
  app/posix/RunLogFile.cpp
  app/posix/StationLogPath.cpp
  app/posix/SysfsDeviceMap.cpp
  app/posix/SystemPortCheck.cpp)
# The udev rule that gives the user the logger's adapter is Linux's own.
if(KLX_OS_IS_LINUX)
  list(APPEND KLX_APP_POSIX_SOURCES app/linux/UdevRules.cpp)
else()
  list(APPEND KLX_APP_POSIX_SOURCES app/posix/NoUdevRules.cpp)
endif()
set(KLX_APP_WINDOWS_SOURCES
  app/windows/FileIdentity.cpp
  app/windows/LocalTime.cpp
  app/windows/PortAccess.cpp
  app/windows/LocationPositions.cpp
  app/windows/Registry.cpp
  app/windows/RegistryDeviceMap.cpp
  app/windows/RunLogFile.cpp
  app/windows/StationLogPath.cpp
  app/windows/SystemPortCheck.cpp)
# The INI reader and writer serve the Qt window too (the machine's settings, the one key it
# writes), so they are part of the layer; the stores a program opens are chosen below.
list(APPEND KLX_APP_POSIX_SOURCES app/posix/IniUserSettings.cpp app/posix/MachineSettingsFolder.cpp)

# The user settings read without Qt: the XDG INI files, the registry on Windows.
set(KLX_SETTINGS_POSIX_SOURCES app/posix/IniSettingsStores.cpp)
set(KLX_SETTINGS_WINDOWS_SOURCES app/windows/RegistryUserSettings.cpp)
