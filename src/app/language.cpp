// Which translation the windows load: none unless the command line or a remembered setting asks.
#include "language.h"

#include "platform/paths.h"

#include <QLocale>
#include <QSettings>
#include <QTranslator>

namespace tessaro {

namespace {

// The compiled translations are built into the program.
const QString kTranslations = QStringLiteral(":/i18n");

bool load_named(QTranslator& translator, const QString& name) {
    return translator.load(QStringLiteral("tessaro_") + name, kTranslations);
}

} // namespace

QString settings_file() { return paths::config_dir() + QStringLiteral("/tessaro.conf"); }

Language remembered_language(const QString& file, QString* warning) {
    const QSettings settings(file, QSettings::IniFormat);
    const QString word = settings.value(QStringLiteral("language")).toString().trimmed();
    if (word.isEmpty()) return Language::Designed;
    if (const auto chosen = language_named(word.toStdString())) return *chosen;
    if (warning)
        *warning = QStringLiteral("unknown language '%1' in %2 (zh, en or locale): the designed texts are shown")
                       .arg(word, file);
    return Language::Designed;
}

bool load_translation(QTranslator& translator, Language choice, const QLocale& locale) {
    switch (choice) {
    case Language::Designed: return false;
    case Language::English: return load_named(translator, QStringLiteral("en"));
    case Language::Locale: break;
    }
    // The user's languages in their order of preference: the first one the program speaks wins.
    // Chinese is the design itself; "C" and "POSIX" ask for no translation.
    for (const QString& tag : locale.uiLanguages()) {
        const QLocale wanted(tag);
        if (wanted.language() == QLocale::Chinese || wanted.language() == QLocale::C) return false;
        QString name = wanted.name(); // en_US
        if (load_named(translator, name)) return true;
        if (name = QLocale::languageToCode(wanted.language()); load_named(translator, name)) return true;
    }
    return false;
}

} // namespace tessaro
