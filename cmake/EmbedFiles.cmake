# Writes OUTPUT, a C++ source that holds each of FILES (names in FOLDER, joined by "|") as bytes:
#   cmake -DFOLDER=... -DFILES="a|b" -DOUTPUT=... -P EmbedFiles.cmake
# The source defines pelmora::emu::browser::embeddedFiles(), the files by their names.
string(REPLACE "|" ";" FILES "${FILES}")
set(body "")
set(table "")
set(index 0)
foreach(name ${FILES})
  file(READ "${FOLDER}/${name}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR bytes "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," hex "${hex}")
  string(APPEND body "const char file${index}[] = {${hex}'\\0'};\n")
  string(APPEND table "        {\"${name}\", std::string_view(file${index}, ${bytes})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new"
"// Made by cmake/EmbedFiles.cmake from ${FOLDER}; not to be edited.
#include <map>
#include <string>
#include <string_view>

namespace pelmora::emu::browser {
namespace {
${body}}  // namespace

const std::map<std::string, std::string_view>& embeddedFiles() {
    static const std::map<std::string, std::string_view> files{
${table}    };
    return files;
}
}  // namespace pelmora::emu::browser
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
