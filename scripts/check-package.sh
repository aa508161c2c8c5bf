#!/usr/bin/env bash
# Builds the Debian package from a build tree (default: build) with CPack and
# checks that it holds the program and its desktop files in their places.
#   bash scripts/check-package.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
id=io.github.movarin.Movarin

rm -f "$build"/package/movarin_*.deb
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$build/package" >/dev/null
debs=("$build"/package/movarin_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no package built" >&2; exit 1; }
deb=${debs[0]}

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
status=0
for path in ./usr/bin/movarin \
            ./usr/share/applications/$id.desktop \
            ./usr/share/metainfo/$id.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/$id.svg \
            ./usr/share/icons/hicolor/48x48/apps/$id.png; do
    if ! grep -qxF "$path" <<<"$contents"; then
        echo "missing from $deb: $path" >&2
        status=1
    fi
done
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libqt6widgets6 libavcodec qt6-qpa-plugins; do
    if ! grep -q "$dep" <<<"$depends"; then
        echo "package does not depend on $dep: $depends" >&2
        status=1
    fi
done
[ $status -eq 0 ] && echo "package ok: $deb"
exit $status
