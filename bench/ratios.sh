#!/usr/bin/env bash
# ratios.sh: every kernel family's benchmark beside the minimal kernel of its
# shape (bench/minimal), measured in the same run, and the ratio of the two.
#
# Usage: bench/ratios.sh [BUILD_DIR] [FILTER]   (default build/bench, the `bench` preset;
#        FILTER: a regular expression on the family or benchmark names)
# Env:   RATIOS_REPS (3: repetitions per benchmark, the best kept),
#        RATIOS_MIN_TIME (0.2: seconds per repetition),
#        RATIOS_CPU (a CPU number: every program pinned to it with taskset)
#
# The minimal programs run before and after the module's, so that a machine
# that speeds up or slows down during the run shows in neither column alone;
# each side keeps its best repetition. Figures are output Mpixel/s on one
# thread; the ratio is module / minimal.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/bench}
filter=${2:-.}
reps=${RATIOS_REPS:-3}
min_time=${RATIOS_MIN_TIME:-0.2}
work=$(mktemp -d)
pin=()
[ -n "${RATIOS_CPU:-}" ] && pin=(taskset -c "$RATIOS_CPU")
trap 'rm -rf "$work"' EXIT

# family | program (under bench/) | module benchmark | minimal benchmark
#
# The shapes: one plane against DitherGray; ink entries against DitherInks;
# a table read per pixel (RGB through the color table, the coverage
# kernels' level table) against ScreenRgb; error diffusion against the
# serial kernel of its filter set's width; color translation against
# InterpolateRgb and the preview against CurvesRgb (both plain only).
pairs=$(cat <<'PAIRS'
matrix|halftone/matrix/matrix_halftoner_bench|BM_ColorPreparation|ScreenRgb/avx2
matrix|halftone/matrix/matrix_halftoner_bench|BandCall/PaletteKernel|ScreenRgb/avx2
matrix|halftone/matrix/matrix_halftoner_bench|BandCall/CommonBlackKernel|DitherInks/avx2
matrix|halftone/matrix/matrix_halftoner_bench|BandCall/BlackFirstKernel|DitherInks/avx2
matrix|halftone/matrix/matrix_halftoner_bench|BandCall/CoverageKernel|ScreenRgb/avx2
matrix|halftone/matrix/matrix_halftoner_bench|BandCall/LightCoverageKernel|ScreenRgb/avx2
matrix|halftone/matrix/matrix_halftoner_bench|BandCall/LightCoverageKernel_Smooth|ScreenRgb/avx2
matrix|halftone/matrix/matrix_halftoner_bench|BandCall/StackingKernel|DitherInks/avx2
matrix|halftone/matrix/matrix_halftoner_bench|BandCall/GrayKernel|DitherGray/avx2
matrix|halftone/matrix/matrix_halftoner_bench|BandCall/BilevelKernel|DitherGray/avx2
matrix|halftone/matrix/matrix_halftoner_bench|BandCall/ColorBand_CommonBlack|ScreenRgb/avx2
matrix|halftone/matrix/matrix_halftoner_bench|BandCall/ColorBand_BlackFirst|ScreenRgb/avx2
matrix|halftone/matrix/matrix_halftoner_bench|BandCall/ColorBand_Coverage|ScreenRgb/avx2
matrix|halftone/matrix/matrix_halftoner_bench|BandCall/ColorBand_LightCoverage|ScreenRgb/avx2
matrix|halftone/matrix/matrix_halftoner_bench|BandCall/ColorBand_Stacking|ScreenRgb/avx2
hybrid|halftone/hybrid/hybrid_kernels_bench|RunKernel/single_screening|DitherGray/avx2
hybrid|halftone/hybrid/hybrid_kernels_bench|RunKernel/single_screening_16x16|DitherGray/avx2
hybrid|halftone/hybrid/hybrid_kernels_bench|RunKernel/color_screening|ScreenRgb/avx2
hybrid|halftone/hybrid/hybrid_kernels_bench|RunKernel/color_screening_paired_source|ScreenRgb/avx2
hybrid|halftone/hybrid/hybrid_kernels_bench|RunKernel/color_screening_doubled|ScreenRgb/avx2
hybrid|halftone/hybrid/hybrid_kernels_bench|RunKernel/color_screening_no_table|DitherInks/avx2
hybrid|halftone/hybrid/hybrid_kernels_bench|RunKernel/two_level_color|ScreenRgb/avx2
hybrid|halftone/hybrid/hybrid_kernels_bench|RunKernel/color_screening_diffusion|DiffuseGray/standard
hybrid|halftone/hybrid/hybrid_kernels_bench|RunKernel/single_diffusion_standard|DiffuseGray/standard
hybrid|halftone/hybrid/hybrid_kernels_bench|RunKernel/single_diffusion_fine|DiffuseGray/fine
hybrid|halftone/hybrid/hybrid_kernels_bench|RunKernel/single_diffusion_tall|DiffuseGray/tall
hybrid|halftone/hybrid/hybrid_kernels_bench|RunKernel/color_table_standard|DiffuseGray/standard
hybrid|halftone/hybrid/hybrid_kernels_bench|RunKernel/color_table_fine|DiffuseGray/fine
hybrid|halftone/hybrid/hybrid_kernels_bench|RunKernel/color_table_tall|DiffuseGray/tall
hybrid|halftone/hybrid/hybrid_kernels_bench|RunKernel/color_table_standard_alternate|DiffuseGray/standard
hybrid|halftone/hybrid/hybrid_kernels_bench|RunKernel/color_table_fine_alternate_no_table|DiffuseGray/fine
color|color/color_cm_translate_bench|BM_CmTranslateColors/grid17_random|InterpolateRgb/grid17
color|color/color_cm_translate_bench|BM_CmTranslateColors/grid32_random|InterpolateRgb/grid32
color|color/color_cm_translate_bench|BM_CmTranslateColors/grid17_gradient|InterpolateRgb/grid17
color|color/color_cm_translate_bench|BM_CmTranslateColors/grid32_gradient|InterpolateRgb/grid32
preview|preview/preview_bench|BM_PreviewTranslate/sharpen:0/layout:1|CurvesRgb
preview|preview/preview_bench|BM_PreviewTranslate/sharpen:0/layout:3|CurvesRgb
preview|preview/preview_bench|BM_PreviewTranslate/sharpen:1/layout:1|CurvesRgb
PAIRS
)
pairs=$(grep -E -- "$filter" <<<"$pairs" || true)
if [ -z "$pairs" ]; then
  echo "ratios.sh: no benchmark matches '$filter'" >&2
  exit 1
