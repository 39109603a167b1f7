#!/usr/bin/env bash
# peers.sh: times our halftoning against the tools people use instead, on one
# generated 4800 x 4800 image (smooth ramps with a little noise), and prints a
# table of output Mpixel/s and ratios.
#
# Usage: bench/peers.sh [BUILD_DIR]   (default build/rel; configured with
#        -DKOHALF_BUILD_BENCH=ON -DKOHALF_BUILD_TOOLS=ON, Release)
# Env:   PEERS_SIZE (4800), PEERS_RUNS (3, best run kept), PEERS_WORK (temp dir)
#
# Our side is measured twice: the kernel alone (Google Benchmark, 4800-pixel
# rows over 64 rows, single thread) and the whole job, `kohalf print --raw`
# (one image pixel per dot: PNG decode, color table, halftoning, four plane
# PNGs and a proof written). The peers are timed as whole commands writing to
# /dev/null, single process, so their figures include their own decode.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/rel}
size=${PEERS_SIZE:-4800}
runs=${PEERS_RUNS:-3}
work=${PEERS_WORK:-$(mktemp -d)}
kohalf=$build/tools/kohalf/kohalf
bench=$build/bench/halftone/hybrid/hybrid_kernels_bench
# ImageMagick by its own name: `convert` on PATH may be something else.
im=/usr/bin/convert-im6.q16

need() {  # need COMMAND PACKAGE
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "installing $2 for $1" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$2" >/dev/null
}
need pgmtopbm netpbm
need bc bc
need python3 python3
need gm graphicsmagick
[ -x "$im" ] || need convert-im6.q16 imagemagick
# One thread for everyone; ImageMagick's default policy caps its memory at
# 256 MiB, which sends a 4800 x 4800 CMYK image to a disk cache, so it gets
# a policy of its own with room for the image (policies are maximums).
export OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1
mkdir -p "$work/im-policy"
cat > "$work/im-policy/policy.xml" <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="area" value="1GP"/>
</policymap>
POLICY
export MAGICK_CONFIGURE_PATH=$work/im-policy
for f in "$kohalf" "$bench"; do
  [ -x "$f" ] || { echo "missing $f: build with -DKOHALF_BUILD_BENCH=ON -DKOHALF_BUILD_TOOLS=ON" >&2; exit 2; }
done

# The image: RGB ramps across, rows shifting, noise of 0..7 on every byte.
if [ ! -s "$work/rgb.ppm" ]; then
  python3 - "$work/rgb.ppm" "$size" <<'EOF'
import random, sys
path, n = sys.argv[1], int(sys.argv[2])
random.seed(8)
noise = bytes(random.randrange(8) for _ in range(1 << 16))
ramp = bytes((i * 255) // (n * 3) for i in range(n * 3))
with open(path, 'wb') as f:
    f.write(b'P6\n%d %d\n255\n' % (n, n))
    for y in range(n):
        off = (y * 131) & 0x7FFF
        f.write(bytes((r + y // 8 + z) & 255 for r, z in zip(ramp, noise[off:off + n * 3])))
EOF
  ppmtopgm "$work/rgb.ppm" > "$work/gray.pgm"
  pnmtopng "$work/rgb.ppm" > "$work/rgb.png"
  pnmtopng "$work/gray.pgm" > "$work/gray.png"
fi
pixels=$((size * size))

best=""  # best wall time of the last `timeit`, in seconds
timeit() {  # timeit COMMAND...: best of $runs
  best=""
  for _ in $(seq "$runs"); do
    local t0 t1 t
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
}
rate() { printf "%.1f" "$(echo "$pixels / $1 / 1000000" | bc -l)"; }  # Mpixel/s of a time

gm_four_inks() {
  for ink in Cyan Magenta Yellow Black; do
    gm convert "$work/rgb.ppm" -colorspace CMYK -ordered-dither "$ink" 8x8 pbm:- >/dev/null
  done
}
im_four_inks_fs() {
  "$im" "$work/rgb.ppm" -colorspace CMYK -separate -dither FloydSteinberg -monochrome pbm:- >/dev/null
}
ours() { "$kohalf" print "$@" --raw -q -o "$work/out"; }

# Kernel figures of the same run, in Mpixel/s.
kernel_rates=$("$bench" --benchmark_min_time=0.3 \
  --benchmark_filter='memcpy_1|single_screening|single_diffusion_standard|color_screening$|color_table_standard$' 2>/dev/null |
  awk '/items_per_second/ { v = $NF; sub(/items_per_second=/, "", v); u = substr(v, length(v) - 2, 1);
       x = substr(v, 1, length(v) - 3) + 0; if (u == "G") x *= 1000; if (u == "k") x /= 1000;
       split($1, n, "/"); printf "%s %.1f\n", n[2], x }')
kr() { echo "$kernel_rates" | awk -v k="$1" '$1 == k { print $2 }'; }

declare -a rows
row() {  # row JOB PEER PEER_RATE OURS_LABEL OURS_RATE KERNEL_RATE
  rows+=("$(printf '| %s | %s | %s | %s | %s | %s | %s | %s |' "$1" "$2" "$3" "$4" "$5" \
    "$(printf "%.2f" "$(echo "$5 / $3" | bc -l)")x" "$6" "$(printf "%.1f" "$(echo "$6 / $3" | bc -l)")x")")
}

timeit pgmtopbm -dither8 "$work/gray.pgm"; p1=$(rate "$best")
timeit ours "$work/gray.png" --gray --engine screen; o1=$(rate "$best")
row "gray ordered dither to 1 bit" "netpbm pgmtopbm -dither8" "$p1" "print --gray --engine screen" "$o1" "$(kr single_screening)"

timeit pgmtopbm -fs "$work/gray.pgm"; p2=$(rate "$best")
timeit ours "$work/gray.png" --gray; o2=$(rate "$best")
row "gray error diffusion" "netpbm pgmtopbm -fs" "$p2" "print --gray" "$o2" "$(kr single_diffusion_standard)"

timeit gm_four_inks; p3=$(rate "$best")
timeit ours "$work/rgb.png" --engine screen --variant 1; o3=$(rate "$best")
row "RGB to four screened ink planes" "GraphicsMagick, one process per ink" "$p3" "print --engine screen --variant 1" "$o3" "$(kr color_screening)"

timeit im_four_inks_fs; p4=$(rate "$best")
timeit ours "$work/rgb.png"; o4=$(rate "$best")
row "four inks by error diffusion" "ImageMagick -separate -dither FloydSteinberg" "$p4" "print (diffusion engine)" "$o4" "$(kr color_table_standard)"

echo "Image ${size} x ${size} ($(echo "scale=1; $pixels / 1000000" | bc -l) Mpixel), best of $runs runs, single thread;"
echo "memcpy of a 1-byte source in the kernel run: $(kr memcpy_1_byte_source) Mpixel/s."
echo
echo "| Job | Peer | Peer Mpixel/s | Our whole job: kohalf | Mpixel/s | Job / peer | Our kernel Mpixel/s | Kernel / peer |"
echo "|---|---|---:|---|---:|---:|---:|---:|"
printf '%s\n' "${rows[@]}"
