#!/usr/bin/env bash
# peers.sh: times `kohalf print` against the tools people use instead, like
# for like, and prints a table of ratios.
#
# Usage: bench/peers.sh [BUILD_DIR]   (default build/bench: cmake --preset bench &&
#        cmake --build --preset bench)
# Env:   PEERS_SIZE (4800: the images are SIZE x SIZE), PEERS_RUNS (5, the best run kept),
#        PEERS_WORK (a temporary folder)
#
# What makes the comparison fair:
# - Only halftones count. Every peer route's output goes through
#   halftone_check: over each 64 x 64 block, its fraction of black dots
#   against the darkness of the same route without the dither (the gray
#   input, or the route's own separation of that ink) must stay within 0.08.
#   A plain threshold, or a quantizer that picks its own two levels (the
#   -monochrome routes) fails, and is listed below the table, not compared.
# - The same formats on both sides: PGM or PPM in and PBM planes out, and
#   again PNG in and PNG planes out; kohalf writes no proof (--no-proof).
# - The same cores: both sides run under the same taskset, one core or four;
#   on four, a peer runs one process per ink at once.
# - Best of PEERS_RUNS whole-process runs, each side's files written to disk.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/bench}
size=${PEERS_SIZE:-4800}
runs=${PEERS_RUNS:-5}
work=${PEERS_WORK:-$(mktemp -d)}
kohalf=$build/tools/kohalf/kohalf
check=$build/bench/tools/halftone_check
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
need taskset util-linux
[ -x "$im" ] || need convert-im6.q16 imagemagick
for f in "$kohalf" "$check"; do
  [ -x "$f" ] || { echo "missing $f: build the bench preset (tools and benchmarks)" >&2; exit 2; }
done
cores=$(getconf _NPROCESSORS_ONLN)  # not nproc, which reads OMP_NUM_THREADS
[ "$cores" -ge 4 ] || { echo "peers.sh needs 4 cores" >&2; exit 2; }
one=0 four=0-3

# ImageMagick's default policy caps its memory at 256 MiB, which sends a
# 4800 x 4800 CMYK image to a disk cache: a policy of its own with room for
# the image (policies are maximums). Threads as the cores allow, set per run.
mkdir -p "$work/im-policy"
cat > "$work/im-policy/policy.xml" <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="area" value="1GP"/>
</policymap>
POLICY
export MAGICK_CONFIGURE_PATH=$work/im-policy

# What this kohalf offers; a missing option is said under the table.
help=$("$kohalf" print --help 2>&1 || true)
has() { grep -q -- "$1" <<<"$help"; }
notes=()
fmt_pbm=() fmt_png=() noproof=()
if has "--format"; then fmt_pbm=(--format pbm) fmt_png=(--format png); else
  notes+=("this kohalf has no --format: its planes are PNG in the PBM rows too"); fi
if has "--no-proof"; then noproof=(--no-proof); else
  notes+=("this kohalf has no --no-proof: its figures include writing the proof"); fi

# The images: RGB ramps across, rows shifting, noise of 0..7 on every byte.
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

# --- Routes -----------------------------------------------------------------
# Each is `route IN OUTDIR EXT [ref]`: writes its planes into OUTDIR as
# files ending .EXT (pbm or png); with `ref` it writes instead the same
# route without the dither, one PGM per plane of the same name, for the
# check (gray routes have the input as their reference).
declare -A label

label[netpbm_dither8]="netpbm pgmtopbm -dither8"
netpbm_dither8() {
  if [ "$3" = pbm ]; then pgmtopbm -dither8 "$1" > "$2/k.pbm"
  else pngtopnm "$1" | pgmtopbm -dither8 | pnmtopng > "$2/k.png"; fi
}
label[netpbm_fs]="netpbm pgmtopbm -fs"
netpbm_fs() {
  if [ "$3" = pbm ]; then pgmtopbm -fs "$1" > "$2/k.pbm"
  else pngtopnm "$1" | pgmtopbm -fs | pnmtopng > "$2/k.png"; fi
}
label[gm_ordered]="GraphicsMagick -ordered-dither Intensity 8x8"
gm_ordered() { gm convert "$1" -ordered-dither Intensity 8x8 "$2/k.$3"; }
label[im_ordered]="ImageMagick -ordered-dither o8x8"
im_ordered() { "$im" "$1" -ordered-dither o8x8 "$2/k.$3"; }
label[im_fs]="ImageMagick -dither FloydSteinberg -remap (black and white)"
im_fs() { "$im" "$1" -dither FloydSteinberg -remap pattern:gray50 "$2/k.$3"; }
label[im_monochrome]="ImageMagick -monochrome"
im_monochrome() { "$im" "$1" -monochrome "$2/k.$3"; }

