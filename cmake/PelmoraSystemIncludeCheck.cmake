# System code includes platform/, its own folder and common/ (setup/ not even that), nothing
# else. The include roots keep every other folder out of reach; this check also closes the way
# round them, a path relative to the source's own folder ("../emulator/...").
set(PELMORA_SYSTEM_FOLDERS common applet service setup)
set(system_sources "")
foreach(folder ${PELMORA_SYSTEM_FOLDERS})
  file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  list(APPEND system_sources ${folder_sources})
endforeach()
string(REPLACE ";" "|" system_source_list "${system_sources}")
set(PELMORA_SYSTEM_INCLUDES_STAMP ${CMAKE_BINARY_DIR}/system-includes.checked)
add_custom_command(OUTPUT ${PELMORA_SYSTEM_INCLUDES_STAMP}
  COMMAND ${CMAKE_COMMAND} -DSOURCES=${system_source_list} -DSTAMP=${PELMORA_SYSTEM_INCLUDES_STAMP}
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckSystemIncludes.cmake
  DEPENDS ${system_sources} ${CMAKE_SOURCE_DIR}/cmake/CheckSystemIncludes.cmake
  COMMENT "Checking what the system code includes" VERBATIM)
add_custom_target(pelmorasystemincludes DEPENDS ${PELMORA_SYSTEM_INCLUDES_STAMP})
foreach(target pelmoracommon pelmoraappletcode pelmorasvc pelmorasetup)
  add_dependencies(${target} pelmorasystemincludes)
endforeach()
