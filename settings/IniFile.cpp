#include "settings/IniFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr size_t MaxValueLength = TIniFile::MaxValueLength;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Codes 1..32: what comma text treats as separators.
bool IsControlOrSpace(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i]))
      return false;
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

bool HasUtf8Bom(const std::string &text) {
  return text.rfind("\xEF\xBB\xBF", 0) == 0;
}

void AppendUtf8(std::string &out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16 to UTF-8. An unpaired surrogate is kept as its own three-byte
// sequence, so that a file written back is the same file.
std::string Utf16ToUtf8(const char *data, size_t size, bool bigEndian) {
  std::string out;
  out.reserve(size);
  const size_t hi = bigEndian ? 0 : 1;
  auto unit = [data, hi](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(data[i + 1 - hi]) |
                                 (static_cast<unsigned char>(data[i + hi]) << 8));
  };
  for (size_t i = 0; i + 1 < size; i += 2) {
    uint32_t cp = unit(i);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < size) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(out, cp);
  }
  return out;
}

void AppendUtf16(QByteArray &out, uint32_t unit, bool bigEndian) {
  const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
  out += bigEndian ? high : low;
  out += bigEndian ? low : high;
}

// UTF-8 (surrogates accepted, see above) to UTF-16; a byte that does not
// decode becomes U+FFFD.
QByteArray Utf8ToUtf16(const std::string &text, bool bigEndian) {
  QByteArray out;
  out.reserve(static_cast<qsizetype>(text.size() * 2));
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const auto b = static_cast<unsigned char>(text[i]);
    size_t len = 0;
    uint32_t cp = 0, min = 0;
    if (b < 0x80) {
      len = 1, cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, cp = b & 0x07, min = 0x10000;
    }
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (ok && (cp < min || cp > 0x10FFFF))
      ok = false;
    if (!ok) {
      AppendUtf16(out, 0xFFFD, bigEndian);
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      AppendUtf16(out, 0xD800 + (cp >> 10), bigEndian);
      AppendUtf16(out, 0xDC00 + (cp & 0x3FF), bigEndian);
    } else {
      AppendUtf16(out, cp, bigEndian);
    }
    i += len;
  }
  return out;
}

bool StartsWith(const QByteArray &data, const char *prefix, qsizetype length) {
  return data.size() >= length && std::equal(prefix, prefix + length, data.constData());
}

// How the bytes of a file are text. A UTF-8 byte-order mark stays part of
// the text (it is written back as it was); a UTF-16 one is not.
struct TDetected {
  TIniProblem Problem = TIniProblem::None;
  TIniEncoding Encoding = TIniEncoding::Utf8;
  bool Bom = false;
};