inks=(Cyan Magenta Yellow Black)
im_channel() { case $1 in Cyan) echo C ;; Magenta) echo M ;; Yellow) echo Y ;; Black) echo K ;; esac; }

label[gm_inks_ordered]="GraphicsMagick, a process per ink: -channel INK -ordered-dither Intensity 8x8"
gm_inks_ordered() {
  local ink
  local -x MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1  # a process per ink, a core each
  for ink in "${inks[@]}"; do
    if [ "${4:-}" = ref ]; then gm convert "$1" -colorspace CMYK -channel "$ink" "$2/$ink.pgm" &
    else gm convert "$1" -colorspace CMYK -channel "$ink" -ordered-dither Intensity 8x8 "$2/$ink.$3" & fi
  done
  wait
}
label[gm_inks_cmyk_ordered]="GraphicsMagick, a process per ink: -ordered-dither INK 8x8 (the CMYK image to 1 bit)"
gm_inks_cmyk_ordered() {
  local ink
  local -x MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1  # a process per ink, a core each
  for ink in "${inks[@]}"; do
    if [ "${4:-}" = ref ]; then gm convert "$1" -colorspace CMYK -channel "$ink" "$2/$ink.pgm" &
    else gm convert "$1" -colorspace CMYK -ordered-dither "$ink" 8x8 "$2/$ink.$3" & fi
  done
  wait
}
label[im_inks_ordered]="ImageMagick, a process per ink: -channel INK -separate +channel -ordered-dither o8x8"
im_inks_ordered() {
  local ink
  local -x MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1  # a process per ink, a core each
  for ink in "${inks[@]}"; do
    if [ "${4:-}" = ref ]; then "$im" "$1" -colorspace CMYK -channel "$(im_channel "$ink")" -separate "$2/$ink.pgm" &
    else "$im" "$1" -colorspace CMYK -channel "$(im_channel "$ink")" -separate +channel -ordered-dither o8x8 "$2/$ink.$3" & fi
  done
  wait
}
label[im_inks_fs]="ImageMagick, a process per ink: -channel INK -separate +channel -dither FloydSteinberg -remap (black and white)"
im_inks_fs() {
  local ink
  local -x MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1  # a process per ink, a core each
  for ink in "${inks[@]}"; do
    if [ "${4:-}" = ref ]; then "$im" "$1" -colorspace CMYK -channel "$(im_channel "$ink")" -separate "$2/$ink.pgm" &
    else "$im" "$1" -colorspace CMYK -channel "$(im_channel "$ink")" -separate +channel \
      -dither FloydSteinberg -remap pattern:gray50 "$2/$ink.$3" & fi
  done
  wait
}
label[im_inks_fs_one]="ImageMagick, one process: -separate -dither FloydSteinberg -remap (black and white)"
im_inks_fs_one() {
  if [ "${4:-}" = ref ]; then "$im" "$1" -colorspace CMYK -separate +adjoin "$2/ink-%d.pgm"
  else "$im" "$1" -colorspace CMYK -separate -dither FloydSteinberg -remap pattern:gray50 +adjoin "$2/ink-%d.$3"; fi
}
label[im_inks_monochrome]="ImageMagick, one process: -separate -monochrome"
im_inks_monochrome() {
  if [ "${4:-}" = ref ]; then "$im" "$1" -colorspace CMYK -separate +adjoin "$2/ink-%d.pgm"
  else "$im" "$1" -colorspace CMYK -separate -monochrome +adjoin "$2/ink-%d.$3"; fi
}

