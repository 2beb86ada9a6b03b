# SPDX-License-Identifier: MIT
# Read by cpack once per generator (CPACK_PROJECT_CONFIG_FILE): the
# install components that go into the .deb. "Unspecified" holds the
# program, the man page and README; Debian wants its copyright file and
# changelog.gz in the place of LICENSE and CHANGELOG.md.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL Unspecified debian)
endif()