TDetected Detect(const QByteArray &data) {
  TDetected found;
  // UTF-32's marks first: FF FE 00 00 also starts like UTF-16LE.
  if (StartsWith(data, "\xFF\xFE\0\0", 4) || StartsWith(data, "\0\0\xFE\xFF", 4)) {
    found.Problem = TIniProblem::Utf32;
    return found;
  }
  if (StartsWith(data, "\xEF\xBB\xBF", 3))
    return found;
  if (StartsWith(data, "\xFF\xFE", 2) || StartsWith(data, "\xFE\xFF", 2)) {
    found.Encoding = data[0] == '\xFF' ? TIniEncoding::Utf16LE : TIniEncoding::Utf16BE;
    found.Bom = true;
    return found;
  }
  // The marks of the other Unicode forms (UTF-7, UTF-1, UTF-EBCDIC, SCSU,
  // BOCU-1, GB 18030): text this reader would only misread.
  static const char *const otherMarks[] = {"+/v8",         "+/v9",         "+/v+",
                                           "+/v/",         "\xF7\x64\x4C", "\xDD\x73\x66\x73",
                                           "\x0E\xFE\xFF", "\xFB\xEE\x28", "\x84\x31\x95\x33"};
  for (const char *mark : otherMarks)
    if (StartsWith(data, mark, static_cast<qsizetype>(std::strlen(mark)))) {
      found.Problem = TIniProblem::UnknownEncoding;
      return found;
    }
  if (!data.contains('\0'))
    return found;
  // NUL bytes without a mark: UTF-16, when they sit where the high bytes of
  // ASCII characters do. Line ends, names and numbers are ASCII, so the
  // units with one zero byte show the byte order. Refused: a unit of two
  // zero bytes (UTF-32, or no text at all), as many units of either order,
  // or too few of them to be the ASCII of a settings file (a stray NUL in
  // 8-bit text, which read as UTF-16 would be noise).
  size_t low = 0, high = 0;
  const size_t units = static_cast<size_t>(data.size()) / 2;
  for (size_t i = 0; i < units; ++i) {
    const bool first = data[static_cast<qsizetype>(2 * i)] == '\0';
    const bool second = data[static_cast<qsizetype>(2 * i + 1)] == '\0';
    if (first && second) {
      found.Problem = TIniProblem::UnknownEncoding;
      return found;
    }
    low += second && !first;  // "A\0": little-endian
    high += first && !second; // "\0A": big-endian
  }
  const size_t ascii = std::max(low, high);
  if (low == high || ascii * 16 < units) {
    found.Problem = TIniProblem::UnknownEncoding;
    return found;
  }
  found.Encoding = low > high ? TIniEncoding::Utf16LE : TIniEncoding::Utf16BE;
  return found;
}

struct TLoadedFile {
  bool Exists = false;
  TIniProblem Problem = TIniProblem::None;
  TIniEncoding Encoding = TIniEncoding::Utf8;
  bool Bom = false;    // a UTF-16 byte-order mark
  std::string Text;    // as UTF-8, line ends as they were
  std::string OddByte; // a UTF-16 file of odd length: its last byte, kept as it is
  QByteArray Bytes;    // the file as read
};

TLoadedFile LoadFile(const std::string &path) {
  TLoadedFile file;
  QFile f(ToQString(path));
  if (!f.exists())
    return file;
  file.Exists = true;
  file.Problem = TIniProblem::Unreadable;
  if (!f.open(QIODevice::ReadOnly))
    return file;
  QByteArray data = f.readAll();
  if (f.error() != QFileDevice::NoError)
    return file;
  const TDetected detected = Detect(data);
  file.Problem = detected.Problem;
  if (file.Problem != TIniProblem::None)
    return file;
  file.Encoding = detected.Encoding;
  file.Bom = detected.Bom;
  if (file.Encoding == TIniEncoding::Utf8) {
    file.Text.assign(data.constData(), static_cast<size_t>(data.size()));
  } else {
    const qsizetype start = file.Bom ? 2 : 0;
    file.Text = Utf16ToUtf8(data.constData() + start, static_cast<size_t>(data.size() - start),
                            file.Encoding == TIniEncoding::Utf16BE);
    if ((data.size() - start) % 2 != 0)
      file.OddByte.assign(1, data.back());
  }
  file.Bytes = std::move(data);
  return file;
}

// The file's bytes for a text in its encoding.
QByteArray Encoded(const std::string &text, TIniEncoding encoding, bool bom,
                   const std::string &oddByte) {
  if (encoding == TIniEncoding::Utf8)
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
  const bool big = encoding == TIniEncoding::Utf16BE;
  QByteArray bytes;
  if (bom)
    bytes = big ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
  bytes += Utf8ToUtf16(text, big);
  bytes.append(oddByte.data(), static_cast<qsizetype>(oddByte.size()));
  return bytes;
}

// The character that ends the file's lines: a line feed (after a carriage
// return or not), or a carriage return alone in a file that has no line
// feed at all (the old Mac convention).
char LineBreak(const std::string &text) {
  if (text.find('\n') == std::string::npos && text.find('\r') != std::string::npos)
    return '\r';
  return '\n';
}

