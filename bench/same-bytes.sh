#!/usr/bin/env bash
# same-bytes.sh CONVERTER OUT: a fixed set of conversions (every output format,
# the codec options and every operation) over six fixtures; prints "md5  name"
# for every result and log. Run it for two converters and diff the lists to
# show that a change leaves the results byte for byte as they were.
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1"); out=$2
fx=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/fixtures" && pwd)
rm -rf "$out"; mkdir -p "$out"
export HOME="$out.home"; mkdir -p "$HOME"
srcs=("$fx/photo/camera.jpg" "$fx/modern/source_rgba.png" "$fx/gif/imagemagick_anim3.gif" "$fx/bmp/v5_alpha_32.bmp" "$fx/photo/cmyk.jpg" "$fx/modern/source_deep.png")
n=0
run() { n=$((n+1)); local d="$out/$n"; mkdir -p "$d"; echo "$*" > "$d/args"; "$bin" -q -j1 -o "$d" "$@" "${srcs[@]}" > "$d/log" 2>&1; echo "exit $?" >> "$d/log"; }
for f in jpg png gif bmp tga mng jng dds j2k tif psd webp avif jxl; do run -f $f; done
run -f png --keep-32bit
run -f jpg --keep-metadata --jpeg-quality 55
run -f tif --tiff-compression deflate --keep-metadata
run -f gif --gif-dither stucki --gif-reduction quantize
run -f webp --webp-lossless; run -f jxl --jxl-lossless; run -f avif --avif-quality 30; run -f j2k --j2k-lossless
run -f png --png-level 9
run -f png --resize 37%; run -f png --resize 300x200 --blank 102030 --resampler lanczos
run --resize 50% --resampler cubic
run --turn-left; run --turn-right; run --flip-h; run --flip-v; run -f jpg --turn-left --lossless
run -f png --rotate 33.3 --work-resampler spline; run -f png --rotate -90
run -f png --colour 100,20,300; run -f png --gamma 1.5; run -f png --greyscale
run -f png --blend "$fx/modern/source_rgba.png" --mode multiply --alpha 200
run -f png --text Hello --font-height 30 --bold --anchor centre --shadow
run -f png --filter Sharpen; run -f png --kernel 0,-1,0,-1,5,-1,0,-1,0 --bias 10
run -f png --round-corners 20 --border 3 --corners tl,br
run -f jpg --auto-orient
cd "$out" && find . -type f ! -name args | sort | while read -r f; do
  case $f in */log) sed 's#'"$out"'#OUT#g' "$f" | md5sum | sed "s#-#$f#";; *) md5sum "$f";; esac; done
