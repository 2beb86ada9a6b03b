# SPDX-License-Identifier: MIT
# Writes Debian's machine-readable copyright file (copyright-format 1.0)
# from LICENSE: the copyright line goes to the Copyright field, the
# licence text below it to the Expat licence paragraph (Debian's name for
# this MIT licence), one space in front of each line and " ." for a blank.
#   awk -f debian_copyright.awk LICENSE > copyright
BEGIN {
  print "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  print "Upstream-Name: ksspack"
  print ""
}
/^Copyright \(c\) / && !holder {
  holder = substr($0, length("Copyright (c) ") + 1)
  print "Files: *"
  print "Copyright: " holder
  print "License: Expat"
  skipping = 1
  next
}
!holder { next }
skipping && /^$/ { next }
{ skipping = 0 }
/^$/ { print " ."; next }
{ print " " $0 }
