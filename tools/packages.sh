# Sourced by the other scripts (which set `root`): installs Debian packages
# that are missing, as root or through sudo, or stops and names them; builds
# and tests the presets.
need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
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
  if ! { "${sudo[@]}" apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >&2; then
    echo "Could not install: ${missing[*]}. Install them by hand, then run this again." >&2
    exit 1
  fi
}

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
