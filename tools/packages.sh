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
# configure_preset PRESET [OPTIONS...]: configures it, quietly.
configure_preset() {
  local preset=$1
  shift
  (cd "$root" && cmake --preset "$preset" "$@" >/dev/null)
}
# build_preset PRESET [--target TARGET...]: configures and builds it; with
# targets, only those.
build_preset() {
  local preset=$1
  shift
  configure_preset "$preset"
  (cd "$root" && cmake --build --preset "$preset" -j "$(jobs_count)" "$@")
}
# test_preset PRESET [CTEST OPTIONS...]: runs its tests.
test_preset() {
  local preset=$1
  shift
  (cd "$root" && ctest --preset "$preset" "$@")
}