// Bytes that, put after the new contents of a file rewritten in place, make
// them as long as the old ones and read the same: blank lines. Written before
// the file is cut to its new length, so that a kill between the two leaves a
// file that reads as the new one rather than the new text followed by the
// old one's tail. 'missing' is how much shorter the new contents are; empty
// when nothing is missing or no blank filler exists (a UTF-16 file of odd
// length whose text does not end with a line end).
QByteArray InPlaceFiller(qsizetype missing, const std::string &text, TIniEncoding encoding,
                         bool oddByte) {
  if (missing <= 0)
    return {};
  const char brk = LineBreak(text);
  if (encoding == TIniEncoding::Utf8)
    return QByteArray(missing, brk);
  const QByteArray blank = Encoded(std::string(1, brk), encoding, false, {});
  if (!oddByte)
    return blank.repeated(missing / 2);
  // The odd last byte and the filler's first byte make one character of a
  // line of its own (U+20xx or U+xx20: neither a section nor a key); the
  // filler's last byte is the file's odd byte again.
  if (text.empty() || text.back() != brk || missing < 2)
    return {};
  return QByteArray(" ", 1) + blank.repeated((missing - 2) / 2) + QByteArray(1, '\0');
}

// Writing the file back keeps its identity: the same file (hard links and
// symbolic links keep pointing at it), its owner and its mode. The new
// contents go to a sibling that replaces the file only when the sibling can
// be given the file's owner and mode and the file has no other names;
// otherwise the file is written in place: the new contents with the filler
// above, then the cut to their length. A new file is created the same way.
// A write in place that fails part way (a full disk, the file size limit)
// puts the old contents back: the new text's beginning before the old
// text's end would read as neither.
#ifdef _WIN32
bool WriteInPlace(const std::string &path, const QByteArray &bytes, const QByteArray &filler,
                  const QByteArray &old) {
  QFile f(ToQString(path));
  if (!f.open(QIODevice::ReadWrite))
    return false;
  const QByteArray padded = bytes + filler;
  if (f.write(padded) == padded.size() && f.flush() && f.resize(bytes.size()))
    return true;
  if (f.seek(0) && f.write(old) == old.size() && f.flush())
    f.resize(old.size());
  return false;
}

bool WriteKeepingIdentity(const std::string &path, const QByteArray &bytes,
                          const QByteArray &filler, const QByteArray &old) {
  return WriteInPlace(path, bytes, filler, old);
}
#else
bool WriteAll(int fd, const QByteArray &bytes) {
  const char *p = bytes.constData();
  size_t left = static_cast<size_t>(bytes.size());
  off_t offset = 0;
  while (left > 0) {
    const ssize_t n = ::pwrite(fd, p, left, offset);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    p += n;
    offset += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteInPlace(const std::string &path, const QByteArray &bytes, const QByteArray &filler,
                  const QByteArray &old) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  // One write of the whole: the file is never the new text's beginning
  // followed by the old text.
  const bool ok = WriteAll(fd, bytes + filler) && ::fsync(fd) == 0 &&
                  ::ftruncate(fd, bytes.size()) == 0 && ::fsync(fd) == 0;
  const int error = errno; // why, for the caller: not the restore's
  if (!ok && WriteAll(fd, old) && ::ftruncate(fd, old.size()) == 0)
    ::fsync(fd);
  const bool closed = ::close(fd) == 0;
  if (!ok)
    errno = error;
  return closed && ok;
}

// Writes a sibling of 'path' and renames it over 'path'. 'like' (when given)
// is the file whose owner and mode the sibling takes; false, with nothing
// left behind, when that cannot be done. The copy stays readable by its
// owner alone (as mkstemp makes it) until it has become the file: a kill
// before the rename leaves no copy of the settings, a password perhaps among
// them, open to others; the mode is the file's once renamed (a kill in that
// instant leaves the file owner-only, never more open).
bool ReplaceWithSibling(const std::string &path, const QByteArray &bytes, const struct stat *like) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = folder + "/." + name + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0)
    return false;
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  mode_t mode = 0;
  if (ok && like) {
    struct stat now {};
    ok = ::fstat(fd, &now) == 0;
    // Before the rename: a file we could not give its owner is written in
    // place instead.
    if (ok && (now.st_uid != like->st_uid || now.st_gid != like->st_gid))
      ok = ::fchown(fd, like->st_uid, like->st_gid) == 0;
    mode = like->st_mode & 07777;
  } else if (ok) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) {
    // After the owner: a change of owner clears the set-id bits the mode sets.
    ok = ::fchmod(fd, mode) == 0;
    return ::close(fd) == 0 && ok;
  }
  const int error = errno; // why, for the caller: not the clean-up's
  ::close(fd);
  ::unlink(temp.c_str());
  errno = error;
  return false;
}

