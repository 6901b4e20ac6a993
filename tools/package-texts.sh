# Sourced by tools/test-dos and tools/test-windows: checks of what a sysop
# finds in the DOS and Windows archives. Each says on standard error what is
# wrong and fails, or succeeds silently.
# shellcheck shell=bash

# dos_text FILE WIDTH: a DOS text file: plain ASCII (printable characters
# only, no tabs), each line ended by CR LF, none over WIDTH characters.
dos_text() {
  local file=$1 width=$2 other lines crs crlf long
  [ -s "$file" ] || { echo "$file: missing or empty" >&2; return 1; }
  other=$(LC_ALL=C tr -d '\r\n -~' <"$file" | wc -c)
  [ "$other" = 0 ] || { echo "$file: $other bytes that are not printable ASCII" >&2; return 1; }
  # As many CRs as LFs, each LF after a CR, and an LF last: CR LF line ends
  # only.
  lines=$(tr -cd '\n' <"$file" | wc -c)
  crs=$(tr -cd '\r' <"$file" | wc -c)
  crlf=$(grep -c $'\r$' "$file" || true)
  if [ "$crs" != "$lines" ] || [ "$crlf" != "$lines" ] || [ "$(tail -c 1 "$file" | od -An -tx1)" != " 0a" ]; then
    echo "$file: not every line ends with CR LF ($lines LFs, $crs CRs, $crlf CR LFs)" >&2
    return 1
  fi
  long=$(tr -d '\r' <"$file" | LC_ALL=C awk -v width="$width" \
    'length($0) > width { printf "line %d: %d characters; ", NR, length($0) }')
  [ -z "$long" ] || { echo "$file: lines over $width characters: $long" >&2; return 1; }
}

# file_id_diz FILE VERSION: a BBS file description: at most 10 lines of at
# most 45 characters, DOS text, the first line naming the program and its
# version, and a line naming the licence's file beside it.
file_id_diz() {
  local file=$1 version=$2 lines first
  dos_text "$file" 45 || return 1
  lines=$(wc -l <"$file")
  [ "$lines" -le 10 ] || { echo "$file: $lines lines, over 10" >&2; return 1; }
  first=$(head -n 1 "$file" | tr -d '\r')
  [[ "$first" == "FRESHLIST $version "* ]] ||
    { echo "$file: the first line, \"$first\", does not begin FRESHLIST $version" >&2; return 1; }
  grep -q 'MIT licence.*LICENSE\.TXT' "$file" ||
    { echo "$file: no line names the MIT licence and LICENSE.TXT" >&2; return 1; }
}

# dos_name NAME: an upper-case 8.3 name, of letters, digits, _ and -.
dos_name() {
  [[ "$1" =~ ^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$ ]] ||
    { echo "\"$1\" is not an upper-case 8.3 name" >&2; return 1; }
}

# project_version BUILD: the project's version, as CMake configured BUILD.
project_version() {
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}