# Ours: the page's planes, no proof, in the format of the peers' files.
ours() {  # ours IN OUTDIR EXT OPTIONS...
  local in=$1 out=$2 ext=$3
  shift 3
  local fmt=("${fmt_pbm[@]}")
  [ "$ext" = png ] && fmt=("${fmt_png[@]}")
  "$kohalf" print "$in" --raw -q "${noproof[@]}" "${fmt[@]}" "$@" -o "$out"
}
label[ours_gray_screen]="kohalf print --gray --engine screen"
ours_gray_screen() { ours "$1" "$2" "$3" --gray --engine screen; }
label[ours_gray_diffusion]="kohalf print --gray"
ours_gray_diffusion() { ours "$1" "$2" "$3" --gray; }
label[ours_screen]="kohalf print --engine screen --variant 1"
ours_screen() { ours "$1" "$2" "$3" --engine screen --variant 1; }
label[ours_diffusion]="kohalf print (diffusion engine)"
ours_diffusion() { ours "$1" "$2" "$3"; }

# --- The check and the timing ------------------------------------------------
export MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1
threads() { export MAGICK_THREAD_LIMIT=$1 OMP_NUM_THREADS=$1; }

excluded=()
worst=""  # the largest block difference of the last `halftone`
halftone() {  # halftone ROUTE IN EXT GRAY_REFERENCE|-: whether ROUTE's output is a halftone
  local route=$1 in=$2 ext=$3 gray=$4 f name value ok=0
  rm -rf "$work/chk" "$work/ref" && mkdir -p "$work/chk" "$work/ref"
  "$route" "$in" "$work/chk" "$ext" >/dev/null 2>&1 || { worst="failed to run"; return 1; }
  if [ "$gray" = - ]; then "$route" "$in" "$work/ref" "$ext" ref >/dev/null 2>&1 || true; fi
  worst=0
  local planes=0
  for f in "$work/chk"/*.pbm "$work/chk"/*.png; do
    [ -e "$f" ] || continue
    case $f in *proof*) continue ;; esac  # kohalf's proofs, when it cannot leave them out
    name=$(basename "${f%.*}")
    local ref=$gray
    [ "$gray" = - ] && ref=$work/ref/$name.pgm
    value=$("$check" "$ref" "$f" 2>/dev/null) || ok=1
    [ -n "$value" ] || { worst="unreadable"; return 1; }
    worst=$(awk -v a="$value" -v b="$worst" 'BEGIN { print (a > b ? a : b) }')
    planes=$((planes + 1))
  done
  [ "$planes" -gt 0 ] || { worst="no planes written"; return 1; }
  worst=$(printf "%.3f" "$worst")
  return $ok
}

best=""  # best wall time of the last `timeit`, in seconds
timeit() {  # timeit CPUS COMMAND...: best of $runs, the output folder emptied before each run
  best=""
  local cpus=$1 t0 t1 t
  shift
  for _ in $(seq "$runs"); do
    rm -rf "$work/out" && mkdir -p "$work/out"
    t0=$(date +%s.%N)
    # The subshell takes the cores and its children (every process of a
    # route) inherit them.
    ( taskset -pc "$cpus" "$BASHPID" >/dev/null && "$@" ) >/dev/null 2>&1
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
}
rate() { printf "%.1f" "$(echo "$pixels / $1 / 1000000" | bc -l)"; }  # Mpixel/s of a time

declare -a rows
# job JOB CPUS EXT IN GRAY_REFERENCE|- TARGET OURS PEER_ROUTE...: the fastest
# passing peer route against ours.
job() {
  local name=$1 cpus=$2 ext=$3 in=$4 gray=$5 target=$6 our=$7 route peer="" peerRate=0 r
  shift 7
  local n=1
  [ "$cpus" = "$four" ] && n=4
  threads "$n"
  for route in "$@"; do
    if ! halftone "$route" "$in" "$ext" "$gray"; then
      excluded+=("| $name | ${ext^^} | ${label[$route]} | $worst |")
      continue
    fi
    timeit "$cpus" "$route" "$in" "$work/out" "$ext"
    r=$(rate "$best")
    if [ "$(echo "$r > $peerRate" | bc -l)" = 1 ]; then peerRate=$r peer=$route; fi
  done
  threads 1
  local ourCheck="not checked (no continuous reference of our separation)"
  if [ "$gray" != - ]; then
    if halftone "$our" "$in" "$ext" "$gray"; then ourCheck="passes ($worst)"; else ourCheck="FAILS ($worst)"; fi
  fi
  timeit "$cpus" "$our" "$in" "$work/out" "$ext"
  local o
  o=$(rate "$best")
  if [ -z "$peer" ]; then
    rows+=("| $name | $n | ${ext^^} | no peer route passed | | ${label[$our]} | $o | | $target | $ourCheck |")
    return
  fi
  local ratio
  ratio=$(printf "%.2f" "$(echo "$o / $peerRate" | bc -l)")
  rows+=("| $name | $n | ${ext^^} | ${label[$peer]} | $peerRate | ${label[$our]} | $o | ${ratio}x | $target | $ourCheck |")
}

g=$work/gray.pgm
gp=$work/gray.png
c=$work/rgb.ppm
cp=$work/rgb.png
gray_screen_peers=(netpbm_dither8 gm_ordered im_ordered)
gray_fs_peers=(netpbm_fs im_fs im_monochrome)
ink_screen_peers=(gm_inks_ordered gm_inks_cmyk_ordered im_inks_ordered)
ink_fs_peers=(im_inks_fs im_inks_fs_one im_inks_monochrome)

job "gray screening" "$one" pbm "$g" "$g" ">= 1.5x" ours_gray_screen "${gray_screen_peers[@]}"
job "gray screening" "$four" pbm "$g" "$g" ">= 4x" ours_gray_screen "${gray_screen_peers[@]}"
job "gray diffusion" "$one" pbm "$g" "$g" ">= 2x" ours_gray_diffusion "${gray_fs_peers[@]}"
job "4-ink screening" "$four" pbm "$c" - ">= 10x" ours_screen "${ink_screen_peers[@]}"
job "4-ink diffusion" "$four" pbm "$c" - ">= 15x" ours_diffusion "${ink_fs_peers[@]}"
job "gray screening" "$one" png "$gp" "$g" ">= 0.75x (half the PNM target)" ours_gray_screen "${gray_screen_peers[@]}"
job "gray diffusion" "$one" png "$gp" "$g" ">= 1x (half the PNM target)" ours_gray_diffusion "${gray_fs_peers[@]}"
job "4-ink screening" "$four" png "$cp" - ">= 5x (half the PNM target)" ours_screen "${ink_screen_peers[@]}"
job "4-ink diffusion" "$four" png "$cp" - ">= 7.5x (half the PNM target)" ours_diffusion "${ink_fs_peers[@]}"

echo "Images ${size} x ${size} ($(echo "scale=1; $pixels / 1000000" | bc -l) Mpixel), whole processes, best of $runs runs;"
echo "$cores cores here, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'). Mpixel/s of image pixels."
echo
echo "| Job | Cores | In/out | Fastest passing peer route | Peer Mpixel/s | kohalf | Mpixel/s | kohalf / peer | Target | kohalf's halftone check |"
echo "|---|---:|---|---|---:|---|---:|---:|---|---|"
printf '%s\n' "${rows[@]}"
if [ "${#excluded[@]}" -gt 0 ]; then
  echo
  echo "Routes left out: not halftones (largest difference of a 64 x 64 block's dot fraction from its darkness; at most 0.08 passes)"
  echo
  echo "| Job | In/out | Route | Largest block difference |"
  echo "|---|---|---|---:|"
  printf '%s\n' "${excluded[@]}" | sort -u
fi
for n in "${notes[@]}"; do echo "Note: $n."; done
if has "--timings"; then
  echo
  echo "Where kohalf's time goes (--timings), 4-ink screening, PPM in, PBM out, 4 cores:"
  rm -rf "$work/out" && mkdir -p "$work/out"
  taskset -c "$four" "$kohalf" print "$c" --raw -q "${noproof[@]}" "${fmt_pbm[@]}" --engine screen --variant 1 \
    --timings -o "$work/out" 2>&1 >/dev/null | sed 's/^/    /'
fi
