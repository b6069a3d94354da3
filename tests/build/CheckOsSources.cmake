# The build names a missing per-system piece when it is configured, not at link time: each case
# configures the core's source lists for one KLX_OS (in a child process, as the top-level
# CMakeLists.txt does) and looks at the result and the messages.
# cmake -DTOP=<repository> -P CheckOsSources.cmake
cmake_minimum_required(VERSION 3.25)

if(DEFINED CASE_OS)
  # One case: the lists of the repository for CASE_OS, with CASE_EXTRA added to the link layer's.
  set(KLX_OS "${CASE_OS}")
  set(KLX_OS_IS_LINUX ON)
  set(CMAKE_CURRENT_SOURCE_DIR "${TOP}")
  include("${TOP}/cmake/OsSources.cmake")
  include("${TOP}/cmake/CoreSources.cmake")
  if(CASE_EXTRA)
    list(APPEND KLX_LINK_${KLX_OS_UPPER}_SOURCES ${CASE_EXTRA})
  endif()
  klx_check_os_sources(LINK FIRMWARE APP SETTINGS PROCESS)
  message(STATUS "checked")
  return()
endif()

# name | KLX_OS | file added to the link list | whether configuring succeeds | what it must say
set(cases
  "posix|posix||ok|checked"
  "windows|windows||ok|checked"
  "new system|haiku||fails|KLX_LINK_HAIKU_SOURCES is not set"
  "new system, every layer|haiku||fails|KLX_SETTINGS_HAIKU_SOURCES is not set"
  "missing file|posix|link/posix/Gone.cpp|fails|KLX_LINK_POSIX_SOURCES names link/posix/Gone.cpp, which does not exist"
  "not a folder name|Win 32||fails|KLX_OS is \"Win 32\": it must be a folder name")
set(failures 0)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 os)
  list(GET fields 2 extra)
  list(GET fields 3 outcome)
  list(GET fields 4 wanted)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DTOP=${TOP}" "-DCASE_OS=${os}"
                          "-DCASE_EXTRA=${extra}" -P "${CMAKE_CURRENT_LIST_FILE}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(said "${out}${err}")
  string(REPLACE "\n" " " flat "${said}")
  string(REGEX REPLACE " +" " " flat "${flat}")
  if(outcome STREQUAL "ok")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${name}: configuring failed\n${said}")
      math(EXPR failures "${failures} + 1")
      continue()
    endif()
  elseif(result EQUAL 0)
    message(SEND_ERROR "${name}: configuring succeeded\n${said}")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  string(FIND "${flat}" "${wanted}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${name}: the messages lack \"${wanted}\"\n${said}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
