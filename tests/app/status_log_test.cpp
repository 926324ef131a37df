// The status log's budget: the newest lines stay, in order and whole; the
// oldest go in blocks; a flood of lines leaves the memory bounded.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <fstream>
#include <string>

#include "Sanitizer.h"
#include "StatusLog.h"
#include "TestNames.h"

namespace velmora {
namespace {

struct BudgetCase {
  const char* name;
  LogBudget budget;
  int lines;       // appended
  int lineLength;  // characters of each
  int batch;       // lines per batch
  int keptAtLeast, keptAtMost;
};

void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

std::string Line(int number, int length) {
  std::string line = "IN: QNG " + std::to_string(number) + " ";
  line.resize(static_cast<std::size_t>(std::max<int>(length, static_cast<int>(line.size()))), 'x');
  return line;
}

const BudgetCase kCases[] = {
    {"under the line budget nothing goes", {100, 1 << 20}, 100, 10, 1, 100, 100},
    {"over the line budget, one at a time", {100, 1 << 20}, 1000, 10, 1, 88, 100},
    {"over the line budget, in batches", {100, 1 << 20}, 1000, 10, 37, 88, 100},
    {"over the character budget", {1000, 2000}, 500, 99, 1, 17, 20},
    {"a line longer than the character budget stays", {1000, 50}, 3, 200, 1, 1, 1},
};

class LogBudgetTest : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(LogBudgetTest, KeepsTheNewestLinesInOrder) {
  const BudgetCase& c = GetParam();
  QPlainTextEdit memo;
  StatusLog log(&memo, c.budget);
  for (int i = 0; i < c.lines;) {
    log.BeginBatch();
    for (int j = 0; j < c.batch && i < c.lines; ++j, ++i) log.Append(Line(i, c.lineLength));
    log.EndBatch();
  }
  const QTextDocument& document = *memo.document();
  EXPECT_GE(document.blockCount(), c.keptAtLeast);
  EXPECT_LE(document.blockCount(), c.keptAtMost);
  // Consecutive, whole, the newest last.
  int expected = c.lines - document.blockCount();
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), ++expected)
    EXPECT_EQ(block.text().toStdString(), Line(expected, c.lineLength));
}

INSTANTIATE_TEST_SUITE_P(Budget, LogBudgetTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BudgetCase>& info) {
                           return test::CaseName(info.param.name);
                         });

TEST(LogBudget, TheDefaultHoldsA100000ContactDownloadWhole) {
  // A download is about 30 lines of settings and groups, then one line per
  // contact; a long address and display name make such a line 200 characters.
  const LogBudget budget;
  EXPECT_GE(budget.lines, 100'030);
  EXPECT_GE(budget.characters, 100'030 * 201);
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// 600,000 short lines, three times the default budget: without it the log
// alone took about 180 MB; with it, what three budgets' worth would take is
// never reached.
TEST(LogBudget, AFloodOfLinesLeavesTheMemoryBounded) {
  if (test::kUnderAddressSanitizer) GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine";
  QPlainTextEdit memo;
  StatusLog log(&memo);
  const long before = ResidentKiB();
  for (int i = 0; i < 600'000;) {
    log.BeginBatch();
    for (int j = 0; j < 1000; ++j, ++i) log.Append("IN: QNG 50");
    log.EndBatch();
  }
  EXPECT_LE(memo.document()->blockCount(), LogBudget{}.lines);
  EXPECT_LT(ResidentKiB() - before, 120 * 1024) << "KiB";
}

}  // namespace
}  // namespace velmora
