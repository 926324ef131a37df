#include "Look.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>
#include <utility>

namespace velmora {

int VelmoraStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const {
  switch (hint) {
    case SH_LineEdit_PasswordCharacter:
      return '*';
    case SH_ToolTip_WakeUpDelay:
      return kHintWakeUpMs;
    default:
      return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
}

void ApplyApplicationLook() {
  if (dynamic_cast<VelmoraStyle*>(QApplication::style())) return;
  QApplication::setStyle(new VelmoraStyle);
  // The window's font is the application's default: every line edit lays out
  // its text in the default font while it is being built, and otherwise made
  // the toolkit load its own default font at start-up for nothing. The
  // windows of their own that do not take the main window's font (error box,
  // hints, context menus) keep the toolkit's font, and load it only when they
  // first show.
  const QFont toolkitDefault = QApplication::font();
  // Setting the default font drops the per-class ones: it goes first.
  QApplication::setFont(WindowFont());
  for (const char* window : {"QMessageBox", "QTipLabel", "QMenu"})
    QApplication::setFont(toolkitDefault, window);
}

QFont WindowFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  return font;
}

QFont ListFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(9);
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

namespace {

// Qt would keep a widget's own tool tip up for ten seconds or more; this
// filter shows the hint itself with the shorter life. It sits on the control
// and on its viewport, where the pointer events of a scroll area arrive.
class HintFilter : public QObject {
 public:
  HintFilter(QWidget* control, QWidget* viewport, const QString& hint, HintAtPoint hintAt)
      : QObject(control), control_(control), viewport_(viewport), hint_(hint), hintAt_(std::move(hintAt)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    const bool overViewport = hintAt_ && viewport_ && watched == viewport_;
    QToolTip::showText(help->globalPos(), overViewport ? hintAt_(help->pos()) : hint_, control_, QRect(),
                       kHintShowMs);
    return true;
  }

 private:
  QWidget* control_;
  QWidget* viewport_;
  QString hint_;
  HintAtPoint hintAt_;
};

}  // namespace

void SetHint(QWidget* control, const QString& hint, HintAtPoint hintAt) {
  control->setToolTip(hint);
  auto* area = qobject_cast<QAbstractScrollArea*>(control);
  QWidget* viewport = area ? area->viewport() : nullptr;
  auto* filter = new HintFilter(control, viewport, hint, std::move(hintAt));
  control->installEventFilter(filter);
  if (viewport) viewport->installEventFilter(filter);
}

}  // namespace velmora