std::string ResolvedPath(const std::string &path) {
  std::string target = path;
  if (char *real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  return target;
}

bool WriteKeepingIdentity(const std::string &path, const QByteArray &bytes,
                          const QByteArray &filler, const QByteArray &old) {
  // Through a symbolic link: the file it names is written, the link stays.
  const std::string target = ResolvedPath(path);
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0)
    return errno == ENOENT && ReplaceWithSibling(target, bytes, nullptr);
  // A file we may not write stays as it is, whatever the folder allows.
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  if (::access(target.c_str(), W_OK) != 0)
    return false;
  if (st.st_nlink == 1 && ReplaceWithSibling(target, bytes, &st))
    return true;
  return WriteInPlace(target, bytes, filler, old);
}

#endif

// One line of the file: content [Begin, End) without its line end; Next is
// where the following line starts.
struct TLine {
  size_t Begin, End, Next;
};

std::vector<TLine> SplitLines(const std::string &text) {
  std::vector<TLine> lines;
  const char brk = LineBreak(text);
  size_t pos = HasUtf8Bom(text) ? 3 : 0;
  while (pos < text.size()) {
    const size_t lf = text.find(brk, pos);
    const size_t next = lf == std::string::npos ? text.size() : lf + 1;
    size_t end = lf == std::string::npos ? text.size() : lf;
    if (brk == '\n' && end > pos && text[end - 1] == '\r')
      --end;
    lines.push_back({pos, end, next});
    pos = next;
  }
  return lines;
}

enum class TLineKind { Other, Section, Key };

struct TLineInfo {
  TLineKind Kind = TLineKind::Other;
  std::string_view Name;
  size_t ValueBegin = 0, ValueEnd = 0; // the value text without surrounding blanks
};

TLineInfo Classify(const std::string &text, const TLine &line) {
  TLineInfo info;
  size_t p = line.Begin;
  while (p < line.End && IsBlank(text[p]))
    ++p;
  if (p == line.End || text[p] == ';')
    return info;
  const std::string_view content(text.data() + p, line.End - p);
  if (content.front() == '[') {
    const size_t close = content.find(']');
    info.Kind = TLineKind::Section;
    info.Name = TrimBlanks(
        content.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return info;
  }
  const size_t eq = content.find('=');
  if (eq == std::string_view::npos)
    return info;
  info.Kind = TLineKind::Key;
  info.Name = TrimBlanks(content.substr(0, eq));
  size_t vb = p + eq + 1, ve = line.End;
  while (vb < ve && IsBlank(text[vb]))
    ++vb;
  while (ve > vb && IsBlank(text[ve - 1]))
    --ve;
  info.ValueBegin = vb;
  info.ValueEnd = ve;
  return info;
}

// The line end that new lines get: the one the file's first line has.
std::string LineEndOf(const std::string &text) {
  const size_t lf = text.find('\n');
  if (lf != std::string::npos)
    return (lf > 0 && text[lf - 1] == '\r') ? "\r\n" : "\n";
  if (text.find('\r') != std::string::npos)
    return "\r";
#ifdef _WIN32
  return "\r\n";
#else
  return "\n";
#endif
}

bool HasLineBreak(const std::string &s) {
  return s.find_first_of("\r\n") != std::string::npos;
}

// Keeps the first MaxValueLength characters (code points) of a UTF-8 text.
std::string Truncated(std::string_view value) {
  size_t count = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    if ((static_cast<unsigned char>(value[i]) & 0xC0) == 0x80)
      continue;
    if (++count > MaxValueLength)
      return std::string(value.substr(0, i));
  }
  return std::string(value);
}

