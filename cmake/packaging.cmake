# SPDX-License-Identifier: MIT
# Release files of ksspack: the man page with the version in its header,
# the Windows version resource, what `cmake --install` puts where, and the
# CPack packages that scripts/package.sh writes into dist/:
#   native build:   ksspack_<version>_<arch>.deb, ksspack-<version>-linux-<arch>.tar.gz
#   Windows build:  ksspack-<version>-win32.zip
# The version is the one of project() in CMakeLists.txt, and nowhere else.

set(KSSPACK_COPYRIGHT "Copyright (c) 2026 The ksspack developers")
set(KSSPACK_MAINTAINER "The ksspack developers <ksspack@packages.invalid>"
  CACHE STRING "Maintainer field and changelog signature of the Debian package")
set(release_dir ${CMAKE_BINARY_DIR}/release)
file(MAKE_DIRECTORY ${release_dir})

# The man page, "ksspack <version>" in its header line.
configure_file(${PROJECT_SOURCE_DIR}/doc/ksspack.1 ${release_dir}/ksspack.1 @ONLY)

if(WIN32)
  # == Windows: version resource and zip
  # VERSIONINFO (product and file version, description, licence), compiled
  # by the toolchain's windres.
  enable_language(RC)
  configure_file(${PROJECT_SOURCE_DIR}/res/ksspack.rc.in ${release_dir}/ksspack.rc @ONLY)
  target_sources(ksspack PRIVATE ${release_dir}/ksspack.rc)

  # The text files with CR LF line ends, the man page rendered as plain
  # text (no bold, underline or escape sequences).
  find_program(KSSPACK_GROFF groff)
  if(NOT KSSPACK_GROFF)
    message(STATUS "groff not found: no MANUAL.txt, no Windows zip")
  else()
    set(crlf ${CMAKE_CURRENT_LIST_DIR}/crlf.cmake)
    set(zip_dir ${release_dir}/zip)
    add_custom_command(OUTPUT ${zip_dir}/MANUAL.txt
      ${zip_dir}/README.txt ${zip_dir}/LICENSE.txt ${zip_dir}/CHANGELOG.txt
      COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_dir}
      COMMAND ${CMAKE_COMMAND} -DGROFF=${KSSPACK_GROFF} -DIN=${release_dir}/ksspack.1
        -DOUT=${zip_dir}/MANUAL.txt -P ${crlf}
      COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/README.md -DOUT=${zip_dir}/README.txt -P ${crlf}
      COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/LICENSE -DOUT=${zip_dir}/LICENSE.txt -P ${crlf}
      COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUT=${zip_dir}/CHANGELOG.txt
        -P ${crlf}
      DEPENDS ${release_dir}/ksspack.1 ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${crlf}
      VERBATIM)
    add_custom_target(ksspack_release_text ALL DEPENDS ${zip_dir}/MANUAL.txt)
    # The zip holds one folder, ksspack-<version>-win32, with everything
    # side by side.
    install(TARGETS ksspack RUNTIME DESTINATION . COMPONENT zip EXCLUDE_FROM_ALL)
    install(FILES ${zip_dir}/README.txt ${zip_dir}/LICENSE.txt ${zip_dir}/CHANGELOG.txt
      ${zip_dir}/MANUAL.txt
      DESTINATION . COMPONENT zip EXCLUDE_FROM_ALL)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL zip)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  # == POSIX: install layout, .deb and tar.gz
  # The man page gzipped, without a time stamp (as Debian wants it).
  add_custom_command(OUTPUT ${release_dir}/ksspack.1.gz
    COMMAND gzip -9n < ${release_dir}/ksspack.1 > ${release_dir}/ksspack.1.gz
    DEPENDS ${release_dir}/ksspack.1
    VERBATIM)
  # Debian's changelog.gz (from the newest entry of CHANGELOG.md, which
  # must be for this version) and copyright file (from LICENSE).
  add_custom_command(OUTPUT ${release_dir}/changelog.gz ${release_dir}/copyright
    COMMAND awk -v version=${PROJECT_VERSION} -v maintainer=${KSSPACK_MAINTAINER}
      -f ${CMAKE_CURRENT_LIST_DIR}/debian_changelog.awk ${PROJECT_SOURCE_DIR}/CHANGELOG.md
      > ${release_dir}/changelog
    COMMAND gzip -9nf ${release_dir}/changelog
    COMMAND awk -f ${CMAKE_CURRENT_LIST_DIR}/debian_copyright.awk ${PROJECT_SOURCE_DIR}/LICENSE
      > ${release_dir}/copyright
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE
      ${CMAKE_CURRENT_LIST_DIR}/debian_changelog.awk ${CMAKE_CURRENT_LIST_DIR}/debian_copyright.awk
    VERBATIM)
  add_custom_target(ksspack_release_files ALL
    DEPENDS ${release_dir}/ksspack.1.gz ${release_dir}/changelog.gz ${release_dir}/copyright)

  # Beside the program (installed in CMakeLists.txt): the man page and
  # README for every install; LICENSE and CHANGELOG.md for `cmake
  # --install` and the tar.gz, the copyright file and changelog.gz in
  # their place for the .deb.
  install(FILES ${release_dir}/ksspack.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT notices)
  install(FILES ${release_dir}/copyright ${release_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

  set(CPACK_GENERATOR DEB TGZ)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" system)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${system})
  # The .deb takes its own components (see packaging_generators.cmake),
  # the tar.gz whatever `cmake --install` installs.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_PACKAGE_NAME ${PROJECT_NAME})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KSSPACK_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends from the libraries the program links (libc, libstdc++).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The extended description; cpack puts the summary line in front.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"ksspack turns songs of an MSX music editor (MBM files) and their sample
kits (MBK files) into self-contained KSS files that any KSS player can
play: a KSSX header, a Z80 boot image of ksspack's own, the editor's
replayer driver (MBDRV.BIN, which the user supplies), the kit and the
song.")
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The ksspack developers")
set(CPACK_PACKAGE_CONTACT ${KSSPACK_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert MSX music editor songs (MBM) into KSS files")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_ARCHIVE_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/packaging_generators.cmake)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
