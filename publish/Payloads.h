// The JSON payloads of the live values and of the log messages, and the
// alarm level a count rate reaches.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "measure/DateTime.h"

struct TPeriodLine;

// Local time with its UTC offset, 2026-12-16T12:00:05+01:00.
QString IsoTime(TDateTime t);
QByteArray StatePayload(TDateTime t, uint32_t count, double cpm, double dose);
QByteArray LogPayload(const TPeriodLine &period);
// 0, 1 or 2: the highest of the counter's alarm levels (counts per averaging
// period of averageTime minutes, 0 counting as 1) that cpm reaches.
int AlarmLevel(double cpm, uint8_t averageTime, uint16_t level1, uint16_t level2);
