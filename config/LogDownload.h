// The counter's own log: decoding the 128-byte block of the read-log
// exchange into CSV lines, and saving them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "measure/DateTime.h"

// Where the record count and the records sit in the block for a revision,
// and how many records the block has room for.
struct TLogLayout {
  int CountOffset;
  int FirstRecord;
  int Capacity;
};
TLogLayout DeviceLogLayout(uint8_t revision);

// The number of records to write: the count byte, but never more than the
// block holds.
int DeviceLogRecordCount(const std::array<uint8_t, 128> &logData, uint8_t revision);

// One line per record, the first record at 00:00 of the day of 'now', each
// next one AverageTime minutes later. With 'omission' only the first line of
// each day carries the date and the settings fields.
std::vector<std::string> MakeDeviceLogLines(const std::array<uint8_t, 128> &logData,
                                            uint8_t revision, uint8_t averageTime, uint16_t alarm1,
                                            uint16_t alarm2, double background, double coefficient,
                                            bool omission, TDateTime now);

// Writes the lines, each followed by CR LF, replacing the file (name in
// UTF-8). Throws std::runtime_error naming the file when it cannot be
// written.
void SaveLines(const std::string &fileName, const std::vector<std::string> &lines);
