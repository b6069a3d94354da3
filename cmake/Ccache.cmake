# Compiles through ccache where it is installed (scripts/install-deps.sh test installs it): the
# test command builds the same sources up to five times (main, sanitizers, fuzz, Windows, the
# Windows build of the next version), and a clean clone of the same tree rebuilds nothing it
# has built before. Paths are taken relative to the repository, so clones in other folders
# share the cache. -DKLX_USE_CCACHE=OFF, or a launcher of one's own, leaves it out.
option(KLX_USE_CCACHE "Compile through ccache when it is installed" ON)
if(KLX_USE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(KLX_CCACHE ccache)
  if(KLX_CCACHE)
    get_filename_component(klx_ccache_base "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${klx_ccache_base}
        CCACHE_NOHASHDIR=1 ${KLX_CCACHE})
  endif()
endif()
