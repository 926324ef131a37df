// The program's look: the style adjustments every widget shares (password
// character, hint timing), the two fonts, and the hints of the few controls
// that carry one.
#pragma once

#include <QFont>
#include <QObject>
#include <QProxyStyle>
#include <QString>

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

// Gives a control a hint shown after the pointer rests kHintWakeUpMs over it
// (or over its viewport or scroll bars) and hidden after kHintShowMs.
void SetHint(QWidget* control, const QString& hint);

}  // namespace velmora