// Decimal floating point with '.' as the separator, independent of the C
// locale: [sign] digits [. digits] [e [sign] digits], at least one digit.
std::optional<double> ParseFloat(std::string_view s) {
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  // One sign at most: "+-5" is not a number.
  bool plus = false;
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    plus = true;
  }
  size_t i = 0;
  auto digits = [&] {
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
      ++i;
    return i - start;
  };
  if (!plus && i < s.size() && s[i] == '-')
    ++i;
  size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0)
    return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
      ++i;
    if (digits() == 0)
      return std::nullopt;
  }
  if (i != s.size())
    return std::nullopt;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size())
    return std::nullopt;
  return value;
}

const char *ProblemName(TIniProblem problem) {
  switch (problem) {
  case TIniProblem::None:
    break;
  case TIniProblem::Unreadable:
    return "cannot be read";
  case TIniProblem::Utf32:
    return "UTF-32 is not supported";
  case TIniProblem::UnknownEncoding:
    return "encoding not recognised";
  }
  return "";
}

std::string ChangeFileExt(const std::string &path, const std::string &ext) {
#ifdef _WIN32
  const size_t nameStart = path.find_last_of("/\\:");
#else
  const size_t nameStart = path.rfind('/');
#endif
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos && (nameStart == std::string::npos || dot > nameStart))
    return path.substr(0, dot) + ext;
  return path + ext;
}

std::string ProgramPathOverride;

std::string ExecutablePath() {
  if (!ProgramPathOverride.empty())
    return ProgramPathOverride;
  if (QCoreApplication::instance())
    return FromQString(QCoreApplication::applicationFilePath());
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  return QString::fromWCharArray(buffer.data(), static_cast<qsizetype>(n)).toStdString();
#else
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
#endif
}

} // namespace

QString ToQString(const std::string &path) {
#ifdef _WIN32
  return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
#else
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
#endif
}

std::string FromQString(const QString &path) {
#ifdef _WIN32
  const QByteArray bytes = path.toUtf8();
#else
  const QByteArray bytes = QFile::encodeName(path);
#endif
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::optional<int32_t> TryStrToInt(const std::string &text) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && text[i] == ' ')
    ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < n && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i == n)
    return std::nullopt;
  // Hexadecimal digits give the 32-bit pattern ($FFFFFFFF is -1); decimal
  // digits must fit the signed range.
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t value = 0;
  for (; i < n; ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    if (value > limit)
      return std::nullopt;
  }
  uint32_t bits = static_cast<uint32_t>(value);
  if (negative)
    bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

int32_t StrToInt(const std::string &text) {
  if (const auto value = TryStrToInt(text))
    return *value;
  throw EConvertError("'" + text + "' is not a valid integer value");
}

