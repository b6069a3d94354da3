# Script mode: cmake -DIMAGES=a.klx|b.klx|... -DOUTPUT=BuiltInImages.cpp -P EmbedImages.cmake
#
# Copies each firmware file into a constexpr table of its record lines and its header values,
# splitting lines as the loader does (LF ends a line, a CR before it is dropped, empty lines at
# the end are the editor's). Nothing here judges an image: the firmware tests run every embedded
# file through the same check a loaded file passes and compare the table with what loading the
# file gives. The build cannot run that check itself, because the Windows cross build cannot
# execute what it builds.

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED IMAGES OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "EmbedImages.cmake needs IMAGES and OUTPUT")
endif()
string(REPLACE "|" ";" image_files "${IMAGES}")

# The text as a C++ string literal's contents.
function(cxx_escape text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(out "// Generated from the firmware files in firmware/images; do not edit.\n")
string(APPEND out "#include \"firmware/BuiltInImages.h\"\n\nnamespace klx {\nnamespace {\n\n")
set(table "")
set(slot 0)
foreach(image IN LISTS image_files)
  math(EXPR slot "${slot} + 1")
  file(READ "${image}" content)
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REGEX REPLACE "\n+$" "" content "${content}")

  # Line by line without CMake lists, which would split a line at any semicolon.
  foreach(row RANGE 7)
    set(value_${row} "")
  endforeach()
  set(row 0)
  set(lines "")
  set(record_count 0)
  string(LENGTH "${content}" remaining)
  while(remaining GREATER 0)
    string(FIND "${content}" "\n" end)
    if(end EQUAL -1)
      set(line "${content}")
      set(content "")
    else()
      string(SUBSTRING "${content}" 0 ${end} line)
      math(EXPR next "${end} + 1")
      string(SUBSTRING "${content}" ${next} -1 content)
    endif()
    string(LENGTH "${content}" remaining)
    if(row LESS 8)
      # A header value is the text behind the first "=".
      string(FIND "${line}" "=" equals)
      set(value "")
      if(NOT equals EQUAL -1)
        math(EXPR from "${equals} + 1")
        string(SUBSTRING "${line}" ${from} -1 value)
      endif()
      set(value_${row} "${value}")
    else()
      cxx_escape("${line}" line)
      string(APPEND lines "    \"${line}\",\n")
      math(EXPR record_count "${record_count} + 1")
    endif()
    math(EXPR row "${row} + 1")
  endwhile()

  string(APPEND out "constexpr std::string_view kSlot${slot}Lines[${record_count}] = {\n")
  string(APPEND out "${lines}};\n\n")
  cxx_escape("${value_7}" date)
  string(APPEND table "    {${value_2}, ${value_3}, ${value_4}, ${value_5}, ${value_6}, \"${date}\", "
                      "${value_0}, ${value_1}, kSlot${slot}Lines},\n")
endforeach()

string(APPEND out "constexpr BuiltInImage kImages[${slot}] = {\n${table}};\n\n")
string(APPEND out "} // namespace\n\n")
string(APPEND out "std::span<const BuiltInImage> BuiltInImages() {\n    return kImages;\n}\n\n")
string(APPEND out "} // namespace klx\n")

file(WRITE "${OUTPUT}" "${out}")
