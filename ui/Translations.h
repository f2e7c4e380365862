#pragma once

#include <QLocale>

namespace wordtrie {

// Loads Qt's own translations for `locale` into the application, so that the
// buttons and labels of its dialogs and boxes speak the user's language.
// Returns false when Qt has no translation for it (the texts stay English).
bool LoadQtTranslations(const QLocale& locale = QLocale());

}  // namespace wordtrie
