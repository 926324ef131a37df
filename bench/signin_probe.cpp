// A cold sign-in: the program started afresh (its own start-up, command line
// and window), the demo account typed, "Oturum Aç" clicked a while after the
// first paint, as a person would, and the time from the click until the last
// list entry has been painted (every view whose rows changed painted after
// its last change) printed as "signin_us=<n>"; then it quits. The number
// of entries to wait for and the pause before the click come from
// VELMORA_PROBE_ENTRIES and VELMORA_PROBE_CLICK_MS.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "FirstPaint.h"
#include "RowsPainted.h"
#include "Startup.h"
#include "Unit1.h"

namespace {

using Clock = std::chrono::steady_clock;

int ShownEntries(const velmora::TForm1& form) {
  int rows = 0;
  for (const velmora::ListView* view : {form.FL, form.RL, form.AL, form.BL}) rows += view->model()->rowCount();
  return rows;
}

void SignInAfterFirstPaint(QWidget& window) {
  auto& form = dynamic_cast<velmora::TForm1&>(window);
  const int entries = std::atoi(std::getenv("VELMORA_PROBE_ENTRIES") ? std::getenv("VELMORA_PROBE_ENTRIES") : "1");
  const char* pause = std::getenv("VELMORA_PROBE_CLICK_MS");
  auto* firstPaint = new velmora::bench::AfterFirstPaint(window, [&form, entries, pause] {
    QTimer::singleShot(pause ? std::atoi(pause) : 300, &form, [&form, entries] {
      form.Edit1->setText(QStringLiteral("demo@example.com"));
      form.Edit2->setText(QStringLiteral("velmora"));
      auto* painted = new velmora::bench::RowsPainted({form.FL, form.RL, form.AL, form.BL});
      painted->setParent(&form);
      const Clock::time_point click = Clock::now();
      form.Button1->click();
      // Looked at whenever the event loop is about to wait: after each pass
      // of posted events, paints included.
      auto* dispatcher = QAbstractEventDispatcher::instance();
      QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &form, [&form, entries, click, painted] {
        if (!painted->EveryViewChanged() || ShownEntries(form) != entries || !painted->Painted()) return;
        const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - click);
        std::printf("signin_us=%lld\n", static_cast<long long>(spent.count()));
        std::fflush(stdout);
        QCoreApplication::quit();
      });
    });
  });
  (void)firstPaint;
}

}  // namespace

int main(int argc, char** argv) { return velmora::RunVelmora(argc, argv, SignInAfterFirstPaint); }
