# Include roots that show a target only the folders it may use. Each root holds links to
# source folders: system code (common/, applet/, service/, setup/) is built against the
# platform root and the system root alone, so that an emulator header is not there to include.
set(PELMORA_PLATFORM_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include/platform)
set(PELMORA_SYSTEM_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include/system)
file(MAKE_DIRECTORY ${PELMORA_PLATFORM_INCLUDE_ROOT} ${PELMORA_SYSTEM_INCLUDE_ROOT})
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/platform ${PELMORA_PLATFORM_INCLUDE_ROOT}/platform SYMBOLIC)
foreach(folder common applet service setup)
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${PELMORA_SYSTEM_INCLUDE_ROOT}/${folder} SYMBOLIC)
endforeach()

# platform/ alone: the platform's headers.
add_library(pelmoraplatformheaders INTERFACE)
target_include_directories(pelmoraplatformheaders INTERFACE ${PELMORA_PLATFORM_INCLUDE_ROOT})

# What system code includes: platform/ and the system folders.
add_library(pelmorasystemheaders INTERFACE)
target_include_directories(pelmorasystemheaders INTERFACE ${PELMORA_SYSTEM_INCLUDE_ROOT})
target_link_libraries(pelmorasystemheaders INTERFACE pelmoraplatformheaders)
