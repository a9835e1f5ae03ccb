// Writing one key into a settings file of arbitrary bytes: the value reads
// back, and every byte of the file outside the one value (or the one added
// line) is kept.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzFile.h"
#include "settings/IniFile.h"

namespace {

// Names and values from a plain alphabet: what the program writes. Names
// never hold the characters that end them; values have no blanks at the ends.
std::string Plain(const std::string &raw, const char *alphabet, size_t n) {
  std::string out;
  for (char c : raw)
    out += alphabet[static_cast<unsigned char>(c) % n];
  return out;
}

constexpr char NameChars[] = "ABCXYZabcxyz019_.-";
constexpr char ValueChars[] = "Aa09 .-=;[]$x\"'";

// The file as code units: bytes, or UTF-16 units after a byte-order mark
// (an odd last byte counted as a unit of its own).
std::vector<uint32_t> Units(const std::string &file) {
  std::vector<uint32_t> units;
  if (file.size() >= 2 && static_cast<unsigned char>(file[0]) == 0xFF &&
      static_cast<unsigned char>(file[1]) == 0xFE) {
    size_t i = 2;
    for (; i + 1 < file.size(); i += 2)
      units.push_back(static_cast<unsigned char>(file[i]) | static_cast<unsigned char>(file[i + 1])
                                                                << 8);
    if (i < file.size())
      units.push_back(0x10000 | static_cast<unsigned char>(file[i]));
  } else {
    for (char c : file)
      units.push_back(static_cast<unsigned char>(c));
  }
  return units;
}

// Whether part lies, unit for unit, within text.
bool Within(const std::string &text, const std::vector<uint32_t> &part) {
  if (part.empty())
    return true; // an empty value in place of the old one
  const std::vector<uint32_t> hay(text.begin(), text.end());
  return std::search(hay.begin(), hay.end(), part.begin(), part.end()) != hay.end();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string section = Plain(in.ConsumeRandomLengthString(12), NameChars, 18);
  const std::string key = Plain(in.ConsumeRandomLengthString(12), NameChars, 18);
  std::string value = Plain(in.ConsumeRandomLengthString(24), ValueChars, 15);
  if (section.empty() || key.empty())
    return 0;
  value.erase(0, value.find_first_not_of(' '));
  value.erase(value.find_last_not_of(' ') + 1);
  // A value in quotes reads back without them; the program never writes one.
  if (!value.empty() && (value[0] == '"' || value[0] == '\''))
    value[0] = 'q';
  const std::vector<uint8_t> rest = in.ConsumeRemainingBytes<uint8_t>();
  WriteScratch(rest.data(), rest.size());
  const std::string before(rest.begin(), rest.end());

  TIniFile ini(ScratchPath());
  try {
    ini.WriteString(section, key, value);
  } catch (const EIniFileError &) {
    std::abort(); // the scratch file is always writable
  }
  FUZZ_CHECK(ini.ReadString(section, key, "\x01") == value);
  FUZZ_CHECK(TIniFile(ScratchPath()).ReadString(section, key, "\x01") == value);

  // Outside the common beginning and end of the two files lies one change:
  // the old value gave way to (part of) the new one, or one line (with its
  // section header when the section was missing) was added.
  const std::vector<uint32_t> a = Units(before), b = Units(ReadScratch());
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head])
    ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    ++tail;
  const std::vector<uint32_t> removed(a.begin() + head, a.end() - tail);
  const std::vector<uint32_t> added(b.begin() + head, b.end() - tail);
  FUZZ_CHECK(std::find(removed.begin(), removed.end(), '\n') == removed.end());
  if (removed.empty()) {
    // One stretch of the line was put in somewhere at or before the common
    // beginning's end (where the line's first characters repeat those after
    // it, the common beginning reaches into it).
    const size_t d = b.size() - a.size();
    bool oneLine = false;
    for (size_t i = head + 1; !oneLine && i-- > 0;) {
      if (!std::equal(a.begin() + i, a.end(), b.begin() + i + d))
        continue;
      const std::vector<uint32_t> put(b.begin() + i, b.begin() + i + d);
      for (const std::string eol : {"\n", "\r\n"})
        oneLine = oneLine || Within(eol + "[" + section + "]" + eol + key + "=" + value + eol, put);
    }
    FUZZ_CHECK(oneLine);
  } else {
    FUZZ_CHECK(Within(value, added));
  }
  return 0;
}
