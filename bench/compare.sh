#!/usr/bin/env bash
# Speed of this tree against a reference commit, measured in the same run.
#
#   bench/compare.sh [REF] [ROUNDS] [CORE]     (defaults: f754abc, 7, 7)
#
# Builds bench_engine in Release twice: from this tree (build/bench-new) and from REF
# exported with git archive into build/bench-ref/<commit>/src (built beside it in build), both
# compiled from this tree's bench_engine.cpp so that both run the same workloads. Then runs
# the two binaries alternately ROUNDS times, pinned to CORE, and prints the median and the best of each
# case and the speed-up (reference time / new time). Times are the benchmark thread's CPU
# time, so that slices of the core taken by other processes on a shared machine do not count.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
ref="${1:-f754abc}"
rounds="${2:-7}"
core="${3:-7}"
filter="${BENCH_FILTER:-BM_[a-e]_}"

configure_and_build() { # source dir, build dir
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEL_TESTS=OFF -DORVEL_BENCH=ON >/dev/null
    cmake --build "$2" --target bench_engine >/dev/null
}

# One build folder per reference commit: git archive stamps every file with the commit's
# time, so a folder built from another commit could keep objects that look newer than the
# changed sources and link a mix of both.
ref_commit="$(git -C "$root" rev-parse --verify "$ref^{commit}")"
ref_dir="$root/build/bench-ref/$ref_commit"
ref_src="$ref_dir/src"
rm -rf "$ref_src"
mkdir -p "$ref_src"
git -C "$root" archive "$ref_commit" | tar -x -C "$ref_src"
cp "$root/bench/bench_engine.cpp" "$ref_src/bench/bench_engine.cpp"
configure_and_build "$ref_src" "$ref_dir/build"
configure_and_build "$root" "$root/build/bench-new"

out="$(mktemp -d)"
for i in $(seq "$rounds"); do
    for which in ref new; do
        [ "$which" = ref ] && bin="$ref_dir/build/bench/bench_engine"
        [ "$which" = new ] && bin="$root/build/bench-new/bench/bench_engine"
        taskset -c "$core" "$bin" --benchmark_filter="$filter" --benchmark_format=json \
            >"$out/$which-$i.json" 2>/dev/null
    done
done

python3 - "$out" "$rounds" <<'PY'
import json, statistics, sys
out, rounds = sys.argv[1], int(sys.argv[2])
def load(which):
    rows = {}
    for i in range(1, rounds + 1):
        for b in json.load(open(f"{out}/{which}-{i}.json"))["benchmarks"]:
            rows.setdefault(b["name"], []).append(b["cpu_time"])
    return rows
ref, new = load("ref"), load("new")
render_s = 10.0
# The median, and the best of the rounds: interference from other work only ever adds time.
for label, pick in (("median", statistics.median), ("best", min)):
    print(f"{label}:")
    print(f"{'case':26} {'ref x rt':>9} {'new x rt':>9} {'ref ns/s':>9} {'new ns/s':>9} {'speed-up':>9}")
    for name in ref:
        if name not in new:
            continue
        r, n = pick(ref[name]), pick(new[name])  # ms per 10 s render
        print(f"{name:26} {render_s * 1e3 / r:9.1f} {render_s * 1e3 / n:9.1f} "
              f"{r * 1e6 / 480000:9.1f} {n * 1e6 / 480000:9.1f} {r / n:8.2f}x")
PY
rm -rf "$out"
