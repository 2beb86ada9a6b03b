# SPDX-License-Identifier: MIT
# Writes what a user reads of README.md (the packages' README): the text
# before its "## Development" section, with each Markdown link replaced by
# its text (the anchors and repository files it names are not beside the
# packaged copy); a web address stays, in angle brackets after the text.
#   cmake -DIN=README.md -DOUT=README.md -P user_readme.cmake
file(READ "${IN}" text)
string(FIND "${text}" "\n## Development\n" development)
if(development LESS 0)
  message(FATAL_ERROR "${IN}: no \"## Development\" section")
endif()
math(EXPR length "${development} + 1")
string(SUBSTRING "${text}" 0 ${length} text)
string(REGEX REPLACE "\\[([^]]*)\\]\\((https?://[^)]*)\\)" "\\1 <\\2>" text "${text}")
string(REGEX REPLACE "\\[([^]]*)\\]\\([^)]*\\)" "\\1" text "${text}")
file(WRITE "${OUT}" "${text}")
