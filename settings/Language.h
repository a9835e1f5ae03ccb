// The interface language. Every text is written in Japanese, the language
// the counter's users know; Window/Language=en in the settings file turns the
// interface English. Numbers, files, the settings file and the device
// protocol stay the same in either language.
#pragma once

#include <string>

enum class TLanguage { Japanese, English };

// The language a Window/Language value asks for: "en" (in any case) is
// English, anything else, or nothing, Japanese.
TLanguage LanguageFromSetting(const std::string &value);

// Reads Window/Language from the settings file; Japanese when there is no
// file or it cannot be read.
TLanguage LanguageSetting();
// What is said before any window exists (--help, the usage line, an argument
// it does not take, no display): Window/Language of the settings file when
// that file can be read, else the user's locale, as for a missing file.
TLanguage LanguageSettingOrLocale();

// The language of the user's locale (LC_ALL, else LC_MESSAGES, else LANG):
// Japanese for one starting with "ja", English for any other. Without a
// settings file the program cannot know the interface language; this is
// what the message that says so is shown in.
TLanguage LocaleLanguage();
// The language installed last by UseLanguage (Japanese before any).
TLanguage CurrentLanguage();

// Installs the translator for the language on the running application (or
// removes it for Japanese). False when the English translation cannot be
// loaded; the interface then stays Japanese.
bool UseLanguage(TLanguage language);

// Installs Qt's own translation of its dialogs and buttons for the language
// (Japanese: qtbase_ja from Qt's translations folder); false when it is not
// installed there, and Qt's texts stay English.
bool UseQtTranslation(TLanguage language);

// The resource holding the compiled English translation.
extern const char *const EnglishTranslationResource;
