# SPDX-License-Identifier: MIT
# Writes what a user reads of README.md (the packages' README): its title
# line, then the text from the marker line "<!-- user part -->" (which
# follows the set-up commands of a source tree) to its "## Development"
# section, with each Markdown link replaced by its text (the anchors and
# repository files it names are not beside the packaged copy); a web
# address stays, in angle brackets after the text.
#   cmake -DIN=README.md -DOUT=README.md -P user_readme.cmake
file(READ "${IN}" text)
set(marker "\n<!-- user part -->\n")
string(FIND "${text}" "${marker}" start)
string(FIND "${text}" "\n## Development\n" development)
string(FIND "${text}" "\n" title_end)
if(start LESS 0 OR development LESS start)
  message(FATAL_ERROR "${IN}: no \"<!-- user part -->\" line before a \"## Development\" section")
endif()
string(SUBSTRING "${text}" 0 ${title_end} title)
string(LENGTH "${marker}" marker_length)
math(EXPR start "${start} + ${marker_length}")
math(EXPR length "${development} + 1 - ${start}")
string(SUBSTRING "${text}" ${start} ${length} text)
# A picture (the page's, say) is a file of the source tree: left out.
string(REGEX REPLACE "!\\[[^]]*\\]\\([^)]*\\)\n\n?" "" text "${text}")
string(REGEX REPLACE "\\[([^]]*)\\]\\((https?://[^)]*)\\)" "\\1 <\\2>" text "${text}")
string(REGEX REPLACE "\\[([^]]*)\\]\\([^)]*\\)" "\\1" text "${text}")
file(WRITE "${OUT}" "${title}\n\n${text}")
