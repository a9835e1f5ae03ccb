/*
 * Turns a counter's revision and option byte into the dialog's control states, and the dialog's
 * texts and selections back into checked numbers and an option byte. On the way to the device,
 * ParseSettings converts the texts, CheckSettings tests the ranges and ComposeOptions packs the
 * bits that ConfigViewFor unpacks. The functions share no state and touch no widgets.
 */
#include "config/ConfigLogic.h"

#include <QCoreApplication>
#include <limits>

#include "measure/DateTime.h"
#include "settings/IniFile.h"

// Shown by the settings dialog, which translates them in its own context.
const char *const UnsupportedText = QT_TRANSLATE_NOOP(
    "TConfigForm", "新しいバージョンがリリースされていないかチェックしてください");
const char *const UnsupportedCaption = QT_TRANSLATE_NOOP("TConfigForm", "設定不可");
const char *const RangeCaption = QT_TRANSLATE_NOOP("TConfigForm", "範囲外");

TConfigView ConfigViewFor(uint8_t revision, uint8_t options) {
  TConfigView v; // the reset states
  if (revision <= 11) {
    // Old firmware has only the OUT level; any set bit means "High".
    v.OutputIndex = options != 0 ? 1 : 0;
    v.LEDModeIndex = 0;
    v.ClickSoundIndex = 1;
  } else {
    // Options 5 (binary 101) selects output 1, LED mode 0 and click sound 1. ComposeOptions must
    // keep the same bit order.
    v.OutputIndex = options & 1;
    v.LEDMode = true;
    v.LEDModeIndex = (options >> 1) & 1;
    v.ClickSound = true;
    v.ClickSoundIndex = (options >> 2) & 1;
  }
  if (revision >= 13)
    v.AvEdit = true;
  // From revision 15 these four stay off, while the controls enabled above stay enabled beside the
  // Unsupported flag.
  if (revision <= 14) {
    v.BuzzerBox = true;
    v.OutPortBox = true;
    v.SaveLog = true;
    v.Result = true;
  } else {
    v.Unsupported = true;
  }
  return v;
}

std::string CpmText(int32_t level, double average) {
  return FormatFloat("0.000 cpm", level / average);
}

TCpmTexts CpmTexts(const std::string &average, const std::string &level1,
                   const std::string &level2) {
  TCpmTexts texts;
  if (average.empty())
    return texts;
  const double a = StrToInt(average);
  // A zero average would divide by zero in CpmText, so both captions are left absent.
  if (!(a > 0))
    return texts;
  if (!level1.empty())
    texts.Lv1 = CpmText(StrToInt(level1), a);
  // If this conversion throws, Lv1 is lost with the local result, so the caller never sees half an
  // update.
  if (!level2.empty())
    texts.Lv2 = CpmText(StrToInt(level2), a);
  return texts;
}

TSettingsEntry ParseSettings(const std::string &average, const std::string &level1,
                             const std::string &level2) {
  TSettingsEntry e;
  e.Average = StrToInt(average);
  e.Level1 = StrToInt(level1);
  e.Level2 = StrToInt(level2);
  return e;
}

std::optional<std::string> CheckSettings(const TSettingsEntry &entry) {
  if (entry.Average < 1 || entry.Average > 255)
    return QCoreApplication::translate("TConfigForm", "平均は1～255の範囲で設定してください")
        .toStdString();
  // The levels are still 32-bit here, so 65536 is refused rather than wrapping to 0 in a 16-bit
  // field.
  constexpr int32_t top = std::numeric_limits<uint16_t>::max();
  if (entry.Level1 < 0 || entry.Level2 < 0 || entry.Level1 > top || entry.Level2 > top)
    return QCoreApplication::translate("TConfigForm", "警告レベルは0～%1の範囲で設定してください")
        .arg(top)
        .toStdString();
  return std::nullopt;
}

uint8_t ComposeOptions(uint8_t revision, int outputIndex, int ledModeIndex, int clickSoundIndex) {
  if (revision < 12)
    return static_cast<uint8_t>(outputIndex & 1);
  // Selections 1, 0, 1 give 1 | 0 | 4 = 5; each mask keeps an index from spilling into its
  // neighbour's bit.
  return static_cast<uint8_t>((outputIndex & 1) | ((ledModeIndex & 1) << 1) |
                              ((clickSoundIndex & 1) << 2));
}
