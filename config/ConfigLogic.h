// What the device settings dialog decides, kept apart from its widgets: the
// usable controls by firmware revision, the alarm levels in cpm, the range
// checks and the option bits written back to the counter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Enabled states and selections of the dialog for one counter.
struct TConfigView {
  bool BuzzerBox = false;
  bool AvEdit = false;
  bool MiEdit = true;
  bool HiEdit = true;
  bool ClickSound = false;
  bool OutPortBox = false;
  bool Output = true;
  bool LEDMode = false;
  bool SaveLog = false;
  bool Result = false;
  int OutputIndex = 0;      // 0 "Low", 1 "High"
  int LEDModeIndex = 0;     // 0 "無効", 1 "有効"
  int ClickSoundIndex = 1;  // 0 "OFF", 1 "ON"
  bool Unsupported = false; // firmware newer than the program knows
};

TConfigView ConfigViewFor(uint8_t revision, uint8_t options);

// Shown when the firmware is newer than the program knows.
extern const char *const UnsupportedText;    // "新しいバージョンが…"
extern const char *const UnsupportedCaption; // "設定不可"

// "0.000 cpm" of level / average.
std::string CpmText(int32_t level, double average);

// New captions of the two cpm labels; an absent one keeps its text. Throws
// EConvertError when a non-empty text is not a number (nothing changes then).
struct TCpmTexts {
  std::optional<std::string> Lv1;
  std::optional<std::string> Lv2;
};
TCpmTexts CpmTexts(const std::string &average, const std::string &level1,
                   const std::string &level2);

// The three edits as numbers, converted in this order before any check.
// Throws EConvertError on an empty text or one that is not a number.
struct TSettingsEntry {
  int32_t Average = 0;
  int32_t Level1 = 0;
  int32_t Level2 = 0;
};
TSettingsEntry ParseSettings(const std::string &average, const std::string &level1,
                             const std::string &level2);

extern const char *const RangeCaption; // "範囲外"
// The message of the first check that fails (averaging before the levels),
// or nothing when the entry can be written.
std::optional<std::string> CheckSettings(const TSettingsEntry &entry);

// The Options byte to write: before revision 12 only the OUT level (the
// other bits are not honoured), from 12 OUT in bit 0, LED in bit 1, click in
// bit 2.
uint8_t ComposeOptions(uint8_t revision, int outputIndex, int ledModeIndex, int clickSoundIndex);
