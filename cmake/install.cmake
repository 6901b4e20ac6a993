# Where `cmake --install` puts the program, and the packages CPack makes of it:
# a Debian package on Linux, a .zip on Windows, FRESHLST.ZIP on DOS.
include(GNUInstallDirs)

set(FRESHLIST_MAINTAINER "freshlist maintainers <maintainers@users.noreply.c-seed-6efe52cf.example>"
    CACHE STRING "Maintainer named in the Debian package")
# The Debian revision of the package; cmake/changelog.Debian.in has an entry
# for each.
set(FRESHLIST_DEBIAN_RELEASE 1)
# The changelog: the Debian package's, and CHANGES.TXT of the DOS and
# Windows archives, the same text.
set(freshlist_changelog ${PROJECT_SOURCE_DIR}/cmake/changelog.Debian.in)

# A text of the DOS or Windows packages, doc/SOURCE, installed as NAME beside
# the program: the version and the lines the platform sets filled in
# when configured, CR LF line ends (which Notepad, DOS's editors and BBS
# software want) given when built. COMPONENT goes with it, if given.
function(freshlist_package_text source name)
  set(configured ${CMAKE_CURRENT_BINARY_DIR}/texts/${name})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${name})
  cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/doc)
  configure_file(${source} ${configured} @ONLY)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -DIN=${configured} -DOUT=${output}
                             -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/crlf.cmake
                     DEPENDS ${configured} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/crlf.cmake VERBATIM)
  string(MAKE_C_IDENTIFIER "freshlist_text_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION . ${ARGN})
endfunction()

# FILE_ID.DIZ, the description that a BBS's upload processor reads off the
# archive's top level and shows in the file base: at most 10 lines of at most
# 45 characters, the first the name and version, the last what it runs on.
set(FRESHLIST_DIZ_TITLE "FRESHLIST ${PROJECT_VERSION}")

if(FRESHLIST_DOS)
  # FRESHLST.ZIP, the archive a sysop gets from a file base: the program, its
  # manual as DOS text, a host's batch call, the changelog and the
  # description, at the top level, each name upper case and 8.3.
  install(FILES ${PROJECT_BINARY_DIR}/FRESHLST.COM DESTINATION .)
  freshlist_package_text(freshlst-dos.txt FRESHLST.DOC)
  freshlist_package_text(example-dos.bat EXAMPLE.BAT)
  freshlist_package_text(${freshlist_changelog} CHANGES.TXT)
  freshlist_package_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.TXT)
  string(APPEND FRESHLIST_DIZ_TITLE " for DOS (FRESHLST.COM)")
  string(CONCAT FRESHLIST_DIZ_RUNS_ON
         "Needs a 386+, DOS 3.3+, 64 KB free memory;\n"
         "runs in DOSBox, DOSEMU, OS/2 and 32-bit\n"
         "Windows DOS boxes too.")
  freshlist_package_text(FILE_ID.DIZ.in FILE_ID.DIZ)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME FRESHLST)
  # From CMake 3.25; an older CPack names it FRESHLST.zip.
  set(CPACK_ARCHIVE_FILE_EXTENSION .ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
elseif(WIN32)
  # A Windows program keeps to a folder of its own: the executable and the
  # note on calling it side by side, to be dropped next to the host's scripts.
  install(TARGETS freshlist RUNTIME DESTINATION . COMPONENT program)
  freshlist_package_text(README-windows.txt README.TXT COMPONENT program)
  freshlist_package_text(example-windows.bat EXAMPLE.BAT COMPONENT program)
  freshlist_package_text(${freshlist_changelog} CHANGES.TXT COMPONENT program)
  freshlist_package_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.TXT COMPONENT program)
  string(APPEND FRESHLIST_DIZ_TITLE " for Windows (x64)")
  string(CONCAT FRESHLIST_DIZ_RUNS_ON
         "A 64-bit Windows console program: one\n"
         "freshlist.exe, no DLL beside it.")
  freshlist_package_text(FILE_ID.DIZ.in FILE_ID.DIZ COMPONENT description)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  # The folder in the .zip, and FILE_ID.DIZ beside it at the top level, where
  # an upload processor looks for it. `cmake --install` puts all three in the
  # one folder it is given.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${PROJECT_BINARY_DIR};${PROJECT_NAME};program;/${PROJECT_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}"
      "${PROJECT_BINARY_DIR};${PROJECT_NAME};description;/")
