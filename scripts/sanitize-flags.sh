# Sourced by test.sh and fuzz.sh: one clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer serves both the sanitizer test run and the fuzz
# targets (built with libFuzzer's coverage instrumentation).
sanitize_build="$here/build-sanitize"
sanitize_flags=(-DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_FUZZ=ON -DVELMORA_BUILD_BENCH=OFF)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
