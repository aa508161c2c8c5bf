#!/usr/bin/env bash
# Installs the Debian 12 packages Movarin needs to build, run and test.
# Runs apt-get only when a package is missing; uses sudo when not root.
set -euo pipefail

packages=(cmake g++ make pkg-config qt6-base-dev qt6-image-formats-plugins libgl-dev
          libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
          libbenchmark-dev libopencv-core-dev libopencv-imgproc-dev libopencv-video-dev
          libopencv-calib3d-dev ffmpeg desktop-file-utils appstream dpkg-dev file clang-tidy)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
