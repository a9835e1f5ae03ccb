#include "settings/MissingSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <vector>

#include "settings/IniFile.h"

std::string SampleSettingsPath() {
  // Installed by the package; else the source tree's, above the build folder.
  const std::string installed = "/usr/share/doc/ostrelle/ostrelle.sample.ini";
  const QString source =
      QFileInfo(ToQString(ExeSettingsFilePath())).absolutePath() + "/../docs/ostrelle.sample.ini";
  if (!FileExists(installed) && QFileInfo(source).isFile())
    return FromQString(QDir::cleanPath(source));
  return installed;
}

QString MissingSettingsText() {
  QString text = QCoreApplication::translate("TMainForm", "設定ファイルを読めません") +
                 QLatin1Char('\n') +
                 QCoreApplication::translate("TMainForm", "次の場所を探しました:");
  const std::vector<std::string> places =
      SettingsFileOverride().empty()
          ? std::vector<std::string>{ExeSettingsFilePath(), UserSettingsFilePath()}
          : std::vector<std::string>{SettingsFileOverride()};
  for (const std::string &place : places)
    if (!place.empty())
      text += QStringLiteral("\n  ") + QDir::toNativeSeparators(ToQString(place));
  text += QLatin1Char('\n') +
          QCoreApplication::translate("TMainForm",
                                      "見本 %1 をどちらかの場所にコピーして編集してください")
              .arg(QDir::toNativeSeparators(ToQString(SampleSettingsPath())));
  return text;
}

QString MissingSettingsCaption() {
  return QCoreApplication::translate("TMainForm", "環境エラー");
}
