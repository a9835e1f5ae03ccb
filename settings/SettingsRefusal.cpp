#include "settings/SettingsRefusal.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString Tr(const char *text) {
  return QCoreApplication::translate("SettingsRefusal", text);
}
} // namespace

QString IniProblemLine(const std::string &path, TIniProblem problem) {
  QString reason;
  switch (problem) {
  case TIniProblem::None:
    return {};
  case TIniProblem::Unreadable:
    reason = Tr(QT_TRANSLATE_NOOP("SettingsRefusal",
                                  "読み取れません (権限がないか、ファイルではありません)"));
    break;
  case TIniProblem::Utf32:
    reason = Tr(QT_TRANSLATE_NOOP(
        "SettingsRefusal", "UTF-32 には対応していません (UTF-8 か UTF-16 で保存してください)"));
    break;
  case TIniProblem::UnknownEncoding:
    reason = Tr(QT_TRANSLATE_NOOP(
        "SettingsRefusal", "文字コードを判別できません (UTF-8 か UTF-16 で保存してください)"));
    break;
  }
  return Tr(QT_TRANSLATE_NOOP("SettingsRefusal", "設定ファイルを読めません: %1: %2"))
      .arg(QDir::toNativeSeparators(ToQString(path)), reason);
}
