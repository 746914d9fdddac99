#!/usr/bin/env bash
# Runs the R tests of the package installed in RLIB under valgrind memcheck and
# sums up the per-process logs: errors (invalid reads and writes, uses of
# uninitialised values, invalid frees) and bytes definitely lost. Any error or
# definite leak fails the run.
# Usage: scripts/check_valgrind.sh BUILD_DIR RLIB
set -euo pipefail
cd "$(dirname "$0")/.."
out="$1/valgrind"
rlib="$2"
rm -rf "$out" && mkdir -p "$out"
vg="valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite"
vg="$vg --errors-for-leak-kinds=definite --track-origins=yes --num-callers=30"
vg="$vg --log-file=$(pwd)/$out/vg.%p.log"
set +e
# Tests that are heavy under memcheck (long fits, clusters of R processes,
# signals) see MVMIX_VALGRIND and keep to their light cases.
MVMIX_VALGRIND=1 R_LIBS="$rlib" R -d "$vg" --vanilla --no-echo -f scripts/run_r_tests.R >"$out/tests.log" 2>&1
rc=$?
set -e
tail -1 "$out/tests.log"
# A log without a summary belongs to a program that a process exec'd (a
# shell of system(), say); children are not traced into other programs.
errors=0 lost=0 procs=0 reads=0 writes=0 uninit=0
for log in "$out"/vg.*.log; do
  grep -q 'ERROR SUMMARY' "$log" || continue
  procs=$((procs + 1))
  e=$(grep -oP 'ERROR SUMMARY: \K[0-9,]+' "$log" | tail -1 | tr -d , || true)
  l=$(grep -oP 'definitely lost: \K[0-9,]+' "$log" | tail -1 | tr -d , || true)
  errors=$((errors + ${e:-0}))
  lost=$((lost + ${l:-0}))
  reads=$((reads + $(grep -c 'Invalid read' "$log" || true)))
  writes=$((writes + $(grep -c 'Invalid write' "$log" || true)))
  uninit=$((uninit + $(grep -cE 'uninitialised|Uninitialised' "$log" || true)))
done
echo "valgrind: $procs R processes, $errors errors ($reads invalid reads, $writes invalid writes, $uninit uninitialised-value reports), $lost bytes definitely lost"
echo "valgrind: logs in $out"
if [ "$rc" -ne 0 ] || [ "$errors" -ne 0 ] || [ "$lost" -ne 0 ]; then exit 1; fi
