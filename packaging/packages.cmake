# What a user gets: the program, the user guides as plain text (made from the
# Markdown guides by docs/plain_text.py), the example and, on Linux, the
# manual page; and the packages that hold them (`cmake --build BUILD --target
# package`):
#   Windows build  inbreed-VERSION-win64.zip: every file at the zip's top
#                  level (Extract All makes the folder); the texts for Notepad
#                  (UTF-8 with a byte-order mark, CR LF)
#   Linux build    inbreed_VERSION_amd64.deb, installing into /usr, and
#                  inbreed-VERSION-Linux.tar.gz, the same tree under a folder
# The guides also stand beside the program in the build folder, where
# `inbreed --help` finds them.
find_package(Python3 COMPONENTS Interpreter REQUIRED)

set(INBREED_PACKAGE_CONTACT "inbreed maintainers <maintainers@inbreed.example>" CACHE STRING
    "Name and address of whoever distributes the packages (the Debian package's Maintainer)")

set(guide_texts "")
foreach(language en ja)
  set(text ${PROJECT_BINARY_DIR}/guide.${language}.txt)
  set(markdown ${PROJECT_SOURCE_DIR}/docs/guide.${language}.md)
  add_custom_command(OUTPUT ${text}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/docs/plain_text.py ${markdown} ${text} $<$<BOOL:${WIN32}>:--windows>
    DEPENDS ${markdown} ${PROJECT_SOURCE_DIR}/docs/plain_text.py
    COMMENT "Writing the user guide guide.${language}.txt")
  list(APPEND guide_texts ${text})
endforeach()

if(WIN32)
  set(windows_texts ${guide_texts})
  foreach(pair "packaging/windows/README.txt:README.txt:ON" "examples/run_example.cmd:run_example.cmd:OFF")
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 name)
    list(GET pair 2 mark)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${name}
      COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${source} -DOUT=${PROJECT_BINARY_DIR}/${name} -DBOM=${mark}
              -P ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake)
    list(APPEND windows_texts ${PROJECT_BINARY_DIR}/${name})
  endforeach()
  add_custom_target(user_texts ALL DEPENDS ${windows_texts})
  install(TARGETS inbreed RUNTIME DESTINATION .)
  install(FILES ${windows_texts} examples/herd.ped examples/herd.pairs examples/answers.txt DESTINATION .)
else()
  include(GNUInstallDirs)
  # The manual page and the Debian changelog, compressed as Debian wants them.
  configure_file(docs/inbreed.1 ${PROJECT_BINARY_DIR}/packaging/inbreed.1 @ONLY)
  configure_file(packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
  set(compressed "")
  foreach(name inbreed.1 changelog)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/${name}.gz
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/gzip_file.py
              ${PROJECT_BINARY_DIR}/packaging/${name} ${PROJECT_BINARY_DIR}/packaging/${name}.gz
      DEPENDS ${PROJECT_BINARY_DIR}/packaging/${name} ${PROJECT_SOURCE_DIR}/packaging/gzip_file.py)
    list(APPEND compressed ${PROJECT_BINARY_DIR}/packaging/${name}.gz)
  endforeach()
  add_custom_target(user_texts ALL DEPENDS ${guide_texts} ${compressed})
  install(TARGETS inbreed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${guide_texts} packaging/debian/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_BINARY_DIR}/packaging/inbreed.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES examples/herd.ped examples/herd.pairs examples/answers.txt
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  install(PROGRAMS examples/run_example.sh DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

set(CPACK_PACKAGE_NAME inbreed)
set(CPACK_PACKAGE_VENDOR inbreed)
set(CPACK_PACKAGE_CONTACT "${INBREED_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Inbreeding and relationship coefficients of large pedigrees")
set(CPACK_PACKAGE_DESCRIPTION
    "inbreed computes the inbreeding coefficient of every animal of a pedigree
file (one record per animal: animal, sire and dam number) by the method of
Meuwissen and Luo (1992), and on request the relationship coefficients of
chosen pairs of animals. It checks the pedigree, treats parents that are not
listed as animals as the user chooses, brings parents before offspring, and
handles up to 20 million animals. It asks for its files in a Japanese
dialogue on the console and writes fixed-layout result files.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64")
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries' packages, from what the program links (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
