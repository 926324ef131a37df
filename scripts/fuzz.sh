#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14, ASan and UBSan, and runs each for
# a bounded time from its starting corpus in fuzz/corpus/<name>. Fails on any finding.
#   scripts/fuzz.sh [seconds-per-target] [target...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" run test
seconds=${1:-60}
shift || true
source "$here/scripts/sanitize-flags.sh"
build="$sanitize_build"
cmake -S "$here" -B "$build" -G Ninja "${sanitize_flags[@]}" >/dev/null
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_receive fuzz_passport fuzz_cp1254)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  work="$build/corpus/$name"
  mkdir -p "$work" "$build/artifacts"
  echo "== $t: ${seconds}s from fuzz/corpus/$name"
  # New inputs go to the build tree's corpus; the starting corpus in the repository stays as committed.
  log="$build/artifacts/$t.log"
  extra=()
  # Bursts of lines need room: inputs of up to 64 KiB (its chunks can also repeat).
  [ "$t" != fuzz_receive ] || extra=(-max_len=65536)
  # Leaks are not checked (ASAN_OPTIONS): libFuzzer's second run of every
  # input that allocated more than it freed would find nothing.
  if ! "$build/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=4096 \
      -detect_leaks=0 "${extra[@]}" \
      -artifact_prefix="$build/artifacts/$t-" "$work" "$here/fuzz/corpus/$name" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "$t found a failing input (see $build/artifacts)"
    exit 1
  fi
  grep -E 'INITED|DONE|stat::number_of_executed_units|stat::peak_rss_mb' "$log" || true
  echo "corpus: $(ls "$work" | wc -l) inputs"
done
