# Resources of the handheld's libraries, compiled from .rc sources (UTF-8) by windres.
#
# There is no mingw compiler on the build host, so windres preprocesses with the host's own C
# preprocessor; the .rc's folder and the source root are on its include path.
#
# Two kinds of carrier:
#
# - pelmora_resource_library(target file_name rc_file [DEPENDS files...] [INCLUDE_DIRECTORIES dirs...]
#                            [OUTPUT_DIRECTORY dir])
#   (also accepted: pelmora_resource_library(target FILE_NAME file_name rc_file ...))
#   A real PE resource-only library (PE32+, no code, no entry point) as the device has them,
#   written to ${CMAKE_BINARY_DIR}/system/<file_name> unless OUTPUT_DIRECTORY says otherwise.
#   The emulator opens it as a data file (LoadLibraryExW with LOAD_LIBRARY_AS_DATAFILE) and
#   reads its resource directory.
#
# - pelmora_embed_resources(target rc_file [DEPENDS files...] [INCLUDE_DIRECTORIES dirs...])
#   Resources of one of our own ELF shared libraries (the applet's dialogs and icon). windres
#   compiles the .rc to the binary .res format; a generated C file pulls those bytes into the
#   library's read-only data with `.incbin` and exports two symbols of default visibility,
#   `pelmora_resources_begin` and `pelmora_resources_end`. The emulator finds them with dlsym on
#   the library's handle, makes sure they belong to that very library (not a dependency), and
#   parses the .res format. FindResourceW and friends on the library's module handle (the
#   HINSTANCE its entry routine receives) then reach them.
#
# DEPENDS names files the .rc pulls in (headers, .ico files) so that a change rebuilds it.

set(PELMORA_RESOURCE_SYMBOL_BEGIN pelmora_resources_begin)
set(PELMORA_RESOURCE_SYMBOL_END pelmora_resources_end)

# Runs windres on rc_file into output (format res or coff).
function(_pelmora_compile_rc rc_file output format)
  cmake_parse_arguments(PARSE_ARGV 3 ARG "" "" "DEPENDS;INCLUDE_DIRECTORIES")
  get_filename_component(rc_path "${rc_file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(rc_dir "${rc_path}" DIRECTORY)
  set(include_flags "--include-dir=${rc_dir}" "--include-dir=${CMAKE_SOURCE_DIR}")
  foreach(dir ${ARG_INCLUDE_DIRECTORIES})
    get_filename_component(dir "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND include_flags "--include-dir=${dir}")
  endforeach()
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${WINDRES}"
            --preprocessor=cpp --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED
            -c 65001 ${include_flags} -O ${format} -i "${rc_path}" -o "${output}"
    DEPENDS "${rc_path}" ${ARG_DEPENDS}
    COMMENT "Compiling resources ${rc_file}"
    VERBATIM)
endfunction()

function(pelmora_resource_library target)
  set(args ${ARGN})
  list(GET args 0 first)
  if(first STREQUAL "FILE_NAME")
    list(REMOVE_AT args 0)
  endif()
  list(LENGTH args count)
  if(count LESS 2)
    message(FATAL_ERROR "pelmora_resource_library(${target} file_name rc_file ...)")
  endif()
  list(GET args 0 file_name)
  list(GET args 1 rc_file)
  list(REMOVE_AT args 0 1)
  cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "DEPENDS;INCLUDE_DIRECTORIES" ${args})
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/system")
  endif()

  set(object "${CMAKE_CURRENT_BINARY_DIR}/${target}.rsrc.o")
  set(library "${ARG_OUTPUT_DIRECTORY}/${file_name}")
  _pelmora_compile_rc("${rc_file}" "${object}" coff
    DEPENDS ${ARG_DEPENDS} INCLUDE_DIRECTORIES ${ARG_INCLUDE_DIRECTORIES})
  # -e 0: a resource-only library has no entry point; -s: nor symbols. No timestamp, so that
  # builds repeat.
  add_custom_command(
    OUTPUT "${library}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${ARG_OUTPUT_DIRECTORY}"
    COMMAND "${MINGW_LD}" --dll -e 0 -s --no-insert-timestamp -o "${library}" "${object}"
    DEPENDS "${object}"
    COMMENT "Linking resource library ${file_name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${library}")
  set_target_properties(${target} PROPERTIES PELMORA_RESOURCE_FILE "${library}")
endfunction()

function(pelmora_embed_resources target rc_file)
  set(res "${CMAKE_CURRENT_BINARY_DIR}/${target}.res")
  set(carrier "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.c")
  _pelmora_compile_rc("${rc_file}" "${res}" res ${ARGN})
  set(begin ${PELMORA_RESOURCE_SYMBOL_BEGIN})
  set(end ${PELMORA_RESOURCE_SYMBOL_END})
  file(CONFIGURE OUTPUT "${carrier}" CONTENT [=[
/* Generated: the compiled resources of this library, found by the emulator through dlsym. */
__asm__(
    "  .section .rodata.pelmora_resources,\"a\",@progbits\n"
    "  .balign 16\n"
    "  .globl @begin@\n"
    "  .type @begin@, @object\n"
    "@begin@:\n"
    "  .incbin \"@res@\"\n"
    "  .globl @end@\n"
    "  .type @end@, @object\n"
    "@end@:\n"
    "  .byte 0\n"
    "  .size @begin@, @end@ - @begin@\n"
    "  .size @end@, 1\n"
    "  .previous\n");
]=] @ONLY)
  set_source_files_properties("${carrier}" PROPERTIES OBJECT_DEPENDS "${res}")
  target_sources(${target} PRIVATE "${carrier}")
endfunction()
