#!/usr/bin/env bash
# instructions.sh: instructions per output pixel of every kernel family's
# benchmark and of the minimal kernel of its shape, for the pairs of
# bench/ratios.sh, counted with valgrind (callgrind), and their ratio.
#
# Usage: bench/instructions.sh [BUILD_DIR] [FILTER]   (default build/bench, the
#        `bench` preset; FILTER: a regular expression on the pair table's lines)
# Env:   INSTR_MIN_TIME (0.5: the benchmarks' --benchmark_min_time, in seconds
#        of the program under valgrind),
#        INSTR_JOBS (4: programs under valgrind at once),
#        INSTR_TOP (0: with N > 0, the N functions that execute the most
#        instructions in each module benchmark's loop, per pixel),
#        INSTR_KEEP (a folder: the callgrind files are kept there, one folder
#        per benchmark, for callgrind_annotate).
#
# How it counts: callgrind dumps its counts when a benchmark's timed loop
# starts (benchmark::State::StartKeepRunning) and when it ends
# (FinishKeepRunning), so every second dump holds one run of the loop and
# nothing of the setup around it. Google Benchmark runs the loop first with
# one iteration, then with more until the time is reached; the last run's
# iteration count K is in the JSON output. The instructions of one iteration
# are (Ir(last run) - Ir(first run)) / (K - 1): what a run costs once
# (starting and stopping the timers) cancels. Divided by the iteration's
# output pixels (items_per_second x cpu_time) that gives instructions per
# pixel. The counts are exact and do not depend on the machine's load, but
# valgrind runs the AVX2 forms at most (it has no AVX-512), and an
# instruction count says nothing of cache misses or of the instructions'
# latencies: it tells work, not time.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/bench}
filter=${2:-.}
min_time=${INSTR_MIN_TIME:-0.5}
jobs=${INSTR_JOBS:-4}
top=${INSTR_TOP:-0}
command -v valgrind >/dev/null || { echo "instructions.sh: valgrind is not installed" >&2; exit 1; }

if [ -n "${INSTR_KEEP:-}" ]; then
  mkdir -p "$INSTR_KEEP"
  work=$(cd "$INSTR_KEEP" && pwd)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# The pair table is the one of ratios.sh, read from it so that the two agree.
pairs=$(sed -n "/^pairs=\$(cat <<'PAIRS'\$/,/^PAIRS\$/p" "$here/bench/ratios.sh" | sed '1d;$d')
[ -n "$pairs" ] || { echo "instructions.sh: no pair table in bench/ratios.sh" >&2; exit 1; }
pairs=$(grep -E -- "$filter" <<<"$pairs" || true)
if [ -z "$pairs" ]; then
  echo "instructions.sh: no benchmark matches '$filter'" >&2
  exit 1
fi

# One line per benchmark to count: program (under bench/) | benchmark.
runs=$( (cut -d'|' -f2,3 <<<"$pairs"; cut -d'|' -f4 <<<"$pairs" | sed 's/^/minimal\/minimal_bench|/') | sort -u)
for p in $(cut -d'|' -f1 <<<"$runs" | sort -u); do
  [ -x "$build/bench/$p" ] || { echo "instructions.sh: $build/bench/$p is not built (cmake --preset bench && cmake --build --preset bench)" >&2; exit 1; }
done