else()
  install(TARGETS freshlist RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Manual pages are installed compressed, as Debian's policy asks; man reads
  # either form.
  set(freshlist_manual ${CMAKE_CURRENT_SOURCE_DIR}/doc/freshlist.1)
  find_program(FRESHLIST_GZIP gzip)
  if(FRESHLIST_GZIP)
    set(freshlist_manual_gz ${CMAKE_CURRENT_BINARY_DIR}/freshlist.1.gz)
    # -n keeps the name and time out, so that the package is reproducible.
    add_custom_command(OUTPUT ${freshlist_manual_gz}
                       COMMAND ${FRESHLIST_GZIP} -9nc ${freshlist_manual} > ${freshlist_manual_gz}
                       DEPENDS ${freshlist_manual} VERBATIM)
    add_custom_target(freshlist_manual ALL DEPENDS ${freshlist_manual_gz})
    set(freshlist_manual ${freshlist_manual_gz})
  endif()
  install(FILES ${freshlist_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The licence as Debian's machine-readable copyright file, made from
  # LICENSE: its notice the Copyright field, its text the License field's.
  file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE freshlist_license)
  set(freshlist_copyright_file ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright)
  set(freshlist_copyright "")
  set(freshlist_license_text "")
  foreach(line IN LISTS freshlist_license)
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      set(freshlist_copyright "${CMAKE_MATCH_1}")
    elseif(freshlist_copyright)
      # The text after the notice; a blank line as " .", as the format wants.
      if(line STREQUAL "")
        set(line ".")
      endif()
      if(freshlist_license_text OR NOT line STREQUAL ".")
        string(APPEND freshlist_license_text " ${line}\n")
      endif()
    endif()
  endforeach()
  if(NOT freshlist_copyright OR NOT freshlist_license_text)
    message(FATAL_ERROR "LICENSE: no line \"Copyright (c) ...\" followed by the licence's text")
  endif()
  file(WRITE ${freshlist_copyright_file}
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: ${PROJECT_NAME}\n"
       "Upstream-Contact: ${FRESHLIST_MAINTAINER}\n"
       "\n"
       "Files: *\n"
       "Copyright: ${freshlist_copyright}\n"
       "License: Expat\n"
       "${freshlist_license_text}")
  # The package's changelog, which Debian wants beside the copyright file of
  # every package whose version has a Debian revision, compressed as the
  # manual page is.
  configure_file(${freshlist_changelog} ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian @ONLY)
  set(freshlist_docs ${freshlist_copyright_file})
  if(FRESHLIST_GZIP)
    set(freshlist_changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
    add_custom_command(OUTPUT ${freshlist_changelog_gz}
                       COMMAND ${FRESHLIST_GZIP} -9nc ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian
                               > ${freshlist_changelog_gz}
                       DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian VERBATIM)
    add_custom_target(freshlist_changelog ALL DEPENDS ${freshlist_changelog_gz})
    list(APPEND freshlist_docs ${freshlist_changelog_gz})
  endif()
  install(FILES ${freshlist_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/cmake/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${PROJECT_NAME})
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_PACKAGE_NAME freshlist)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QUILLON/[ORBWEAVE]")
set(CPACK_PACKAGE_CONTACT "${FRESHLIST_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lists the day's upload entries of a PCBoard transfer log")
# Lines of the long description, kept short as Debian's control files want.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "freshlist is started by a script (PPE) of a PCBoard bulletin-board host\n"
       "with two paths: first the transfer log, then a list file. For every\n"
       "upload entry of the log dated today it writes one CR LF line to the\n"
       "list: the entry's name field, with the comma that ends it (the name of\n"
       "the caller who uploaded, in the log of its manual page). It reads the\n"
       "log once in large blocks and never writes it: a file named as the list\n"
       "whose first line is a transfer log's entry (the two paths swapped) is\n"
       "refused and left whole. It says nothing on the screen unless something\n"
       "went wrong or it was started by hand.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${FRESHLIST_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FRESHLIST_MAINTAINER}")
# The dependencies are read off the built program by dpkg-shlibdeps
# (package dpkg-dev; CPack runs `file` on the program too): libc6 alone,
# since the C++ runtime is linked in (freshlist_link_program).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# CPack stamps the files of the .deb and the .zip archives with
# SOURCE_DATE_EPOCH: the commit's time, when the environment has none.
if(DEFINED FRESHLIST_SOURCE_DATE_EPOCH)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack-time.cmake)
  file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
       "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n"
       "  set(ENV{SOURCE_DATE_EPOCH} ${FRESHLIST_SOURCE_DATE_EPOCH})\n"
       "endif()\n")
endif()

include(CPack)
