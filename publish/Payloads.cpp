/*
 * Turns measured values into compact JSON payloads, and a count rate into an alarm level. Both
 * payload builders take their times from IsoTime and round rates and doses before storing them as
 * numbers. The alarm level is worked out apart from them, from its arguments alone.
 */
#include "publish/Payloads.h"

#include <QDate>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTime>

#include "measure/Logging.h"

namespace {

// The number as the status bar or the log line rounds it.
double Rounded(const char *pattern, double value) {
  // Formatted and parsed back, so the JSON holds a number, not a string: 0.1234 under "0.000"
  // becomes 0.123.
  return QByteArray::fromStdString(FormatFloat(pattern, value)).toDouble();
}

QByteArray Json(const QJsonObject &object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QString IsoTime(TDateTime t) {
  const TDateParts p = DecodeDateTime(t);
  const QDateTime local(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second));
  // Always the numeric offset, also where it is zero.
  const int offset = local.offsetFromUtc() / 60;
  // The sign is written apart, so division and remainder need a positive value: -210 gives
  // "-03:30".
  const int minutes = offset < 0 ? -offset : offset;
  return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
         QStringLiteral("%1:%2")
             .arg(minutes / 60, 2, 10, QLatin1Char('0'))
             .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray StatePayload(TDateTime t, uint32_t count, double cpm, double dose) {
  // QJsonValue takes no unsigned type; qint64 holds every uint32_t.
  return Json({{"time", IsoTime(t)},
               {"count", static_cast<qint64>(count)},
               {"cpm", Rounded("0", cpm)},
               {"usvh", Rounded("0.000", dose)}});
}

QByteArray LogPayload(const TPeriodLine &period) {
  return Json({{"start", IsoTime(period.Start)},
               {"end", IsoTime(period.End)},
               {"start_count", period.StartCount},
               {"counts", period.Counts},
               {"cpm", Rounded("0.0", period.Cpm)},
               {"usvh", Rounded("0.000", period.Dose)},
               {"line", QString::fromStdString(period.Line)}});
}

int AlarmLevel(double cpm, uint8_t averageTime, uint16_t level1, uint16_t level2) {
  // A level of 100 over 10 minutes is reached at 10 cpm.
  const double minutes = averageTime == 0 ? 1.0 : averageTime;
  if (cpm >= level2 / minutes)
    return 2;
  if (cpm >= level1 / minutes)
    return 1;
  return 0;
}
