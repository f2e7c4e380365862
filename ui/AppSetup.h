#pragma once

#include <QIcon>

namespace wordtrie {

// The program's icon: the installed theme icon, or the copy built into the
// program when the theme has none.
QIcon AppIcon();

// The program's name and version, for any application object.
void SetUpNames();

// Names the program to the desktop (so that its windows map to its menu
// entry), sets its window icon and loads Qt's translations for the system's
// language. Call once, right after the application object is made.
void SetUpApplication();

}  // namespace wordtrie
