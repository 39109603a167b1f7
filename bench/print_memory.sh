#!/usr/bin/env bash
# print_memory.sh: peak resident memory and wall time of whole `kohalf print`
# runs, and the share of the band calls in them: an A4 page at 1440x720, a
# 24x36 inch poster at 720x720, eight A4 pages at -j 1, 4 and 8, and the A4
# page on four cores. Figures are the best of RUNS runs; ratios come from the
# same run of this script. With KOHALF_BEFORE=path/to/another/kohalf each job
# is run by both programs, one after the other, and their ratio shown.
# A benchmark: not run by CI, and no test reads its times.
#
# Usage: bench/print_memory.sh [BUILD_DIR]   (default build/release)
# Env:   PRINT_WORK (temp dir, kept), RUNS (3), KOHALF_BEFORE
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
work=${PRINT_WORK:-$(mktemp -d)}
runs=${RUNS:-3}
kohalf=$build/tools/kohalf/kohalf
before=${KOHALF_BEFORE:-}
[ -x "$kohalf" ] || { echo "no $kohalf (cmake --preset release && cmake --build build/release)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed for the peak memory" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed to make the input images" >&2; exit 1; }
cores=$(nproc)

# Photograph-like RGB inputs: ramps, a ripple and fine texture (which keeps
# the PNG from compressing to nothing).
python3 - "$work" <<'PY'
import math, os, struct, sys, zlib
def make(path, w, h):
    if os.path.exists(path): return
    ripple = [int(40 * math.sin(x / 37.0)) for x in range(w)]
    red = bytes((x * 255 // w + ripple[x]) & 255 for x in range(w))
    rows = []
    for y in range(h):
        row = bytearray(3 * w)
        row[0::3] = red
        row[1::3] = bytes([y * 255 // max(1, h - 1)]) * w
        row[2::3] = bytes(((x + y) * 3 + ((x * 7 + y * 13) & 31)) & 255 for x in range(w))
        rows.append(b'\0' + bytes(row))
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(b''.join(rows), 6)) + chunk(b'IEND', b''))
make(os.path.join(sys.argv[1], 'a4.png'), 2480, 3508)      # A4 at 300 ppi
make(os.path.join(sys.argv[1], 'poster.png'), 2400, 3600)  # 24x36 in at 100 ppi
PY
for i in 1 2 3 4 5 6 7 8; do cp -f "$work/a4.png" "$work/page$i.png"; done
pages="page1.png page2.png page3.png page4.png page5.png page6.png page7.png page8.png"

# best WALL RSS RATIO of `program ARGS` on CPUS ("all" or a taskset list),
# RUNS times: the least wall time, the least peak RSS (MiB) and the
# whole-job / band-calls ratio of --timings ("-" for a program without it).
measure() {
  local cpus=$1 program=$2; shift 2
  local best_wall="" best_rss="" ratio=""
  local timings="" pin=()
  [ "$cpus" != all ] && pin=(taskset -c "$cpus")
  "$program" print --help | grep -q -- '--timings' && timings=--timings
  for _ in $(seq "$runs"); do
    rm -rf "$work/out"
    /usr/bin/time -f 'time %e %M' -o "$work/time.txt" "${pin[@]}" "$program" print -q $timings -o "$work/out" "$@" 2>"$work/err.txt" ||
      { cat "$work/err.txt" >&2; return 1; }
    read -r _ wall rss <"$work/time.txt"
    rss=$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')
    if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
      best_wall=$wall
      ratio=$(sed -n 's/.*whole job [0-9.]* s, \([0-9.]*\) times the band calls.*/\1/p' "$work/err.txt")
      [ -n "$timings" ] && grep -E 'timings:|whole job' "$work/err.txt" | sed 's/^kohalf: /    /' >"$work/split.txt"
    fi
    if [ -z "$best_rss" ] || awk -v a="$rss" -v b="$best_rss" 'BEGIN { exit !(a < b) }'; then best_rss=$rss; fi
  done
  echo "$best_wall $best_rss ${ratio:--}"
}

echo "kohalf print on $(uname -m), $cores cores, best of $runs runs; work folder $work"
printf '\n| job | wall s | peak RSS MiB | whole job / band calls |%s\n' "${before:+ before wall s | before RSS MiB | speed-up | memory ratio |}"
printf '|---|---:|---:|---:|%s\n' "${before:+---:|---:|---:|---:|}"
declare -A wall rss
row() {
  local name=$1 cpus=$2; shift 2
  cd "$work"
  rm -f "$work/split.txt"
  read -r w r q < <(measure "$cpus" "$kohalf" "$@")
  wall[$name]=$w; rss[$name]=$r
  local extra=""
  if [ -n "$before" ]; then
    cp -f "$work/split.txt" "$work/split.keep" 2>/dev/null || true
    read -r bw br _ < <(measure "$cpus" "$before" "$@")
    cp -f "$work/split.keep" "$work/split.txt" 2>/dev/null || true
    extra=$(awk -v w="$w" -v r="$r" -v bw="$bw" -v br="$br" 'BEGIN { printf " %s | %s | %.2fx | %.2fx |", bw, br, bw / w, br / r }')
  fi
  printf '| %s | %s | %s | %s |%s\n' "$name" "$w" "$r" "$q" "$extra"
  { printf '  %s:\n' "$name"; cat "$work/split.txt" 2>/dev/null || true; } >>"$work/splits.txt"
  cd - >/dev/null
}
rm -f "$work/splits.txt"
row "A4 1440x720" all a4.png --resolution 1440x720
row "A4 1440x720, 4 cores" 0-3 a4.png --resolution 1440x720
row "A4 1440x720, 4 cores, screen" 0-3 a4.png --resolution 1440x720 --engine screen
row "poster 24x36 in 720x720" all poster.png --paper 610x914 --margin 0
row "8 pages -j 1" all $pages --resolution 1440x720 -j 1
row "8 pages -j 4" all $pages --resolution 1440x720 -j 4
[ "$cores" -ge 8 ] && row "8 pages -j 8" all $pages --resolution 1440x720 -j 8

echo
awk -v a="${rss[8 pages -j 4]}" -v b="${rss[A4 1440x720]}" 'BEGIN { printf "8 pages at -j 4 take %.2f times the memory of one page (target at most 4)\n", a / b }'
if [ -n "${wall[8 pages -j 8]:-}" ]; then
  awk -v a="${wall[8 pages -j 1]}" -v b="${wall[8 pages -j 8]}" 'BEGIN { printf "8 pages: -j 8 is %.2f times as fast as -j 1 (target at least 6)\n", a / b }'
fi
echo "targets: A4 1440x720 at most 80 MiB, the poster at most 120 MiB, whole job / band calls at most 1.15 on 4 cores"
echo
echo "--timings of the best runs, in the order of the table:"
cat "$work/splits.txt" 2>/dev/null || true
