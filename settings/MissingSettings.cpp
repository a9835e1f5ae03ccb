/*
 * Composes a translated text of several lines from checks made on the file system at the time of
 * the call. MissingSettingsText gathers the candidate paths, asks PlaceReason about each of them,
 * and words its closing advice by whether SampleSettingsPath finds a sample. Nothing is cached, so
 * a later call sees files made in the meantime.
 */
#include "settings/MissingSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <system_error>
#include <vector>

#include "settings/IniFile.h"

namespace {

QString Tr(const char *text) {
  return QCoreApplication::translate("TMainForm", text);
}

// Why no settings file was found at a place; empty when there is one.
QString PlaceReason(const std::string &place) {
#ifdef _WIN32
  // Through char8_t the bytes are taken as UTF-8; a plain std::string would be read in the ANSI
  // code page on Windows.
  const std::filesystem::path p(std::u8string(place.begin(), place.end()));
#else
  const std::filesystem::path p(place);
#endif
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(p, ec);
  // A folder on the way that may not be entered hides what is there.
  if (ec == std::errc::permission_denied)
    return Tr(QT_TRANSLATE_NOOP("TMainForm", "読み取れません"));
  // Tested after the permission error, which also sets ec and would otherwise be told as a missing
  // file.
  if (ec || !std::filesystem::exists(status))
    return Tr(QT_TRANSLATE_NOOP("TMainForm", "ありません"));
  if (!std::filesystem::is_regular_file(status))
    return Tr(QT_TRANSLATE_NOOP("TMainForm", "ファイルではありません"));
  // A file's status can be had without the right to read its content, so that right is asked for
  // separately.
  if (!QFileInfo(ToQString(place)).isReadable())
    return Tr(QT_TRANSLATE_NOOP("TMainForm", "読み取れません"));
  return {};
}

} // namespace

std::string SampleSettingsPath() {
  const std::string installed = "/usr/share/doc/ostrelle/ostrelle.sample.ini";
  if (FileExists(installed))
    return installed;
  QDir folder = QFileInfo(ToQString(ExeSettingsFilePath())).absoluteDir();
  // At most three folders, the nearest first: from /src/build/bin it looks in /src/build/bin,
  // /src/build and /src, in each at packaging/ before docs/.
  for (int up = 0; up < 3; ++up) {
    for (const char *sample : {"packaging/ostrelle.sample.ini", "docs/ostrelle.sample.ini"}) {
      const QString candidate = folder.filePath(QString::fromLatin1(sample));
      if (QFileInfo(candidate).isFile())
        return FromQString(QDir::cleanPath(candidate));
    }
    if (!folder.cdUp())
      break;
  }
  return {};
}

QString MissingSettingsText() {
  std::vector<std::string> places;
  // An override replaces both usual places, so it is then the one path listed.
  if (!SettingsFileOverride().empty())
    places.push_back(SettingsFileOverride());
  else
    for (const std::string &place : {ExeSettingsFilePath(), UserSettingsFilePath()})
      if (!place.empty())
        places.push_back(place);

  QString text = Tr(QT_TRANSLATE_NOOP("TMainForm", "設定ファイルを読めません")) +
                 QLatin1Char('\n') + Tr(QT_TRANSLATE_NOOP("TMainForm", "次の場所を探しました:"));
  for (const std::string &place : places) {
    text += QStringLiteral("\n  ") + QDir::toNativeSeparators(ToQString(place));
    const QString reason = PlaceReason(place);
    if (!reason.isEmpty())
      text += QStringLiteral(": ") + reason;
  }
  // Chooses the wording "that place" or "either place" below.
  const bool one = places.size() == 1;
  const std::string sample = SampleSettingsPath();
  text += QLatin1Char('\n');
  if (sample.empty())
    text += one ? Tr(QT_TRANSLATE_NOOP("TMainForm", "見本の設定ファイルが見つかりません。README の "
                                                    "Settings の節を見てその場所に作ってください"))
                : Tr(QT_TRANSLATE_NOOP("TMainForm",
                                       "見本の設定ファイルが見つかりません。README の Settings "
                                       "の節を見てどちらかの場所に作ってください"));
  else
    text +=
        (one ? Tr(QT_TRANSLATE_NOOP("TMainForm", "見本 %1 をその場所にコピーして編集してください"))
             : Tr(QT_TRANSLATE_NOOP("TMainForm",
                                    "見本 %1 をどちらかの場所にコピーして編集してください")))
            .arg(QDir::toNativeSeparators(ToQString(sample)));
  return text;
}

QString MissingSettingsCaption() {
  return QCoreApplication::translate("TMainForm", "環境エラー");
}
