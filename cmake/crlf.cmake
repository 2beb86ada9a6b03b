# SPDX-License-Identifier: MIT
# Copies a text file with CR LF line ends, for the Windows zip; with GROFF
# set, IN is a man page and is rendered as plain text first (no bold,
# underline or escape sequences, and no word broken by hyphenation).
#   cmake [-DGROFF=groff] -DIN=file -DOUT=file.txt -P crlf.cmake
if(GROFF)
  execute_process(COMMAND ${GROFF} -man -Tascii -rHY=0 -P-cbou ${IN}
    OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "groff failed on ${IN}: ${status}")
  endif()
else()
  file(READ "${IN}" text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
