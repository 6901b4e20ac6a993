# Sourced by the other scripts (which set `root`): the Debian packages that
# each stage needs, and their install where missing, as root or through
# sudo; the builds and tests of the presets.
# shellcheck shell=bash disable=SC2154 # root is the caller's

# The packages of each stage, one stage a line: its name, then its packages.
# A stage installs its own line (need_stage); tools/test installs every line
# at once before any stage starts. g++-12-multilib, not the g++-multilib that
# names it: that one conflicts with the ARM64 cross compiler.
package_table() {
  cat <<'TABLE'
demo          cmake make g++
host          cmake make g++ libgtest-dev faketime
tidy          cmake make g++ clang-tidy g++-mingw-w64-x86-64 g++-12-multilib
shellcheck    shellcheck
sanitize      cmake make clang libclang-rt-14-dev libgtest-dev faketime
fuzz          cmake make clang libclang-rt-14-dev libgtest-dev
bench         cmake make g++ hyperfine mawk grep coreutils time
bench-dos     cmake make g++ g++-12-multilib dosbox
count         cmake make g++ valgrind mawk
arm64         cmake make g++ libgtest-dev g++-aarch64-linux-gnu qemu-user file
m32           cmake make g++ g++-12-multilib libgtest-dev file
no-avx        cmake make g++ libgtest-dev qemu-user
windows       cmake make g++ libgtest-dev faketime g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64 dpkg-dev file man-db groff-base unzip lintian
dos           cmake make g++ g++-12-multilib libgtest-dev dosbox faketime mtools dosfstools genisoimage python3 nasm
freedos       cmake make g++ g++-12-multilib qemu-system-x86 nasm mtools dosfstools python3
reproducible  cmake make g++ git dpkg-dev file g++-mingw-w64-x86-64 g++-12-multilib
TABLE
}

# stage_packages STAGE...: the packages of those stages, one a line, each once
# (every stage of the table with none named).
stage_packages() {
  package_table | awk -v names="$*" '
    BEGIN { n = split(names, list, " "); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
    n == 0 || ($1 in wanted) { seen[$1] = 1; for (i = 2; i <= NF; i++) if (!(($i) in done)) { done[$i] = 1; print $i } }
    END { for (name in wanted) if (!(name in seen)) { print "no stage " name " in the table of tools/packages.sh" > "/dev/stderr"; exit 1 } }'
}

# need_stage STAGE...: installs the packages of those stages that are missing.
need_stage() {
  local packages
  packages=$(stage_packages "$@") || exit 1
  # shellcheck disable=SC2086 # one package a word
  need_packages $packages
}

# need_packages PACKAGE...: installs those that are missing. Two installs at
# once (two suites on one machine) take turns, by a lock of their own, and
# wait for apt's locks that any other apt holds (apt_install). tools/test
# installs the whole table before its stages start, some of which run side by
# side: from then on a stage that finds a package missing stops rather than
# call apt-get beside the others.
need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "${FRESHLIST_PACKAGES_INSTALLED:-}" = 1 ]; then
    echo "Missing, though tools/test installed the table of tools/packages.sh: ${missing[*]}." \
      "Add them to the stage's line there." >&2
    exit 1
  fi
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "Please install these Debian packages as root, then run this again: ${missing[*]}" >&2
      exit 1
    fi
  fi
  echo "Installing ${missing[*]} ..." >&2
  # The lock waits for the other install, which may take minutes.
  if ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive flock -w 1800 /var/lock/freshlist-apt.lock \
       bash -c "$(declare -f apt_install); apt_install \"\$@\"" apt "${missing[@]}" >&2; then
    echo "Could not install: ${missing[*]}. Install them by hand, then run this again." >&2
    exit 1
  fi
}

# apt_install PACKAGE...: apt-get update and install, as root, each waiting
# for apt's locks that another apt holds: apt-get install waits by itself
# (DPkg::Lock::Timeout), apt-get update does not, and is tried again.
apt_install() {
  local lock_wait=(-o DPkg::Lock::Timeout=1800) out tries=0
  until out=$(apt-get "${lock_wait[@]}" update -qq 2>&1); do
    if [[ "$out" != *"Could not get lock"* ]] || [ $((tries += 1)) -gt 360 ]; then
      printf '%s\n' "$out"
      return 1
    fi
    sleep 5
  done
  [ -z "$out" ] || printf '%s\n' "$out"
  apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "$@"
}

# in_one_line TEXT...: the words of TEXT, one space between each, on one line.
in_one_line() { printf '%s\n' "$*" | tr -s ' \n' '  ' | sed 's/ $//'; }

jobs_count() { nproc 2>/dev/null || echo 2; }

# Tests run at once by ctest: more than the cores, since many end-to-end tests
# spend most of their time asleep in the program's two-second pause after a
# failure.
test_jobs() { echo $(($(jobs_count) * 3)); }

# The build folders are CMake's presets (CMakePresets.json): build/PRESET.
# tools/test runs some stages side by side, and two of them may build or
# configure one folder: each holds the folder's lock (build/PRESET.lock)
# while it does. The compilers run at a lower priority than the tests, which
# beside them keep the processor they need (their time limits, DOSBox's
# clock, the fuzzer's seconds); alone, a build runs as fast as before.
# with_build_lock PRESET COMMAND...: runs COMMAND holding PRESET's lock.
with_build_lock() {
  local preset=$1
  shift
  mkdir -p "$root/build"
  (
    flock 9
    "$@"
  ) 9>"$root/build/$preset.lock"
}
configure_unlocked() {
  local preset=$1
  shift
  (cd "$root" && cmake --preset "$preset" "$@" >/dev/null)
}
# configure_preset PRESET [OPTIONS...]: configures it, quietly.
configure_preset() { with_build_lock "$1" configure_unlocked "$@"; }
# build_preset PRESET [--target TARGET...]: configures and builds it; with
# targets, only those.
build_unlocked() {
  local preset=$1
  shift
  configure_unlocked "$preset"
  (cd "$root" && nice -n 10 cmake --build --preset "$preset" -j "$(jobs_count)" "$@")
}
build_preset() { with_build_lock "$1" build_unlocked "$@"; }
# test_preset PRESET [CTEST OPTIONS...]: runs its tests.
test_preset() {
  local preset=$1
  shift
  (cd "$root" && ctest --preset "$preset" "$@")
}
# untimed_test_preset PRESET [CTEST OPTIONS...]: the same at the builds'
# priority, for tests with no time of their own to keep (the unit tests under
# an emulator), beside which timed tests keep the processor.
untimed_test_preset() {
  local preset=$1
  shift
  (cd "$root" && nice -n 10 ctest --preset "$preset" "$@")
}
