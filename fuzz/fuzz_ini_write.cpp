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

// The file as code units: bytes, or UTF-16 units in the file's byte order
// after its byte-order mark (an odd last byte counted as a unit of its own).
std::vector<uint32_t> Units(const std::string &file, TIniEncoding encoding, bool bom) {
  std::vector<uint32_t> units;
  if (encoding == TIniEncoding::Utf8) {
    for (char c : file)
      units.push_back(static_cast<unsigned char>(c));
    return units;
  }
  const size_t hi = encoding == TIniEncoding::Utf16BE ? 0 : 1;
  size_t i = bom ? 2 : 0;
  for (; i + 1 < file.size(); i += 2)
    units.push_back(static_cast<unsigned char>(file[i + 1 - hi]) |
                    static_cast<unsigned char>(file[i + hi]) << 8);
  if (i < file.size())
    units.push_back(0x10000 | static_cast<unsigned char>(file[i]));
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
  const TIniEncoding encoding = ini.Encoding();
  const bool bom = ini.HasUtf16Bom();
  bool refused = false;
  try {
    ini.WriteString(section, key, value);
  } catch (const EIniFileError &) {
    refused = true;
  }
  // The scratch file is always writable: only a file not understood is
  // refused, and then left as it was.
  FUZZ_CHECK(refused == (ini.Problem() != TIniProblem::None));
  if (refused) {
    FUZZ_CHECK(ReadScratch() == before);
    return 0;
  }
  FUZZ_CHECK(ini.ReadString(section, key, "\x01") == value);
  const TIniFile reread(ScratchPath());
  FUZZ_CHECK(reread.ReadString(section, key, "\x01") == value);
  FUZZ_CHECK(reread.Encoding() == encoding && reread.HasUtf16Bom() == bom);

  // Outside the common beginning and end of the two files lies one change:
  // the old value gave way to (part of) the new one, or one line (with its
  // section header when the section was missing) was added.
  const std::vector<uint32_t> a = Units(before, encoding, bom),
                              b = Units(ReadScratch(), encoding, bom);
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head])
    ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    ++tail;
  const std::vector<uint32_t> removed(a.begin() + head, a.end() - tail);
  const std::vector<uint32_t> added(b.begin() + head, b.end() - tail);
  // No line break went: a line feed, or a carriage return in a file whose
  // lines end in one alone (elsewhere it is part of a line).
  FUZZ_CHECK(std::find(removed.begin(), removed.end(), '\n') == removed.end());
  if (std::find(a.begin(), a.end(), '\n') == a.end())
    FUZZ_CHECK(std::find(removed.begin(), removed.end(), '\r') == removed.end());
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
      for (const std::string eol : {"\n", "\r\n", "\r"})
        oneLine = oneLine || Within(eol + "[" + section + "]" + eol + key + "=" + value + eol, put);
    }
    FUZZ_CHECK(oneLine);
  } else {
    FUZZ_CHECK(Within(value, added));
  }
  return 0;
}
