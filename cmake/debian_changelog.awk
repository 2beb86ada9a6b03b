# SPDX-License-Identifier: MIT
# Writes the newest entry of CHANGELOG.md as a Debian changelog entry
# (the changelog.gz of the .deb): paragraphs and "###" headings become
# "  * " items, "- " list items "    - " sub-items, line breaks kept.
# Fails when that entry is not for the version given. A first section
# "## Unreleased" (changes not yet in a release) is passed over.
#   awk -v version=1.0.0 -v maintainer='Name <address>' \
#     -f debian_changelog.awk CHANGELOG.md > changelog
function weekday(y, m, d) {  # Zeller's congruence, 0 = Saturday
  if (m < 3) { m += 12; y-- }
  return (d + int(13 * (m + 1) / 5) + y % 100 + int((y % 100) / 4) \
          + int(int(y / 100) / 4) + 5 * int(y / 100)) % 7
}
BEGIN {
  split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", month_names, " ")
  split("Sat Sun Mon Tue Wed Thu Fri", day_names, " ")
}
/^## Unreleased$/ && !entered { next }
/^## / {
  if (entered) exit
  # "## 1.0.0 - 2026-12-22"
  if ($2 != version || $4 !~ /^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/) {
    printf "CHANGELOG.md: the newest entry is \"%s\", not for version %s\n", \
      $0, version > "/dev/stderr"
    failed = 1
    exit 1
  }
  split($4, ymd, "-")
  date = sprintf("%s, %d %s %04d 12:00:00 +0000", \
    day_names[weekday(ymd[1] + 0, ymd[2] + 0, ymd[3] + 0) + 1], \
    ymd[3] + 0, month_names[ymd[2] + 0], ymd[1])
  printf "ksspack (%s) unstable; urgency=medium\n\n", version
  entered = 1
  next
}
!entered { next }
/^$/ { state = ""; next }
/^### / { print "  * " substr($0, 5) ":"; state = "heading"; next }
/^- / { print "    - " substr($0, 3); state = "item"; next }
state == "item" { sub(/^ +/, ""); print "      " $0; next }
state == "text" { print "    " $0; next }
{ print "  * " $0; state = "text" }
END {
  if (failed) exit 1
  if (!entered) {
    print "CHANGELOG.md: no entry for version " version > "/dev/stderr"
    exit 1
  }
  printf "\n -- %s  %s\n", maintainer, date
}
