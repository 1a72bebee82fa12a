#pragma once
// What a screen reader is told of a window, read in the program through Qt's accessibility
// interfaces: the controls that take input but have no name.

#include <QStringList>

class QWidget;

// The shown controls under `window` that take input (keyboard focus, or the role of a
// button, box, edit, list, table, tab or slider) and have an empty accessible name, each as
// the trail of roles and names that leads to it. Hidden controls are left out with
// everything under them; items of lists and tables are named by their content.
[[nodiscard]] QStringList UnnamedInputs(QWidget* window);
