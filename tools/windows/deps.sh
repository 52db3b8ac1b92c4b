#!/usr/bin/env bash
# Cross-builds the libraries of the Windows build once into the folder given as argument (the cache):
# libpng, libjpeg-turbo and GoogleTest from Debian's own source packages, zlib from the mingw package,
# and the Vulkan headers copied from the host. A finished cache is reused as it is.
set -euo pipefail
cache=$(realpath -m "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)
stamp="$cache/prefix/.complete"
[ -f "$stamp" ] && exit 0

prefix="$cache/prefix"
apt_dir="$cache/apt"
src_dir="$cache/src"
mkdir -p "$prefix/include" "$prefix/lib" "$apt_dir/sources.list.d" "$apt_dir/state/lists/partial" \
  "$apt_dir/cache/archives/partial" "$src_dir"

# The source list points at the archive this machine's own apt sources name for bookworm main.
uri=""
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  uri=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
fi
if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
  uri=$(awk '$1 == "deb" && $0 ~ / bookworm / { for(i = 2; i <= NF; i++) if($i ~ /:\/\//) { print $i; exit } }' /etc/apt/sources.list)
fi
if [ -z "$uri" ]; then
  echo "deps.sh: no Debian archive found in the apt sources of this machine" >&2
  exit 1
fi
cat > "$apt_dir/sources.list.d/bookworm-src.sources" <<SRC
Types: deb-src
URIs: $uri
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State=$apt_dir/state" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1)
if [ ! -f "$src_dir/.fetched" ]; then
  apt-get "${apt_opts[@]}" update -qq
  (cd "$src_dir" && apt-get "${apt_opts[@]}" source --download-only -qq libpng1.6 libjpeg-turbo googletest)
  touch "$src_dir/.fetched"
fi

# unpacks the Debian source package whose .dsc name starts with the given name; prints its folder
unpack() {
  local dsc
  dsc=$(ls "$src_dir"/"$1"_*.dsc | head -n 1)
  local dir="$src_dir/$1"
  rm -rf "$dir"
  dpkg-source --no-check -x "$dsc" "$dir" >/dev/null
  echo "$dir"
}

toolchain="$root/tools/windows/toolchain.cmake"
jobs=${VELK_JOBS:-$(nproc)}
build() {
  local name=$1 source=$2
  shift 2
  cmake -S "$source" -B "$cache/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVELK_WINDOWS_DEPS="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF -Wno-dev "$@" >/dev/null
  ninja -C "$cache/build/$name" -j"$jobs" install >/dev/null
}

# boolean stays int, as in the POSIX build, whose callback signatures the engine shares
jpeg_source=$(unpack libjpeg-turbo)
sed -i "s/typedef unsigned char boolean;/typedef int boolean;/" "$jpeg_source/win/jconfig.h.in"
build libjpeg "$jpeg_source" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
  -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DCMAKE_INSTALL_INCLUDEDIR="$prefix/include" -DCMAKE_INSTALL_BINDIR="$prefix/bin"
build libpng "$(unpack libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include
build googletest "$(unpack googletest)" -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF

# Vulkan: headers only, the loader is opened at run time; SPIR-V: headers only
rm -rf "$prefix/include/vulkan" "$prefix/include/vk_video" "$prefix/include/spirv"
cp -r /usr/include/vulkan /usr/include/spirv "$prefix/include/"
if [ -d /usr/include/vk_video ]; then cp -r /usr/include/vk_video "$prefix/include/"; fi
touch "$stamp"
