// The settings file reader on arbitrary file contents: every key the file
// seems to hold, and the program's own keys, read in every form. The read
// forms must agree with each other and with the integer conversion.
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FuzzFile.h"
#include "measure/Logging.h"
#include "measure/Schedule.h"
#include "settings/IniFile.h"

namespace {

std::string Trim(const std::string &s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos)
    return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The section and key names of the file, found the simple way: in its bytes
// and in the low bytes of its UTF-16 units in either order, lines ending at
// a line feed or a carriage return.
std::vector<std::pair<std::string, std::string>> NamesIn(const uint8_t *data, size_t size) {
  std::vector<std::string> views(3);
  views[0].assign(reinterpret_cast<const char *>(data), size);
  for (size_t i = 0; i + 1 < size; i += 2) {
    views[1] += data[i + 1] == 0 ? static_cast<char>(data[i]) : '?';
    views[2] += data[i] == 0 ? static_cast<char>(data[i + 1]) : '?';
  }
  std::vector<std::pair<std::string, std::string>> names;
  for (const std::string &text : views) {
    std::string section;
    size_t pos = 0;
    while (pos < text.size() && names.size() < 64) {
      size_t end = text.find_first_of("\r\n", pos);
      if (end == std::string::npos)
        end = text.size();
      const std::string line = Trim(text.substr(pos, end - pos));
      pos = end + 1;
      if (!line.empty() && line[0] == '[') {
        section = Trim(line.substr(1, line.find(']') - 1));
      } else if (const size_t eq = line.find('='); eq != std::string::npos) {
        names.emplace_back(section, Trim(line.substr(0, eq)));
      }
    }
  }
  return names;
}

size_t CodePoints(const std::string &s) {
  size_t n = 0;
  for (char c : s)
    n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool PlainDecimal(const std::string &s) {
  size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos)
    return false;
  if (s[i] == '+' || s[i] == '-')
    ++i;
  return i < s.size() && s.find_first_not_of("0123456789", i) == std::string::npos;
}

void CheckKey(const TIniFile &ini, const std::string &section, const std::string &key) {
  const std::string a = ini.ReadString(section, key, "a");
  const bool found = a == ini.ReadString(section, key, "b");
  const int32_t i1 = ini.ReadInteger(section, key, 7);
  const int32_t i2 = ini.ReadInteger(section, key, -9);
  const double f = ini.ReadFloat(section, key, NAN);
  FUZZ_CHECK(std::isnan(f) || std::isfinite(f));
  FUZZ_CHECK(ini.ReadBool(section, key, false) == (ini.ReadInteger(section, key, 0) != 0));
  FUZZ_CHECK(ini.ReadBool(section, key, true) == (ini.ReadInteger(section, key, 1) != 0));
  if (!found) {
    FUZZ_CHECK(i1 == 7 && i2 == -9 && std::isnan(f));
    return;
  }
  FUZZ_CHECK(a.find('\n') == std::string::npos);
  FUZZ_CHECK(CodePoints(a) <= 2047);
  const auto n = TryStrToInt(a);
  FUZZ_CHECK(i1 == n.value_or(7) && i2 == n.value_or(-9));
  if (n && PlainDecimal(a))
    FUZZ_CHECK(f == static_cast<double>(*n));
  if (a.empty())
    FUZZ_CHECK(std::isnan(f));
}

// The keys the program reads.
const std::pair<const char *, const char *> ProgramKeys[] = {
    {"Window", "Top"},
    {"Window", "Left"},
    {"Port", "COM"},
    {"Port", "Extra"},
    {"Graph", "Coefficient"},
    {"Graph", "BackGround"},
    {"Graph", "AverageMinute"},
    {"Graph", "ViewMinute"},
    {"Graph", "YStep"},
    {"Logging", "Save"},
    {"Logging", "SaveMinute"},
    {"Logging", "Folder"},
    {"Logging", "Omission"},
    {"Schedule", "0"},
    {"Schedule", "9"},
    {"", ""},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WriteScratch(data, size);
  const TIniFile ini(ScratchPath());
  for (const auto &[section, key] : NamesIn(data, size)) {
    CheckKey(ini, section, key);
    // A file not understood reads as nothing at all.
    if (ini.Problem() != TIniProblem::None)
      FUZZ_CHECK(ini.ReadString(section, key, "\x01") == "\x01");
  }
  for (const auto &[section, key] : ProgramKeys)
    CheckKey(ini, section, key);
  for (const TTickData &entry : ReadSchedules(ini))
    FUZZ_CHECK(entry.Size > 0 && entry.Data.empty() && !entry.Command.empty());
  return 0;
}
