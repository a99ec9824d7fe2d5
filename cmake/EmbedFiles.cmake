# Writes a C++ source that holds the bytes of some files, for a program that
# serves them without reading anything from disk at run time.
# Script mode: cmake -DOUTPUT=out.cpp -DBASE=dir -DFILES="a;b" -P EmbedFiles.cmake
# The source defines quorvant::kEmbeddedFiles, an array of {name, bytes, size}
# ending in a null name; the names are the paths relative to BASE.
set(text "// Generated from the files under ${BASE}; do not edit.\n#include \"StudioAssets.h\"\n\nnamespace quorvant {\nnamespace {\n")
set(table "")
set(n 0)
foreach(file IN LISTS FILES)
  file(READ "${BASE}/${file}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Break the array into lines of 32 bytes so the source stays readable.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n    " bytes "${bytes}")
  string(APPEND text "const unsigned char kFile${n}[] = {\n    ${bytes}0x00};\n")
  string(APPEND table "    {\"${file}\", kFile${n}, ${size}},\n")
  math(EXPR n "${n} + 1")
endforeach()
string(APPEND text "} // namespace\n\nconst EmbeddedFile kEmbeddedFiles[] = {\n${table}    {nullptr, nullptr, 0},\n};\n\n} // namespace quorvant\n")
# Rewrite only on change, so that an unchanged page does not rebuild the command.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
