/*
 * Turns a settings file problem or the state of a lock into one translated line, or into an empty
 * string when there is nothing to report. Both functions just read what they are given, so the
 * caller loads the file or tries the lock first and passes the result in.
 */
#include "settings/SettingsRefusal.h"

#include "settings/OwnerLock.h"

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
  // Both values go into a single arg() call, which fills the places in one pass: a "%2" inside the
  // path stays as it is. Two chained calls would replace it with the reason.
  return Tr(QT_TRANSLATE_NOOP("SettingsRefusal", "設定ファイルを読めません: %1: %2"))
      .arg(QDir::toNativeSeparators(ToQString(path)), reason);
}

QString OwnerLockLine(const TOwnerLock &lock) {
  const QString place = QDir::toNativeSeparators(ToQString(lock.Place()));
  const bool folder = lock.IsFolder();
  switch (lock.State()) {
  case TOwnerLock::TState::Free:
  case TOwnerLock::TState::Taken:
  case TOwnerLock::TState::NoFolder:
    return {};
  case TOwnerLock::TState::Held:
    // 0 stands for an owner that could not be told, so the line without a PID is used rather than
    // one naming process 0.
    if (lock.Holder() == 0)
      return (folder ? Tr(QT_TRANSLATE_NOOP("SettingsRefusal",
                                            "ログフォルダ %1 は別のプログラムが使用中です"))
                     : Tr(QT_TRANSLATE_NOOP("SettingsRefusal",
                                            "設定ファイル %1 は別のプログラムが使用中です")))
          .arg(place);
    return (folder
                ? Tr(QT_TRANSLATE_NOOP("SettingsRefusal",
                                       "ログフォルダ %1 は別のプログラム (PID %2) が使用中です"))
                : Tr(QT_TRANSLATE_NOOP("SettingsRefusal",
                                       "設定ファイル %1 は別のプログラム (PID %2) が使用中です")))
        .arg(place, QString::number(lock.Holder()));
  // Leaves the switch for the return below, which adds the system's error number.
  case TOwnerLock::TState::Failed:
    break;
  }
  return (folder ? Tr(QT_TRANSLATE_NOOP("SettingsRefusal",
                                        "ログフォルダ %1 をロックできません (システムエラー %2)"))
                 : Tr(QT_TRANSLATE_NOOP("SettingsRefusal",
                                        "設定ファイル %1 をロックできません (システムエラー %2)")))
      .arg(place, QString::number(lock.Error()));
}
