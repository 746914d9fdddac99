#!/usr/bin/env bash
# Builds the libFuzzer harness tests/fuzz/fuzz_routines.cpp with clang
# (AddressSanitizer and UndefinedBehaviorSanitizer, no recovery) together with
# every source of src/, and runs it for FUZZ_SECONDS seconds (default 120).
# The corpus is kept in <build>/fuzz/corpus, so later runs continue from it;
# a crashing input is written to <build>/fuzz/ as crash-* / leak-* / timeout-*.
# Usage: scripts/fuzz.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}/fuzz"
seconds="${FUZZ_SECONDS:-120}"

# clang and its runtime libraries (libFuzzer and the sanitizers) from Debian.
need=()
command -v clang++ >/dev/null 2>&1 || need+=(clang)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 \
  || need+=(libclang-rt-14-dev)
if [ "${#need[@]}" -gt 0 ]; then
  echo "fuzz: installing ${need[*]}"
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

mkdir -p "$build/corpus" "$build/obj"
r_home="$(R RHOME)"
r_include="$(Rscript -e "cat(R.home('include'))")"
flags=(-std=c++17 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined
       -fno-sanitize-recover=all -I src -I "$r_include")

# Objects of src/ are instrumented for coverage but carry no fuzzer main.
objs=()
shopt -s nullglob
for src in src/*.cpp src/kernel/*.cpp src/mixture/*.cpp src/normal_t/*.cpp \
           src/skew_normal/*.cpp src/skew_t/*.cpp src/entry/*.cpp; do
  obj="$build/obj/$(echo "${src%.cpp}" | tr / _).o"
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find src -name '*.h' -newer "$obj")" ]; then
    clang++ "${flags[@]}" -fsanitize=fuzzer-no-link -c "$src" -o "$obj" &
  fi
  objs+=("$obj")
done
wait
clang++ "${flags[@]}" -fsanitize=fuzzer tests/fuzz/fuzz_routines.cpp "${objs[@]}" \
  -L"$r_home/lib" -Wl,-rpath,"$r_home/lib" -lR -llapack -lblas -lgfortran -lm \
  -o "$build/fuzz_routines"

echo "fuzz: running for ${seconds}s"
cd "$build"
# rss_limit and malloc_limit keep a runaway allocation from being mistaken
# for the machine running out of memory.
set +e
R_HOME="$r_home" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ./fuzz_routines -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -max_len=4096 -print_final_stats=1 -artifact_prefix=./ ${FUZZ_ARGS:-} corpus 2>&1 | tee fuzz.log \
  | grep -E '^(fuzz:|==|SUMMARY|Done|stat::number_of_executed_units|stat::peak_rss|#[0-9]+ +DONE)'
rc=${PIPESTATUS[0]}
set -e
echo "fuzz: exit status $rc; log in $build/fuzz.log"
exit "$rc"
