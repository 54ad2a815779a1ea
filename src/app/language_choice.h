// The language the windows are asked to speak, by its word on the command line or in the settings.
#pragma once

#include <optional>
#include <string_view>

namespace tessaro {

// Designed: the texts as designed (Chinese where the design is Chinese). English: the English
// translation. Locale: the translation the locale's languages ask for, else the designed texts.
enum class Language { Designed, English, Locale };

// "zh", "en" or "locale"; nullopt for any other word.
inline std::optional<Language> language_named(std::string_view word) {
    if (word == "zh") return Language::Designed;
    if (word == "en") return Language::English;
    if (word == "locale") return Language::Locale;
    return std::nullopt;
}

} // namespace tessaro
