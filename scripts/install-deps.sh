#!/usr/bin/env bash
# Installs the Debian 12 packages Vantelo needs; quick when they are all there.
# Usage: scripts/install-deps.sh [build|test]   (test adds the test and fuzz tools)
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config gettext
          libjpeg62-turbo-dev libpng-dev zlib1g-dev libgif-dev libtiff-dev libopenjp2-7-dev
          libimagequant-dev libdeflate-dev libfreetype-dev libfontconfig-dev libcairo2-dev
          qt6-base-dev fonts-nanum fonts-liberation2)
# Qt's own dialogs in Korean (colour dialog, message box buttons).
packages+=(qt6-translations-l10n)
# WebP, AVIF, HEIF and JPEG XL.
packages+=(libwebp-dev libavif-dev libheif-dev libjxl-dev)
# Lossless JPEG turns.
packages+=(libturbojpeg0-dev)
# Camera RAW files.
packages+=(libraw-dev)
# Colour profiles: embedded ICC profiles shown in sRGB.
packages+=(liblcms2-dev)
if [ "${1:-build}" = test ]; then
    packages+=(googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev xvfb poppler-utils)
    # The newer formats' reference tools and the programs that read back what the converter writes.
    packages+=(webp libavif-bin libheif-examples libjxl-tools libvips-tools imagemagick)
    # Metadata, lossless turns and profile conversions are checked against these tools.
    packages+=(libimage-exiftool-perl libjpeg-turbo-progs liblcms2-utils)
    # The RGB profile the photo tests embed (ghostscript's a98.icc).
    packages+=(libgs-common)
    # LibRaw's own tools, the reference for the RAW decoder.
    packages+=(libraw-bin)
    # PNG results are read back by these (Pillow through python3).
    packages+=(python3-pil)
fi

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