std::vector<std::string> SplitCommaText(const std::string &text) {
  std::vector<std::string> items;
  // Text ends at its end or at a NUL, as the C string it was read into.
  const size_t n = std::min(text.size(), text.find('\0'));
  size_t p = 0;
  while (p < n && IsControlOrSpace(text[p]))
    ++p;
  while (p < n) {
    std::string item;
    if (text[p] == '"') {
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          if (p + 1 < n && text[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      const size_t start = p;
      while (p < n && text[p] != ',' && !IsControlOrSpace(text[p]))
        ++p;
      item.assign(text, start, p - start);
    }
    items.push_back(std::move(item));
    while (p < n && IsControlOrSpace(text[p]))
      ++p;
    if (p < n && text[p] == ',') {
      if (p + 1 == n)
        items.emplace_back(); // a final comma: an empty last item
      ++p;
      while (p < n && IsControlOrSpace(text[p]))
        ++p;
    }
  }
  return items;
}

TIniFile::TIniFile(std::string path) : Path(std::move(path)) {
  TLoadedFile file = LoadFile(Path);
  FileProblem = file.Problem;
  FileEncoding = file.Encoding;
  Bom = file.Bom;
  Text = std::move(file.Text);
}

std::optional<std::string> TIniFile::Lookup(const std::string &section,
                                            const std::string &key) const {
  bool inSection = false;
  for (const TLine &line : SplitLines(Text)) {
    const TLineInfo info = Classify(Text, line);
    if (info.Kind == TLineKind::Section) {
      if (inSection)
        return std::nullopt; // only the first section of that name counts
      inSection = SameName(info.Name, section);
    } else if (inSection && info.Kind == TLineKind::Key && SameName(info.Name, key)) {
      std::string_view value(Text.data() + info.ValueBegin, info.ValueEnd - info.ValueBegin);
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      return Truncated(value);
    }
  }
  return std::nullopt;
}

std::string TIniFile::ReadString(const std::string &section, const std::string &key,
                                 const std::string &def) const {
  return Lookup(section, key).value_or(def);
}

int32_t TIniFile::ReadInteger(const std::string &section, const std::string &key,
                              int32_t def) const {
  const auto value = Lookup(section, key);
  if (!value)
    return def;
  return TryStrToInt(*value).value_or(def);
}

bool TIniFile::ReadBool(const std::string &section, const std::string &key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const std::string &section, const std::string &key, double def) const {
  const auto value = Lookup(section, key);
  if (!value || value->empty())
    return def;
  return ParseFloat(*value).value_or(def);
}

namespace {
// Why the last system call failed, as the system numbers it.
int LastSystemError() {
#ifdef _WIN32
  return static_cast<int>(GetLastError());
#else
  return errno;
#endif
}
} // namespace

void TIniFile::WriteString(const std::string &section, const std::string &key,
                           const std::string &value) {
  const std::string failure = "Unable to write to " + Path;
  // A line break would split the entry and corrupt the file.
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
    throw EIniFileError(failure + ": line break in section, key or value");

  // The file as it is now: a hand edit since this object was opened is kept,
  // and a file that cannot be read is never replaced by a partial one, nor
  // one in an encoding not understood by one in another.
  TLoadedFile file = LoadFile(Path);
  if (file.Problem != TIniProblem::None)
    throw EIniFileError(failure + ": " + ProblemName(file.Problem), 0, file.Problem);
  std::string text = std::move(file.Text);
  const TIniEncoding encoding = file.Exists ? file.Encoding : FileEncoding;
  const bool bom = file.Exists ? file.Bom : Bom;
  const std::string eol = LineEndOf(text);
  const char brk = eol.back();

  const std::vector<TLine> lines = SplitLines(text);
  std::optional<size_t> sectionLine, lastKeyLine;
  bool replaced = false;
  for (size_t i = 0; i < lines.size() && !replaced; ++i) {
    const TLineInfo info = Classify(text, lines[i]);
    if (info.Kind == TLineKind::Section) {
      if (sectionLine)
        break;
      if (SameName(info.Name, section))
        sectionLine = i;
    } else if (sectionLine && info.Kind == TLineKind::Key) {
      if (SameName(info.Name, key)) {
        text.replace(info.ValueBegin, info.ValueEnd - info.ValueBegin, value);
        replaced = true;
      } else {
        lastKeyLine = i;
      }
    }
  }
  if (!replaced && sectionLine) {
    const TLine &after = lines[lastKeyLine.value_or(*sectionLine)];
    const bool hasLineEnd = after.Next > 0 && text[after.Next - 1] == brk;
    text.insert(after.Next, (hasLineEnd ? "" : eol) + key + "=" + value + eol);
  } else if (!replaced) {
    const size_t start = HasUtf8Bom(text) ? 3 : 0;
    if (text.size() > start && text.back() != brk)
      text += eol;
    text += "[" + section + "]" + eol + key + "=" + value + eol;
  }

  const QByteArray bytes = Encoded(text, encoding, bom, file.OddByte);
  const QByteArray filler =
      InPlaceFiller(file.Bytes.size() - bytes.size(), text, encoding, !file.OddByte.empty());
  if (!WriteKeepingIdentity(Path, bytes, filler, file.Bytes))
    throw EIniFileError(failure, LastSystemError());
  Text = std::move(text);
  FileEncoding = encoding;
  Bom = bom;
  FileProblem = TIniProblem::None;
}

void TIniFile::WriteInteger(const std::string &section, const std::string &key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void SetProgramPathOverride(const std::string &path) {
  ProgramPathOverride = path;
}

std::string ExeSettingsFilePath() {
  return ChangeFileExt(ExecutablePath(), ".ini");
}

std::string UserSettingsFilePath() {
  // A relative folder in either variable is ignored, as the XDG base
  // directory rules ask: it would depend on the working folder.
  const auto absolute = [](const char *value) { return value != nullptr && value[0] == '/'; };
  const char *config = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  if (absolute(config)) {
    folder = config;
  } else {
    const char *home = std::getenv("HOME");
    if (!absolute(home))
      return {};
    folder = std::string(home) + "/.config";
  }
  if (folder.back() != '/')
    folder += '/';
  return folder + "ostrelle/ostrelle.ini";
}

namespace {
std::string Override;
}

void SetSettingsFileOverride(const std::string &path) {
  Override =
      path.empty() ? std::string() : FromQString(QFileInfo(ToQString(path)).absoluteFilePath());
}

const std::string &SettingsFileOverride() {
  return Override;
}

std::string SettingsFilePath() {
  if (!Override.empty())
    return Override;
  const std::string beside = ExeSettingsFilePath();
  if (FileExists(beside))
    return beside;
  const std::string user = UserSettingsFilePath();
  if (!user.empty() && FileExists(user))
    return user;
  return beside;
}

namespace {

int RemoveSiblings(const std::string &path, std::optional<std::time_t> before) {
#ifdef _WIN32
  (void)path;
  (void)before;
  return 0;
#else
  const std::string target = ResolvedPath(path);
  const size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : target.substr(0, slash);
  const std::string prefix =
      "." + (slash == std::string::npos ? target : target.substr(slash + 1)) + ".";
  // mkstemp's six characters.
  const auto ours = [&prefix](const std::string &name) {
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
      return false;
    return std::all_of(
        name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
  };
  DIR *dir = ::opendir(folder.c_str());
  if (!dir)
    return 0;
  int removed = 0;
  while (const dirent *entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!ours(name))
      continue;
    const std::string sibling = folder + "/" + name;
    struct stat st {};
    // Only a plain file of ours (from before, when asked: a copy being
    // written right now by another run on the same file is left alone).
    if (::lstat(sibling.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (!before || st.st_mtime < *before) && ::unlink(sibling.c_str()) == 0)
      ++removed;
  }
  ::closedir(dir);
  return removed;
#endif
}

} // namespace

int RemoveStaleSiblings(const std::string &path, std::time_t before) {
  return RemoveSiblings(path, before);
}

int RemoveStaleSiblings(const std::string &path) {
  return RemoveSiblings(path, std::nullopt);
}

bool FileExists(const std::string &path) {
  std::error_code ec;
#ifdef _WIN32
  const std::filesystem::path p(std::u8string(path.begin(), path.end()));
#else
  const std::filesystem::path p(path);
#endif
  return std::filesystem::is_regular_file(p, ec);
}
