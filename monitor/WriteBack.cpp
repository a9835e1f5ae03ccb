/*
 * Writes integer settings one at a time and gathers those whose write throws. The first error
 * supplies the reason in the warning, and every failed setting is named in it; an empty result
 * means that no write threw.
 */
#include "monitor/WriteBack.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include "measure/LogFile.h"
#include "monitor/HoldNotice.h"
#include "settings/IniFile.h"
#include "settings/SettingsRefusal.h"

namespace {
// These functions are outside TMonitor, so they name its translation context themselves;
// QT_TRANSLATE_NOOP marks the literals under the same context for extraction.
QString Tr(const char *text) {
  return QCoreApplication::translate("TMonitor", text);
}

// "[Window] Top, Left; [Port] COM": as the settings file names them.
QString SettingNames(const std::vector<TWriteBackValue> &values) {
  QStringList sections;
  QString section;
  for (const TWriteBackValue &value : values) {
    // Only neighbouring values are grouped: Window, Port, Window would name [Window] twice. The
    // isEmpty test lets the first value open its group even if its section name is empty, and
    // keeps back() below valid.
    if (sections.isEmpty() || section != QString::fromStdString(value.Section)) {
      section = QString::fromStdString(value.Section);
      sections << QStringLiteral("[%1] ").arg(section) + QString::fromStdString(value.Key);
    } else {
      sections.back() += QStringLiteral(", ") + QString::fromStdString(value.Key);
    }
  }
  return sections.join(QStringLiteral("; "));
}
} // namespace

std::optional<TNotice> WriteBackSettings(const std::string &path,
                                         const std::vector<TWriteBackValue> &values) {
  TIniFile ini(path);
  std::vector<TWriteBackValue> unsaved;
  std::optional<EIniFileError> first;
  for (const TWriteBackValue &value : values) {
    try {
      ini.WriteInteger(value.Section, value.Key, value.Value);
    } catch (const EIniFileError &e) {
      unsaved.push_back(value);
      // Later failures add only their setting's name; their own reasons are dropped.
      if (!first)
        first = e;
    }
  }
  if (!first)
    return std::nullopt;
  // The file's own problem, or the system's reason, never the exception's
  // English.
  QString line =
      first->Problem() != TIniProblem::None
          ? IniProblemLine(path, first->Problem())
          : Tr(QT_TRANSLATE_NOOP("TMonitor", "設定ファイルに書き込めません: %1: %2"))
                .arg(QDir::toNativeSeparators(ToQString(path)),
                     WriteProblemText(WriteProblemOf(first->SystemError()), first->SystemError()));
  // unsaved is filled together with first, so the list has at least one name here.
  line +=
      QLatin1Char('\n') + Tr(QT_TRANSLATE_NOOP("TMonitor", "次の設定は保存されませんでした: %1"))
                              .arg(SettingNames(unsaved));
  return TNotice{line, Tr(QT_TRANSLATE_NOOP("TMonitor", "設定保存エラー")), TMessageIcon::Warning};
}
