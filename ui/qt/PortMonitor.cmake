# Serial port arrival and removal come from libudev. Include this file from the desktop program's
# CMakeLists.txt, build PortMonitor.cpp into the UI library (with AUTOMOC) and link it with
# PkgConfig::UDEV (or use klx_link_port_monitor).
find_package(PkgConfig REQUIRED)
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)

set(KLX_PORT_MONITOR_SOURCES ${CMAKE_CURRENT_LIST_DIR}/PortMonitor.h
                             ${CMAKE_CURRENT_LIST_DIR}/PortMonitor.cpp)

function(klx_link_port_monitor target)
  target_link_libraries(${target} PUBLIC PkgConfig::UDEV)
endfunction()
