# Reads a program's --help on its way to help2man, which takes the usage block at the
# top (up to its first empty line) for the manual page's SYNOPSIS only when every way
# to call the program is one line, the first after "Usage:" and the others after
# "or:". The programs wrap their usage to fit a terminal instead: here a line that
# starts with blanks and the program's name is another way to call it, and any other
# indented line goes on the line before it. Everything after the block passes as it is.
BEGIN { usage = 0 }
NR == 1 && tolower($1) == "usage:" {
  usage = 1
  name = $2
  line = $0
  sub(/^[Uu][Ss][Aa][Gg][Ee]:/, "Usage:", line)
  next
}
usage && /^[ \t]*$/ { print line; print; usage = 0; next }
usage {
  text = $0
  sub(/^[ \t]+/, "", text)
  if (text == name || index(text, name " ") == 1) {
    print line
    line = "  or: " text
  } else {
    line = line " " text
  }
  next
}
{ print }
END { if (usage) print line }
