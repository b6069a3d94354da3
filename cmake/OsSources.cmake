# The per-system pieces of the build. KLX_OS names the operating system whose files are built;
# each layer with system calls takes its list KLX_<LAYER>_<OS>_SOURCES. A list left out for a new
# KLX_OS, or a file named in one that is not there, is named here when the build is configured,
# instead of surfacing as undefined symbols when the programs are linked (the recipe is in
# docs/architecture.md, "Where to add things").
#
# In:  KLX_OS.  Out: KLX_OS_UPPER; klx_check_os_sources(LAYER...).

if(NOT KLX_OS MATCHES "^[a-z][a-z0-9]*$")
  message(FATAL_ERROR "KLX_OS is \"${KLX_OS}\": it must be a folder name in lower case "
                      "(posix, windows, or that of a new system's files)")
endif()
string(TOUPPER "${KLX_OS}" KLX_OS_UPPER)

# For each LAYER: KLX_<LAYER>_<OS>_SOURCES is set and names files that exist, relative to the
# calling folder or absolute. Every missing piece is reported before the configuration fails.
function(klx_check_os_sources)
  foreach(layer IN LISTS ARGN)
    set(list KLX_${layer}_${KLX_OS_UPPER}_SOURCES)
    if(NOT DEFINED ${list})
      message(SEND_ERROR "KLX_OS is \"${KLX_OS}\", but ${list} is not set: the ${layer} layer "
                         "has no files for this system (see docs/architecture.md, \"The serial "
                         "port of another operating system\")")
      continue()
    endif()
    if(NOT ${list})
      message(SEND_ERROR "${list} is empty: the ${layer} layer needs its files for \"${KLX_OS}\"")
    endif()
    foreach(file IN LISTS ${list})
      cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                 OUTPUT_VARIABLE path)
      if(NOT EXISTS ${path})
        message(SEND_ERROR "${list} names ${file}, which does not exist")
      endif()
    endforeach()
  endforeach()
endfunction()
