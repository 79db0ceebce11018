# The archive a player downloads: the game, its DLL folder, a short note,
# the licence and the changelog, under one folder named like the archive. `dist/pack.sh BUILD_DIR OUT_DIR`
# installs a build tree and packs it; the archive's file name comes from
# archive-name.txt, written here.
if(WIN32)
  set(GLOAM_ARCHIVE_NAME gloamspirewarrens-${PROJECT_VERSION}-windows-x64.zip)
  set(GLOAM_NOTE ${CMAKE_SOURCE_DIR}/dist/HowToPlay-windows.txt.in)
  set(GLOAM_NOTE_NEWLINES CRLF)
else()
  set(GLOAM_ARCHIVE_NAME gloamspirewarrens-${PROJECT_VERSION}-linux-x64.tar.gz)
  set(GLOAM_NOTE ${CMAKE_SOURCE_DIR}/dist/HowToPlay-linux.txt.in)
  set(GLOAM_NOTE_NEWLINES UNIX)
endif()
file(WRITE ${CMAKE_BINARY_DIR}/archive-name.txt "${GLOAM_ARCHIVE_NAME}\n")

# Not README.txt: the game writes a file of that name in the folder it is
# started from, which for a double-click is the game's own folder.
# The note takes the version and what the game needs of a machine from the
# top CMakeLists.txt.
configure_file(${GLOAM_NOTE} ${CMAKE_BINARY_DIR}/HowToPlay.txt @ONLY NEWLINE_STYLE ${GLOAM_NOTE_NEWLINES})
configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/LICENSE @ONLY NEWLINE_STYLE ${GLOAM_NOTE_NEWLINES})

configure_file(${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_BINARY_DIR}/CHANGELOG.md @ONLY NEWLINE_STYLE ${GLOAM_NOTE_NEWLINES})

# Installed as targets, so that `cmake --install --strip` strips the library
# as well as the program; the Windows import library is for linking against
# the DLL, which nothing a player has does.
install(TARGETS gloamspirewarrens RUNTIME DESTINATION .)
install(TARGETS ServerHandler
        RUNTIME DESTINATION DLL
        LIBRARY DESTINATION DLL
        ARCHIVE DESTINATION DLL EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/HowToPlay.txt ${CMAKE_BINARY_DIR}/LICENSE ${CMAKE_BINARY_DIR}/CHANGELOG.md
        DESTINATION .)