# count PROGRAM|BENCHMARK: the benchmark once under callgrind, in its own folder.
count() {
  local program=${1%%|*} name=${1#*|}
  local dir regex
  dir=$work/$(sed 's/[^A-Za-z0-9_.-]/_/g' <<<"$program.$name")
  regex="^$(sed 's/[][().*+?^$|\\]/\\&/g' <<<"$name")\$"
  rm -rf "$dir"
  mkdir -p "$dir"
  printf '%s\n%s\n' "$program" "$name" >"$dir/what"
  valgrind --tool=callgrind --callgrind-out-file="$dir/cg.out" \
    --dump-before='benchmark::State::StartKeepRunning()' \
    --dump-after='benchmark::State::FinishKeepRunning()' \
    "$build/bench/$program" --benchmark_filter="$regex" --benchmark_min_time="$min_time" \
    --benchmark_format=json >"$dir/out.json" 2>"$dir/valgrind.log" ||
    echo "instructions.sh: $program $name failed (see $dir/valgrind.log)" >&2
}
export -f count
export work build min_time
tr '\n' '\0' <<<"$runs" | xargs -0 -n1 -P"$jobs" bash -c 'count "$1"' _

python3 - "$work" "$top" <<'PY' "$pairs"
import glob, json, re, sys

work, top, pairs = sys.argv[1], int(sys.argv[2]), sys.argv[3]
seconds = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def loops(folder):
    """The dumps that hold one run of the timed loop, in order."""
    parts = []
    for path in glob.glob(folder + "/cg.out.*"):
        text = open(path, errors="replace").read(4096)
        if "Trigger: --dump-after=benchmark::State::FinishKeepRunning" not in text:
            continue
        part = int(re.search(r"^part: (\d+)", text, re.M).group(1))
        ir = int(re.search(r"^summary: (\d+)", text, re.M).group(1))
        parts.append((part, ir, path))
    return sorted(parts)


def measure(folder):
    """Instructions per pixel, the last loop dump and its pixel count, or a reason."""
    try:
        report = json.load(open(folder + "/out.json"))
    except (OSError, ValueError):
        return None, "no JSON output"
    runs = [b for b in report.get("benchmarks", []) if b.get("run_type", "iteration") == "iteration"]
    if len(runs) != 1 or "items_per_second" not in runs[0]:
        return None, runs[0].get("error_message", "not run") if runs else "not run"
    b = runs[0]
    k = int(b["iterations"])
    unit = seconds[b.get("time_unit", "ns")]
    # Pixels per iteration: the rate is taken over CPU time unless the
    # benchmark asked for real time; the right one gives a whole number.
    guesses = [b["items_per_second"] * b[t] * unit for t in ("cpu_time", "real_time")]
    pixels = min(guesses, key=lambda g: abs(g - round(g)))
    pixels = round(pixels)
    parts = loops(folder)
    if k < 2 or len(parts) < 2 or pixels <= 0:
        return None, f"{len(parts)} run(s) of the loop, the last of {k} iterations; raise INSTR_MIN_TIME"
    (_, first, _), (_, last, path) = parts[0], parts[-1]
    return ((last - first) / ((k - 1) * pixels), path, k * pixels), None


def top_functions(path, pixels, n):
    """The functions' own instructions (not their callees') in one dump."""
    names, self_ir, fn, after_call = {}, {}, None, False
    for line in open(path, errors="replace"):
        if line[:1].isdigit() or line[:1] in "+-*":
            if after_call:
                after_call = False  # a call's inclusive cost belongs to the callee
            elif fn is not None:
                self_ir[fn] = self_ir.get(fn, 0) + int(line.split()[-1])
            continue
        m = re.match(r"(c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if m:
            if m.group(3) is not None:
                names[m.group(2)] = m.group(3)
            if m.group(1) == "fn":
                fn = m.group(2)
        elif line.startswith("calls="):
            after_call = True
    rows = sorted(((ir / pixels, names.get(f, f)) for f, ir in self_ir.items()), reverse=True)
    return rows[:n]


found = {}
for folder in glob.glob(work + "/*/"):
    try:
        program, name = open(folder + "what").read().split("\n")[:2]
    except (OSError, ValueError):
        continue
    found[(program, name)] = measure(folder.rstrip("/"))

rows = [line.split("|") for line in pairs.splitlines() if line]
print(f"{'family':<7} {'module benchmark':<44} {'Ir/px':>8}  {'minimal kernel':<20} {'Ir/px':>8}  {'ratio':>6}")
notes = []
for family, program, module, minimal in rows:
    m, why_m = found.get((program, module), (None, "not counted"))
    n, why_n = found.get(("minimal/minimal_bench", minimal), (None, "not counted"))
    ms = f"{m[0]:8.2f}" if m else "       -"
    ns = f"{n[0]:8.2f}" if n else "       -"
    ratio = f"{m[0] / n[0]:6.2f}" if m and n and n[0] > 0 else "     -"
    print(f"{family:<7} {module:<44} {ms}  {minimal:<20} {ns}  {ratio}")
    for what, why in ((module, why_m), (minimal, why_n)):
        if why and (what, why) not in notes:
            notes.append((what, why))
for what, why in notes:
    print(f"  {what}: {why}", file=sys.stderr)

if top > 0:
    for family, program, module, minimal in rows:
        m = found.get((program, module), (None, None))[0]
        if not m:
            continue
        print(f"\n{family} {module}: instructions per pixel by function (self)")
        for per, name in top_functions(m[1], m[2], top):
            print(f"  {per:8.2f}  {name}")
PY
