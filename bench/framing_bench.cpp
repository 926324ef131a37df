// Framing cost: 100,000 received lines in one chunk through the client's
// line framer, against a bare memchr-and-offset loop over the same bytes
// (the floor). bench_main prints the client/floor ratio.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "ReceiveBuffer.h"

namespace {

// Every line ends in CR LF, so both framers see the same 100,000 lines.
std::string MakeBurst(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += "LST contact" + std::to_string(i) + "@example.com Contact%20" + std::to_string(i) + " 11 0\r\n";
  return text;
}

const std::string& Burst() {
  // Built once, on first use, so no timed loop pays for it.
  static const std::string burst = MakeBurst(100000);
  return burst;
}

void BM_FramingFloor_Memchr(benchmark::State& state) {
  const std::string& burst = Burst();
  size_t lines = 0;
  for (auto _ : state) {
    const char* data = burst.data();
    size_t size = burst.size(), offset = 0;
    while (const void* lf = std::memchr(data + offset, '\n', size - offset)) {
      size_t end = static_cast<const char*>(lf) - data;
      // The length leaves out the CR before the LF.
      std::string line(data + offset, end > offset ? end - offset - 1 : 0);
      benchmark::DoNotOptimize(line);
      offset = end + 1;
      ++lines;
    }
  }
  // lines sums over all iterations; kIsRate turns it into lines per second.
  state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FramingFloor_Memchr)
    ->Name("Framing/floor")
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_Framing_Client(benchmark::State& state) {
  size_t lines = 0;
  for (auto _ : state) {
    // Building the buffer and copying the burst in stay out of the timing, as the floor does no
    // copy; only TakeLine and Compact are timed.
    state.PauseTiming();
    velmora::ReceiveBuffer buffer;
    buffer.Append(Burst());
    state.ResumeTiming();
    while (auto line = buffer.TakeLine()) {
      benchmark::DoNotOptimize(*line);
      ++lines;
    }
    buffer.Compact();
  }
  state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Framing_Client)
    ->Name("Framing/client")
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
