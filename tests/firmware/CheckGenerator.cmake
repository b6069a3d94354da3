# Runs the image generator into a scratch folder and compares every file with the repository's.
# cmake -DPYTHON=... -DGENERATOR=... -DIMAGE_DIR=... -DOUT_DIR=... -DIMAGES=a.klx|b.klx|...
#       -P CheckGenerator.cmake
# IMAGES names the images the build embeds; the repository and the generator must both hold
# exactly these.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" expected "${IMAGES}")
list(SORT expected)

# The .klx files in a folder, sorted, as a list.
function(list_images folder out)
  execute_process(
    COMMAND "${PYTHON}" -c
      "import os, sys; print(';'.join(sorted(n for n in os.listdir(sys.argv[1]) if n.endswith('.klx'))), end='')"
      "${folder}"
    OUTPUT_VARIABLE names RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot list ${folder}")
  endif()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${OUT_DIR}")
execute_process(COMMAND "${PYTHON}" "${GENERATOR}" "${OUT_DIR}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "generator failed: ${result}")
endif()
list_images("${IMAGE_DIR}" held)
list_images("${OUT_DIR}" produced)
if(NOT held STREQUAL expected)
  message(FATAL_ERROR "repository holds [${held}], the build embeds [${expected}]")
endif()
if(NOT expected STREQUAL produced)
  message(FATAL_ERROR "generator wrote [${produced}], repository holds [${expected}]")
endif()
foreach(name IN LISTS expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${IMAGE_DIR}/${name}" "${OUT_DIR}/${name}"
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${name} differs from what the generator writes")
  endif()
endforeach()
