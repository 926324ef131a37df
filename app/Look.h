// The program's look: the style adjustments every widget shares (password
// character, hint timing), the two fonts, and the hints of the few controls
// that carry one.
#pragma once

#include <QFont>
#include <QObject>
#include <QProxyStyle>
#include <QString>
#include <functional>

class QWidget;

namespace velmora {

inline constexpr int kHintWakeUpMs = 500;
inline constexpr int kHintShowMs = 2500;

class VelmoraStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
};

// Installs VelmoraStyle as the application style and the window font as the
// application font, once; later calls do nothing.
void ApplyApplicationLook();

// "MS Sans Serif" and "Small Fonts" are Windows fonts: DejaVu Sans stands in
// at the same pixel heights.
QFont WindowFont();  // 11 px
QFont ListFont();    // 9 px, not antialiased: rows show pure mark colours

// The text of a hint at a point of a scroll area's viewport.
using HintAtPoint = std::function<QString(const QPoint& viewportPos)>;

// Gives a control a hint shown after the pointer rests kHintWakeUpMs over it
// (or over its viewport or scroll bars) and hidden after kHintShowMs. With
// hintAt, the hint over the viewport is what hintAt says for the pointer's
// place; hint stays the control's tool tip and shows elsewhere.
void SetHint(QWidget* control, const QString& hint, HintAtPoint hintAt = {});

}  // namespace velmora
