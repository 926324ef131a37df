// Helpers the window's control building shares with its handlers.
#pragma once

class QLineEdit;

namespace velmora {

// A field the user may edit or not: read-only fields are drawn in the menu
// colour, editable ones on the ordinary text background.
void ShowEditable(QLineEdit* edit, bool editable);

}  // namespace velmora
