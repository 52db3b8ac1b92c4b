# Installs the Debian packages named in its arguments that are not installed yet (sourced by run.sh and test.sh).
velk_install() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq || return 1
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

VELK_BUILD_PACKAGES=(cmake ninja-build g++ make pkg-config zlib1g-dev libpng-dev libjpeg62-turbo-dev
  spirv-headers libvulkan-dev libvulkan1 mesa-vulkan-drivers)
VELK_TEST_PACKAGES=(googletest libgtest-dev libgmock-dev vulkan-validationlayers spirv-tools glslang-tools
  spirv-cross libglm-dev python3 python3-numpy python3-pil python3-scipy python3-mpmath cpp libtiff-tools openexr netpbm
  imagemagick libjpeg-turbo-progs lz4 pngcheck coreutils xvfb xauth libx11-dev clang-14 libclang-rt-14-dev llvm-14
  util-linux e2fsprogs)
# the Windows cross-build and its test runs under wine (tools/windows/)
VELK_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 xvfb xauth dpkg-dev
  debian-archive-keyring)
