#!/usr/bin/env bash
# quality.sh: smoothness of our jobs against the halftoning routes people use
# instead, on the same targets, measured the same way (`kohalf measure`).
# Writes the gray targets at 720x720 and 1440x720, renders them with the
# peers found on this machine (ImageMagick's Floyd-Steinberg and 8x8 ordered
# dither, netpbm's pgmtopbm -fs), prints them through our jobs, and writes one
# markdown table of every route side by side: the ramp's G mid, G in the tone
# bands 5-25 % and 37.5-62.5 % (windows chosen by measured coverage), and
# reversals (the ramp's largest drop, and the 17 patches' tone reversals).
# Not run by CI.
#
# Usage: bench/quality.sh [BUILD_DIR] [OUT.md]   (default build/release, quality.md in the work folder)
# Env:   QUALITY_WORK (temp dir, kept), QUALITY_ENGINES ("diffusion screen matrix")
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
work=${QUALITY_WORK:-$(mktemp -d)}
report=${2:-$work/quality.md}
engines=${QUALITY_ENGINES:-diffusion screen matrix}
kohalf=$build/tools/kohalf/kohalf
[ -x "$kohalf" ] || { echo "no $kohalf (cmake --preset release && cmake --build build/release)" >&2; exit 1; }
command -v jq >/dev/null || { echo "jq is needed for the table" >&2; exit 1; }

# ImageMagick by its own name: `convert` on PATH may be something else.
im=${IM:-}
if [ -z "$im" ]; then
  for c in /usr/bin/convert-im6.q16 /usr/bin/magick; do [ -x "$c" ] && { im=$c; break; }; done
fi
if [ -z "$im" ] && convert -version 2>/dev/null | head -1 | grep -q '^Version: ImageMagick'; then im=convert; fi
have_netpbm=no
command -v pgmtopbm >/dev/null && command -v pngtopnm >/dev/null && have_netpbm=yes

targets=gray_ramp,gray_patches
rows=()
measure() {  # measure LABEL RESOLUTION JSON ARGS...
  local label=$1 res=$2 json=$3; shift 3
  "$kohalf" measure --only "$targets" --json "$json" -q "$@" > "${json%.json}.txt"
  rows+=("$label|$res|$json")
  echo "measured $label at $res" >&2
}

for res in 720x720 1440x720; do
  t=$work/$res/targets
  mkdir -p "$t"
  "$kohalf" measure --write-targets "$t" --resolution "$res" --only "$targets" -q
  routes=()
  [ -n "$im" ] && routes+=(im_fs im_o8x8)
  [ $have_netpbm = yes ] && routes+=(pgmtopbm_fs)
  for r in "${routes[@]}"; do
    d=$work/$res/$r
    mkdir -p "$d"
    for name in ${targets//,/ }; do
      case $r in
        im_fs)       "$im" "$t/$name.png" -dither FloydSteinberg -remap pattern:gray50 "pbm:$d/$name.K.pbm" ;;
        im_o8x8)     "$im" "$t/$name.png" -ordered-dither o8x8 "pbm:$d/$name.K.pbm" ;;
        pgmtopbm_fs) pngtopnm "$t/$name.png" | pgmtopbm -fs -randomseed 1 > "$d/$name.K.pbm" ;;
      esac
    done
    measure "$r" "$res" "$work/$res/$r.json" --planes "$d" --dpi "$res"
  done
  for e in $engines; do
    measure "kohalf $e" "$res" "$work/$res/kohalf-$e.json" --engine "$e" --resolution "$res"
  done
done

{
  echo "# Smoothness of halftoning routes"
  echo
  echo "Measured by \`kohalf measure\` (eye: low-pass VTF at 300 mm, 2 mm margins); G in percent of area, lower is"
  echo "smoother. G mid: the gray ramp's 2 mm windows at 25..75 % coverage; the tone bands likewise by measured"
  echo "coverage. Max drop: the ramp's largest fall below its running maximum (1 mm bins). Reversals: of the 17"
  echo "gray patches' coverage. Our jobs print gray black only, through their gray curve; the peers read the"
  echo "codes linearly. Peers found: ImageMagick ${im:-none}, netpbm $have_netpbm."
  echo
  echo "| route | resolution | ramp G mid | G 5-25 % | G 37.5-62.5 % | ramp max drop | patch reversals | patch G mean |"
  echo "|---|---|---|---|---|---|---|---|"
  for row in "${rows[@]}"; do
    IFS='|' read -r label res json <<< "$row"
    jq -r --arg l "$label" --arg r "$res" '
      def pc: if . == null then "-" else (. * 100 * 1000 | round / 1000 | tostring) end;
      .targets as $t
      | [$l, $r, ($t.gray_ramp.ramp.grain_mid | pc), ($t.gray_ramp.ramp.grain_5_25 | pc),
         ($t.gray_ramp.ramp.grain_37_62 | pc), ($t.gray_ramp.ramp.max_drop | pc),
         ($t.gray_patches.tone.K.reversals | tostring),
         ([$t.gray_patches.patches[] | .grain.K] | add / length | pc)]
      | "| " + join(" | ") + " |"' "$json"
  done
} > "$report"
echo "wrote $report" >&2
