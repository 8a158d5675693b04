#!/bin/bash
# Installs the build into a scratch prefix and builds a small application
# against it, once through pkg-config and once through find_package; checks
# the unit file with systemd-analyze where it is installed.
#   install_test.sh BUILD_DIR APP_SOURCE_DIR
set -euo pipefail
build=$1
app=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zvinstall.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" > "$scratch/install.log"

for f in bin/zorvik include/zorvik32/capi/zv_api.h include/zorvik32/platform/export.h \
         lib/systemd/system/zorvik.service etc/zorvik/zorvik.conf; do
  [ -e "$prefix/$f" ] || { echo "missing $f"; exit 1; }
done
pc=$(find "$prefix" -name zorvik32.pc)
lib=$(find "$prefix" -name libZORVIK32.so)
[ -n "$pc" ] && [ -n "$lib" ] || { echo "missing the pkg-config file or the library"; exit 1; }
libdir=$(dirname "$lib")
[ -e "$libdir/cmake/Zorvik32/Zorvik32Config.cmake" ] || { echo "missing the CMake package"; exit 1; }
grep -q "ExecStart=$prefix/bin/zorvik --config $prefix/etc/zorvik/zorvik.conf" \
  "$prefix/lib/systemd/system/zorvik.service" || { echo "the unit names other folders"; exit 1; }

# 1. pkg-config
export PKG_CONFIG_PATH=$(dirname "$pc")
libs=$(echo $(pkg-config --libs zorvik32))
[ "$libs" = "-L$libdir -lZORVIK32" ] || { pkg-config --libs zorvik32; exit 1; }
g++ -std=c++20 -o "$scratch/app-pc" "$app/app.cc" $(pkg-config --cflags --libs zorvik32)
LD_LIBRARY_PATH=$libdir "$scratch/app-pc"

# 2. find_package
cmake -S "$app" -B "$scratch/app-build" -DCMAKE_PREFIX_PATH="$prefix" > "$scratch/app.log"
cmake --build "$scratch/app-build" >> "$scratch/app.log"
"$scratch/app-build/app"

# 3. the unit, where systemd's checker is installed
if command -v systemd-analyze > /dev/null; then
  systemd-analyze verify "$prefix/lib/systemd/system/zorvik.service"
else
  echo "systemd-analyze is not installed: the unit is not verified"
fi
echo "install ok"
