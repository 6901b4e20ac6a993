# The day's uploads of a transfer log, written the way freshlist writes them,
# for comparing with it: mawk -v day=MM-DD-YYYY -v out=LIST -f uploads.awk LOG
# It follows the same rules for CR LF and CR ended logs without Ctrl-Z (the logs of
# bench/run): a line keeps its first 255 characters, the date follows the
# second comma, and the name text starts 18 characters past that comma.
BEGIN { RS = "\r\n?"; ORS = "\r\n" }
substr($0, 2, 1) == "U" {
  line = substr($0, 1, 255)
  first = index(line, ",")
  if (first == 0) next
  second = index(substr(line, first + 1), ",")
  if (second == 0) next
  comma = first + second
  if (substr(line, comma + 1, 10) != day || length(line) < comma + 18) next
  name = substr(line, comma + 18)
  end = index(name, ",")
  print (end ? substr(name, 1, end) : name) > out
}
