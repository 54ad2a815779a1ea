// Which translation the windows load: none unless the command line or a remembered setting asks.
#pragma once

#include "language_choice.h"

#include <QString>

class QLocale;
class QTranslator;

namespace tessaro {

// The settings file in the configuration folder (an INI file; the program only reads it).
QString settings_file();

// The language remembered in `file` under the key "language" (zh, en or locale). Designed when the
// file or the key is missing; a word it does not know keeps the designed texts and says so in `warning`.
Language remembered_language(const QString& file, QString* warning);

// Loads into `translator` the translation `choice` asks for. False when the designed texts stay:
// Designed, or Locale with a locale whose first language with a translation or Chinese is Chinese,
// or one with no translation at all (C, POSIX).
bool load_translation(QTranslator& translator, Language choice, const QLocale& locale);

} // namespace tessaro
