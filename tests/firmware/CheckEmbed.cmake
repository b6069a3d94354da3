# The embedding step copies an image as the loader reads it, whatever the image holds; judging
# it is left to the firmware tests.
# cmake -DEMBED=EmbedImages.cmake -DWORK_DIR=<scratch> -P CheckEmbed.cmake
cmake_minimum_required(VERSION 3.25)
set(header "bootloader=3\nbootloader version=0\nclass=26118\nversionH=2\nversionL=0\nplatform=12\nprint=18\ndate=05.07.2017 09:23:56\n")
set(record ":0300300002337A1E\n")
set(end ":00000001FF\n")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# Embeds content as the only image and leaves the generated text in the variable out.
function(embed name content out)
  set(image "${WORK_DIR}/${name}.klx")
  file(WRITE "${image}" "${content}")
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DIMAGES=${image}" "-DOUTPUT=${WORK_DIR}/${name}.cpp"
                          -P "${EMBED}"
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name}: the image was not embedded")
  endif()
  file(READ "${WORK_DIR}/${name}.cpp" generated)
  set(${out} "${generated}" PARENT_SCOPE)
endfunction()

function(expect name generated wanted)
  string(FIND "${generated}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: the generated table lacks ${wanted}\n${generated}")
  endif()
endfunction()

embed(good "${header}${record}${record}${end}" good)
expect(good "${good}" "constexpr std::string_view kSlot1Lines[3] = {\n    \":0300300002337A1E\",\n    \":0300300002337A1E\",\n    \":00000001FF\",\n};")
expect(good "${good}" "{26118, 2, 0, 12, 18, \"05.07.2017 09:23:56\", 3, 0, kSlot1Lines},")

# CR LF line ends, a last line without LF and empty lines at the end read as the loader reads
# them.
string(REPLACE "\n" "\r\n" crlf "${header}${record}${record}${end}")
embed(crlf "${crlf}" crlf)
embed(no_final_lf "${header}${record}${record}:00000001FF" no_final_lf)
embed(trailing_blank "${header}${record}${record}${end}\n\n" trailing_blank)
foreach(variant crlf no_final_lf trailing_blank)
  if(NOT ${variant} STREQUAL good)
    message(FATAL_ERROR "${variant}: embedded otherwise than the same image with LF\n${${variant}}")
  endif()
endforeach()

# Text that CMake lists or a C++ literal would take apart stays whole.
string(REPLACE "date=05.07.2017 09:23:56" "date=a\"b;c\\d [e]" odd_date "${header}")
embed(odd_date "${odd_date}${record}${end}" odd_date)
expect(odd_date "${odd_date}" "\"a\\\"b;c\\\\d [e]\", 3, 0, kSlot1Lines},")
