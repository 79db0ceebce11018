# The archive a player downloads: the game, its DLL folder and a short note,
# under one folder named like the archive. `cpack` in a build tree makes it.
if(WIN32)
  set(GLOAM_PACKAGE_PLATFORM windows-x64)
  set(CPACK_GENERATOR ZIP)
  set(GLOAM_NOTE ${CMAKE_SOURCE_DIR}/dist/HowToPlay-windows.txt.in)
  set(GLOAM_NOTE_NEWLINES CRLF)
else()
  set(GLOAM_PACKAGE_PLATFORM linux-x64)
  set(CPACK_GENERATOR TGZ)
  set(GLOAM_NOTE ${CMAKE_SOURCE_DIR}/dist/HowToPlay-linux.txt.in)
  set(GLOAM_NOTE_NEWLINES UNIX)
endif()

# Not README.txt: the game writes a file of that name in the folder it is
# started from, which for a double-click is the game's own folder.
configure_file(${GLOAM_NOTE} ${CMAKE_BINARY_DIR}/HowToPlay.txt @ONLY NEWLINE_STYLE ${GLOAM_NOTE_NEWLINES})

install(TARGETS gloamspirewarrens RUNTIME DESTINATION .)
install(FILES $<TARGET_FILE:ServerHandler> DESTINATION DLL)
install(FILES ${CMAKE_BINARY_DIR}/HowToPlay.txt DESTINATION .)

set(CPACK_PACKAGE_NAME gloamspirewarrens)
set(CPACK_PACKAGE_VENDOR Gloamspirewarrens)
set(CPACK_PACKAGE_FILE_NAME gloamspirewarrens-${PROJECT_VERSION}-${GLOAM_PACKAGE_PLATFORM})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
