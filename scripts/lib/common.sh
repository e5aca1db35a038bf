# shellcheck shell=bash
# Shell helpers shared by the project's scripts; sourced, not run:
#   source "$root/scripts/lib/common.sh"
#
#   phase NAME                   prints how long the previous phase took (the
#                                first: since the script began), then names
#                                the next
#   vd_missing_packages PKG...   prints those of the Debian packages that are
#                                not installed, one a line
#   vd_apt_install PKG...        installs the packages with apt-get (through
#                                sudo unless root), waiting up to 10 minutes
#                                for another apt to finish; says what it
#                                installs; fails when apt-get fails
#   vd_install_missing PKG...    vd_apt_install for those that are missing
#   vd_build_gtest TOOLCHAIN FOLDER JOBS NAME
#                                builds Debian's GoogleTest sources
#                                (/usr/src/googletest, package googletest) with
#                                a CMake toolchain file and installs them in
#                                FOLDER/install, once; the output goes to
#                                FOLDER.log, shown when the build fails

phase_start=$SECONDS
phase() {
  echo "--- $1 (previous step: $((SECONDS - phase_start)) s)"
  phase_start=$SECONDS
}

vd_missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

vd_apt_install() {
  [ $# -gt 0 ] || return 0
  echo "installing: $*"
  local sudo_=""
  [ "$(id -u)" -ne 0 ] && sudo_="sudo"
  $sudo_ env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq &&
    $sudo_ env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
      --no-install-recommends "$@"
}

vd_install_missing() {
  local missing
  mapfile -t missing < <(vd_missing_packages "$@")
  vd_apt_install "${missing[@]}"
}

vd_build_gtest() {
  local toolchain=$1 folder=$2 jobs=$3 name=$4
  [ -f "$folder/install/lib/cmake/GTest/GTestConfig.cmake" ] && return 0
  { cmake -S /usr/src/googletest -B "$folder/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$folder/install" &&
    cmake --build "$folder/build" -j "$jobs" &&
    cmake --install "$folder/build"; } >"$folder.log" 2>&1 ||
    { cat "$folder.log"; echo "could not build GoogleTest for $name"; return 1; }
}
