// Benchmark main: runs inside a QApplication (the sync benchmark drives the
// real window offscreen) and, after the usual report, prints each client run
// against the floors measured in the same run. Benchmarks are named
// "<Group>/client[/N]" and "<Group>/floor[/N]", a group's further floors
// "<Group>/floor-<what>[/N]"; for groups run at several N
// the client's growth between consecutive N is printed too. A run that
// reports a "bytes_per_contact" counter is compared on that counter instead
// of its time. With repetitions, the medians are compared.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Key {
  std::string group, arg;
  bool operator<(const Key& o) const { return std::tie(group, arg) < std::tie(o.group, o.arg); }
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      std::string name = run.run_name.str();
      size_t a = name.find('/');
      if (a == std::string::npos) continue;
      size_t b = name.find('/', a + 1);
      std::string group = name.substr(0, a);
      std::string role = name.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
      std::string arg = b == std::string::npos ? "" : name.substr(b + 1);
      size_t extra = arg.find('/');  // drop suffixes such as "real_time"
      if (extra != std::string::npos) arg = arg.substr(0, extra);
      if (!arg.empty() && !std::isdigit(static_cast<unsigned char>(arg[0]))) arg.clear();  // "iterations:1"
      auto bytes = run.counters.find("bytes_per_contact");
      double value = bytes == run.counters.end() ? run.GetAdjustedRealTime() : bytes->second.value;
      Key key{group, arg};
      // Once a median is in, the single repetitions do not replace it.
      if (median)
        medians_.insert(name);
      else if (medians_.count(name))
        continue;
      if (role == "client") {
        client_[key] = value;
        if (bytes == run.counters.end()) clientCpu_[key] = run.GetAdjustedCPUTime();
      } else if (role.starts_with("floor")) {
        floors_[role][key] = value;
        if (bytes == run.counters.end()) floorsCpu_[role][key] = run.GetAdjustedCPUTime();
      }
    }
  }

  void PrintRatios() const {
    // The CPU-time ratio (this thread's processor time) beside the
    // wall-clock one: on a machine busy with other work it moves less.
    std::printf("\n%-12s %10s %14s %14s %-12s %8s %10s\n", "group", "N", "client", "floor", "which floor", "ratio",
                "cpu ratio");
    for (const auto& [key, t] : client_) {
      for (const auto& [role, floor] : floors_) {
        auto f = floor.find(key);
        if (f == floor.end()) continue;
        auto c = clientCpu_.find(key);
        const auto& floorCpu = floorsCpu_.find(role);
        const bool cpu = c != clientCpu_.end() && floorCpu != floorsCpu_.end() && floorCpu->second.count(key) &&
                         floorCpu->second.at(key) > 0;
        std::printf("%-12s %10s %14.3f %14.3f %-12s %8.2f %10s\n", key.group.c_str(), key.arg.c_str(), t, f->second,
                    role.c_str(), t / f->second,
                    cpu ? std::to_string(c->second / floorCpu->second.at(key)).substr(0, 4).c_str() : "");
      }
    }
    // The floor's own growth shows how much of the client's is the toolkit's.
    PrintGrowth("growth", client_);
    for (const auto& [role, floor] : floors_) PrintGrowth((role + " growth").c_str(), floor);
    PrintGrowth("cpu growth", clientCpu_);
    for (const auto& [role, floor] : floorsCpu_) PrintGrowth((role + " cpu growth").c_str(), floor);
  }

 private:
  static void PrintGrowth(const char* label, const std::map<Key, double>& times) {
    std::map<std::string, std::vector<std::pair<long, double>>> perItem;
    for (const auto& [key, t] : times)
      if (!key.arg.empty()) perItem[key.group].emplace_back(std::atol(key.arg.c_str()), t);
    for (auto& [group, points] : perItem) {
      std::sort(points.begin(), points.end());
      // Sizes need not double: the growth is also given per doubling,
      // (t2/t1)^(1/log2(n2/n1)), which is 2.00 for a linear cost.
      for (size_t i = 1; i < points.size(); ++i) {
        const double growth = points[i].second / points[i - 1].second;
        const double doublings = std::log2(static_cast<double>(points[i].first) / points[i - 1].first);
        std::printf("%s %-10s t(%ld)/t(%ld) = %.2f, per doubling %.2f\n", label, group.c_str(), points[i].first,
                    points[i - 1].first, growth, std::pow(growth, 1.0 / doublings));
      }
    }
  }

  std::map<Key, double> client_, clientCpu_;
  std::map<std::string, std::map<Key, double>> floors_, floorsCpu_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // The reporter is the program's own, so the colour flag is applied here.
  bool colour = ::isatty(STDOUT_FILENO);
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--benchmark_color=false") colour = false;
  RatioReporter reporter(colour ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