fi

minimal=$build/bench/minimal/minimal_bench
programs=$(cut -d'|' -f2 <<<"$pairs" | sort -u)
for p in $minimal $(for p in $programs; do echo "$build/bench/$p"; done); do
  [ -x "$p" ] || { echo "ratios.sh: $p is not built (cmake --preset bench && cmake --build --preset bench)" >&2; exit 1; }
done

# run PROGRAM OUT NAMES...: the named benchmarks of PROGRAM as JSON.
run() {
  local program=$1 out=$2
  shift 2
  local regex
  regex="^($(printf '%s\n' "$@" | sort -u | sed 's/[][().*+?^$|\\]/\\&/g' | paste -sd'|'))\$"
  ${pin[@]+"${pin[@]}"} "$program" --benchmark_filter="$regex" --benchmark_repetitions="$reps" \
    --benchmark_min_time="$min_time" --benchmark_format=json >"$out" 2>/dev/null
}

minimal_names=$(cut -d'|' -f4 <<<"$pairs" | sort -u)
run "$minimal" "$work/minimal-0.json" $minimal_names
i=0
for p in $programs; do
  run "$build/bench/$p" "$work/module-$i.json" $(grep -F "|$p|" <<<"$pairs" | cut -d'|' -f3)
  i=$((i + 1))
done
run "$minimal" "$work/minimal-1.json" $minimal_names

python3 - "$work" <<PY "$pairs"
import glob, json, sys

work, pairs = sys.argv[1], sys.argv[2]
best = {"module": {}, "minimal": {}}
for path in sorted(glob.glob(work + "/*.json")):
    side = "minimal" if "/minimal-" in path else "module"
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration" or "items_per_second" not in b:
            continue
        name = b.get("run_name", b["name"])
        best[side][name] = max(best[side].get(name, 0.0), b["items_per_second"] / 1e6)

rows = [line.split("|") for line in pairs.splitlines() if line]
print(f"{'family':<7} {'module benchmark':<44} {'Mpx/s':>8}  {'minimal kernel':<20} {'Mpx/s':>8}  {'ratio':>6}")
for family, _, module, minimal in rows:
    m, n = best["module"].get(module), best["minimal"].get(minimal)
    ms = f"{m:8.1f}" if m else "       -"
    ns = f"{n:8.1f}" if n else "       -"
    ratio = f"{m / n:6.2f}" if m and n else "     -"
    print(f"{family:<7} {module:<44} {ms}  {minimal:<20} {ns}  {ratio}")
PY
