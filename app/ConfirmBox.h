#pragma once
// The standard confirmation box: caption "Confirm", a question-mark icon, the
// text, and the buttons "OK" (default, Enter) and "Cancel" (Esc), centred on
// the screen.
#include <QString>

class QWidget;

// True only when the user chooses "OK"; Esc and the close box answer no.
bool confirmBox(const QString& text, QWidget* parent = nullptr);
