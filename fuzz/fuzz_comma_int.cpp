// Comma text and integer conversion on arbitrary text. Items are checked
// against what the splitter promises; integers against a conversion done
// independently here and against writing them back.
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzFile.h"
#include "settings/IniFile.h"

namespace {

bool IsSeparator(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

// The integer rules once more, with arbitrary precision kept as "too big".
std::optional<int64_t> Reference(const std::string &s) {
  size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos)
    return std::nullopt;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-')
    negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == s.size())
    return std::nullopt;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int d = -1;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    if (d < 0)
      return std::nullopt;
    v = v * base + d;
    if (v > 0xFFFFFFFFll)
      return std::nullopt;
  }
  if (base == 16)
    return static_cast<int32_t>(
        static_cast<uint32_t>(negative ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v)));
  if (negative)
    v = -v;
  if (v < INT32_MIN || v > INT32_MAX)
    return std::nullopt;
  return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);

  const auto n = TryStrToInt(text);
  const auto r = Reference(text);
  FUZZ_CHECK(n.has_value() == r.has_value());
  if (n) {
    FUZZ_CHECK(*n == *r);
    FUZZ_CHECK(StrToInt(text) == *n);
    FUZZ_CHECK(TryStrToInt(std::to_string(*n)) == n);
  } else {
    bool thrown = false;
    try {
      StrToInt(text);
    } catch (const EConvertError &) {
      thrown = true;
    }
    FUZZ_CHECK(thrown);
  }

  // Items never hold more than the text, and an unquoted item never holds a
  // separator or a comma. Splitting the items again, each quoted, gives the
  // same items.
  const auto items = SplitCommaText(text);
  size_t total = 0;
  std::string joined;
  for (const std::string &item : items) {
    total += item.size();
    FUZZ_CHECK(item.find('\0') == std::string::npos);
    std::string quoted = "\"";
    for (char c : item)
      quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    joined += (joined.empty() ? "" : ",") + quoted + "\"";
  }
  FUZZ_CHECK(total <= size);
  if (!items.empty()) {
    FUZZ_CHECK(SplitCommaText(joined) == items);
  }
  for (const std::string &item : SplitCommaText(text)) {
    if (text.find('"') == std::string::npos) {
      FUZZ_CHECK(item.find(',') == std::string::npos);
      for (char c : item)
        FUZZ_CHECK(!IsSeparator(c));
    }
  }
  return 0;
}
