# SPDX-License-Identifier: MIT
# Release files of ksspack and what `cmake --install` puts where: the man
# page dated by the release, the user part of README, the Windows version
# resource and manifest, Debian's copyright file and changelog.gz, and the
# zip's text files. scripts/package.sh installs these into staging folders
# and packs them (the .deb with dpkg-deb, the tarballs with tar, the zip
# with zip). The version is the one of project() in CMakeLists.txt, and
# nowhere else; the release date is that of its entry in CHANGELOG.md.

include(GNUInstallDirs)
set(KSSPACK_MAINTAINER "The ksspack developers <ksspack@packages.invalid>"
  CACHE STRING "Maintainer field and changelog signature of the Debian package")
set(release_dir ${CMAKE_BINARY_DIR}/release)
file(MAKE_DIRECTORY ${release_dir})

# The release date: "## 1.1.0 - 2026-12-22" in CHANGELOG.md.
set(changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
file(STRINGS ${changelog} release_line REGEX "^## ${PROJECT_VERSION} - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
if(NOT release_line)
  message(FATAL_ERROR "CHANGELOG.md has no entry \"## ${PROJECT_VERSION} - YYYY-MM-DD\" for the version of project()")
endif()
string(REGEX REPLACE ".* - " "" KSSPACK_RELEASE_DATE "${release_line}")

# The man page, "ksspack <version>" and the release date in its header.
configure_file(${PROJECT_SOURCE_DIR}/doc/ksspack.1 ${release_dir}/ksspack.1 @ONLY)

# What a user reads of README: from its marked start to its Development
# section, links turned into their text.
set(user_readme ${CMAKE_CURRENT_LIST_DIR}/user_readme.cmake)
add_custom_command(OUTPUT ${release_dir}/README.md
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/README.md -DOUT=${release_dir}/README.md
    -P ${user_readme}
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${user_readme}
  VERBATIM)

# Installed folders are 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # == Windows: version resource, manifest and the zip's files
  # VERSIONINFO (product and file version, description, licence) and the
  # application manifest, compiled by the toolchain's windres.
  enable_language(RC)
  configure_file(${PROJECT_SOURCE_DIR}/res/ksspack.rc.in ${release_dir}/ksspack.rc @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/res/ksspack.manifest ${release_dir}/ksspack.manifest @ONLY)
  target_sources(ksspack PRIVATE ${release_dir}/ksspack.rc)
  set_property(SOURCE ${release_dir}/ksspack.rc APPEND PROPERTY OBJECT_DEPENDS ${release_dir}/ksspack.manifest)
  # No link time stamp in the PE header: the same sources give the same exe.
  target_link_options(ksspack PRIVATE -Wl,--no-insert-timestamp)

  # The text files with CR LF line ends, the man page rendered as plain
  # text (no bold, underline or escape sequences, no hyphenation).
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
      COMMAND ${CMAKE_COMMAND} -DIN=${release_dir}/README.md -DOUT=${zip_dir}/README.txt -P ${crlf}
      COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/LICENSE -DOUT=${zip_dir}/LICENSE.txt -P ${crlf}
      COMMAND ${CMAKE_COMMAND} -DIN=${changelog} -DOUT=${zip_dir}/CHANGELOG.txt -P ${crlf}
      DEPENDS ${release_dir}/ksspack.1 ${release_dir}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        ${changelog} ${crlf}
      VERBATIM)
    add_custom_target(ksspack_release_text ALL DEPENDS ${zip_dir}/MANUAL.txt)
    # The zip holds one folder, ksspack-<version>-win32, with everything
    # side by side: cmake --install BUILD --component zip --prefix FOLDER.
    install(TARGETS ksspack RUNTIME DESTINATION . COMPONENT zip EXCLUDE_FROM_ALL)
    install(FILES ${zip_dir}/README.txt ${zip_dir}/LICENSE.txt ${zip_dir}/CHANGELOG.txt
      ${zip_dir}/MANUAL.txt
      DESTINATION . COMPONENT zip EXCLUDE_FROM_ALL)
  endif()
  install(TARGETS ksspack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  return()
endif()

# == POSIX: install layout
# The program is PREFIX/lib/ksspack/ksspack and PREFIX/bin/ksspack a
# symbolic link to it: the program's folder (where it looks for the
# driver first) is then lib/ksspack, a small folder of its own where a
# driver serves every user, out of bin/. The .deb and the Linux tarball
# are laid out the same way.
install(TARGETS ksspack RUNTIME DESTINATION lib/ksspack)
file(CREATE_LINK ../lib/ksspack/ksspack ${release_dir}/ksspack-link SYMBOLIC)
install(FILES ${release_dir}/ksspack-link DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ksspack)
# The compiler's version notes (.comment) tell a user nothing.
if(CMAKE_OBJCOPY)
  add_custom_command(TARGET ksspack POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:ksspack>
    VERBATIM)
endif()

# The man page and README gzipped without a time stamp (as Debian wants
# them); Debian's changelog.gz (from the newest entry of CHANGELOG.md,
# which must be for this version) and copyright file (from LICENSE).
add_custom_command(OUTPUT ${release_dir}/ksspack.1.gz
  COMMAND gzip -9n < ${release_dir}/ksspack.1 > ${release_dir}/ksspack.1.gz
  DEPENDS ${release_dir}/ksspack.1
  VERBATIM)
add_custom_command(OUTPUT ${release_dir}/debian/README.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${release_dir}/debian
  COMMAND gzip -9n < ${release_dir}/README.md > ${release_dir}/debian/README.gz
  DEPENDS ${release_dir}/README.md
  VERBATIM)
add_custom_command(OUTPUT ${release_dir}/changelog.gz ${release_dir}/copyright
  COMMAND awk -v version=${PROJECT_VERSION} -v maintainer=${KSSPACK_MAINTAINER}
    -f ${CMAKE_CURRENT_LIST_DIR}/debian_changelog.awk ${changelog}
    > ${release_dir}/changelog
  COMMAND gzip -9nf ${release_dir}/changelog
  COMMAND awk -f ${CMAKE_CURRENT_LIST_DIR}/debian_copyright.awk ${PROJECT_SOURCE_DIR}/LICENSE
    > ${release_dir}/copyright
  DEPENDS ${changelog} ${PROJECT_SOURCE_DIR}/LICENSE
    ${CMAKE_CURRENT_LIST_DIR}/debian_changelog.awk ${CMAKE_CURRENT_LIST_DIR}/debian_copyright.awk
  VERBATIM)
add_custom_target(ksspack_release_files ALL
  DEPENDS ${release_dir}/ksspack.1.gz ${release_dir}/README.md ${release_dir}/debian/README.gz
    ${release_dir}/changelog.gz ${release_dir}/copyright)

# Beside the program: the man page for every install; README (its user
# part), LICENSE and CHANGELOG.md for `cmake --install` and the tarball
# (component "notices"); the .deb takes README.gz, the copyright file and
# changelog.gz in their place (component "debian").
install(FILES ${release_dir}/ksspack.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${release_dir}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${changelog}
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT notices)
install(FILES ${release_dir}/debian/README.gz ${release_dir}/copyright ${release_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ksspack
  COMPONENT debian EXCLUDE_FROM_ALL)
# The .deb's driver place: dpkg owns lib/ksspack, so the package ships
# links there to MBDRV.BIN and MBR143.001 in /usr/local/lib/ksspack, the
# administrator's own folder. A link that leads nowhere is a driver that
# cannot be read, and the search goes on as before.
# Relative (../../local/lib/ksspack for the prefix /usr), so that an
# unpacked copy of the package leads into its own usr/local; a program
# installed in /usr/local has its driver there already and needs none.
set(driver_home /usr/local/lib/ksspack)
file(RELATIVE_PATH driver_link_target ${CMAKE_INSTALL_PREFIX}/lib/ksspack ${driver_home})
if(driver_link_target)
  file(MAKE_DIRECTORY ${release_dir}/debian)
  foreach(driver MBDRV.BIN MBR143.001)
    file(CREATE_LINK ${driver_link_target}/${driver} ${release_dir}/debian/${driver} SYMBOLIC)
    install(FILES ${release_dir}/debian/${driver} DESTINATION lib/ksspack
      COMPONENT debian EXCLUDE_FROM_ALL)
  endforeach()
endif()
# The Linux tarball's top folder: README (its user part) and LICENSE
# beside the prefix layout (cmake --install BUILD --component tarball).
install(FILES ${release_dir}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION . COMPONENT tarball EXCLUDE_FROM_ALL)
