/*
 * Chooses the interface language from the settings file or the locale, and switches translators on
 * the running application. Both setting readers share one file lookup and differ only in their
 * fallback. UseLanguage replaces the program's translator and has UseQtTranslation replace Qt's;
 * each translator is owned here while installed, and the program's own also serves as the record
 * of the current language.
 */
#include "settings/Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <exception>
#include <memory>
#include <optional>

#include "settings/IniFile.h"

const char *const EnglishTranslationResource = ":/i18n/ostrelle_en.qm";

namespace {
std::unique_ptr<QTranslator> Installed;
std::unique_ptr<QTranslator> QtInstalled; // Qt's own texts (dialogs, buttons)
} // namespace

TLanguage LanguageFromSetting(const std::string &value) {
  // The whole value is compared: "EN" gives English, but "en_US" gives Japanese.
  return QString::fromStdString(value).compare(QLatin1String("en"), Qt::CaseInsensitive) == 0
             ? TLanguage::English
             : TLanguage::Japanese;
}

namespace {
// Window/Language of a settings file that exists and can be read; none else.
std::optional<TLanguage> FileLanguage() {
  const std::string path = SettingsFilePath();
  if (!FileExists(path))
    return std::nullopt;
  try {
    const TIniFile ini(path);
    // A file with a problem reads as empty, so without this check it would yield a language and
    // the callers' fallback would not be used.
    if (ini.Problem() != TIniProblem::None)
      return std::nullopt;
    return LanguageFromSetting(ini.ReadString("Window", "Language", ""));
  } catch (const std::exception &) {
    return std::nullopt;
  }
}
} // namespace

TLanguage LanguageSetting() {
  // Without a file start-up reports the missing file itself.
  return FileLanguage().value_or(TLanguage::Japanese);
}

TLanguage LanguageSettingOrLocale() {
  return FileLanguage().value_or(LocaleLanguage());
}

TLanguage LocaleLanguage() {
  for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const QByteArray value = qgetenv(name);
    // An empty variable counts as unset, and the first non-empty one decides: LC_ALL=C with
    // LANG=ja_JP.UTF-8 gives English.
    if (!value.isEmpty())
      return value.startsWith("ja") ? TLanguage::Japanese : TLanguage::English;
  }
  return TLanguage::English;
}

TLanguage CurrentLanguage() {
  return Installed ? TLanguage::English : TLanguage::Japanese;
}

bool UseQtTranslation(TLanguage language) {
  if (QtInstalled) {
    QCoreApplication::removeTranslator(QtInstalled.get());
    QtInstalled.reset();
  }
  // Qt's texts are English by themselves; Japanese ones come with the
  // system's Qt translations (Debian: qt6-translations-l10n) when installed.
  if (language == TLanguage::English)
    return true;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral("qtbase_ja"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator.get()))
    return false;
  QtInstalled = std::move(translator);
  return true;
}

bool UseLanguage(TLanguage language) {
  // The result is ignored, so missing Qt texts do not make the switch fail.
  UseQtTranslation(language);
  if (Installed) {
    QCoreApplication::removeTranslator(Installed.get());
    Installed.reset();
  }
  if (language == TLanguage::Japanese)
    return true;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QString::fromLatin1(EnglishTranslationResource)) ||
      !QCoreApplication::installTranslator(translator.get()))
    return false;
  // Stored only after loading and installing succeed; after a failure it stays null and
  // CurrentLanguage reports Japanese.
  Installed = std::move(translator);
  return true;
}
