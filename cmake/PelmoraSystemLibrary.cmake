# A library of the handheld's system: a shared object named like the device's file
# (pelmorasvc.dll), resolved against the emulator's platform library and nothing else, and
# built seeing platform/ and the system folders alone.
function(pelmora_system_library target file_name)
  add_library(${target} SHARED ${ARGN})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME "${file_name}" SUFFIX ""
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/system")
  target_compile_options(${target} PRIVATE ${PELMORA_SYSTEM_WARNINGS})
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  target_link_libraries(${target} PRIVATE pelmoraplatform pelmorasystemheaders)
endfunction()
