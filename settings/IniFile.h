// The settings file: an INI file maintained by hand. Reading follows the
// rules of the system profile functions the file format comes from; writing
// changes only the value of the key written and leaves every other byte of
// the file as it was.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A text that does not convert to the number asked for.
class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Why a settings file that exists could not be read.
enum class TIniProblem {
  None,
  Unreadable,     // it could not be opened or read (permissions, an I/O error)
  Utf32,          // UTF-32, by its byte-order mark
  UnknownEncoding // NUL bytes in no UTF-16 pattern, or the mark of another Unicode form
};

// A settings file that cannot be read or written: the message names the
// file; the system's error number (errno; GetLastError on Windows, 0 when
// none was given) or the file's problem says why, for the user's own words.
class EIniFileError : public std::runtime_error {
public:
  explicit EIniFileError(const std::string &what, int systemError = 0,
                         TIniProblem problem = TIniProblem::None)
      : std::runtime_error(what), Error(systemError), FileProblem(problem) {}
  int SystemError() const { return Error; }
  TIniProblem Problem() const { return FileProblem; }

private:
  int Error;
  TIniProblem FileProblem;
};

// Signed 32-bit integer: optional leading blanks, optional sign, decimal
// digits, or hexadecimal digits after 0x / $. Nothing else may follow.
std::optional<int32_t> TryStrToInt(const std::string &text);
int32_t StrToInt(const std::string &text); // throws EConvertError

// Splits comma text: quoted items with doubled quotes, characters 1..32 as
// separators, empty items between two commas and after a final comma.
std::vector<std::string> SplitCommaText(const std::string &text);

// How a settings file's bytes are text. UTF-8 stands for any 8-bit text:
// its bytes are taken as they are (a UTF-8 byte-order mark included).
enum class TIniEncoding { Utf8, Utf16LE, Utf16BE };

class TIniFile {
public:
  // Loads the file: 8-bit text, or UTF-16 in either byte order, with a
  // byte-order mark or without (then known by its NUL bytes, which in UTF-16
  // sit where the high bytes of ASCII characters do); lines end in CR LF,
  // LF, or CR alone. A missing file reads as empty; it is created only by a
  // write.
  explicit TIniFile(std::string path);

  const std::string &FileName() const { return Path; }

  // None, or why the file was not read: it then reads as empty, as a
  // missing file does, and every write throws. The program does not run on
  // such a file, whose defaults would not be the user's settings.
  TIniProblem Problem() const { return FileProblem; }
  // The file's encoding and whether it has a UTF-16 byte-order mark; a write
  // keeps both, and the file's line ends.
  TIniEncoding Encoding() const { return FileEncoding; }
  bool HasUtf16Bom() const { return Bom; }
  // The longest value a read gives, in characters (code points): a longer
  // one is cut there, as the system profile functions cut it.
  static constexpr size_t MaxValueLength = 2047;

  std::string ReadString(const std::string &section, const std::string &key,
                         const std::string &def) const;
  int32_t ReadInteger(const std::string &section, const std::string &key, int32_t def) const;
  bool ReadBool(const std::string &section, const std::string &key, bool def) const;
  double ReadFloat(const std::string &section, const std::string &key, double def) const;

  // Each write goes to the file at once; throws EIniFileError naming the
  // file when it cannot be written.
  void WriteString(const std::string &section, const std::string &key, const std::string &value);
  void WriteInteger(const std::string &section, const std::string &key, int32_t value);

private:
  std::string Path;
  TIniProblem FileProblem = TIniProblem::None;
  TIniEncoding FileEncoding = TIniEncoding::Utf8;
  bool Bom = false;
  std::string Text; // the file as UTF-8 text, byte for byte otherwise
  std::optional<std::string> Lookup(const std::string &section, const std::string &key) const;
};

class QString;

// File names between Qt and the program's own (the system's encoding).
QString ToQString(const std::string &path);
std::string FromQString(const QString &path);

// The settings file of this program. The executable's path with ".ini" comes
// first; an installed program finds it in the user's config folder instead,
// $XDG_CONFIG_HOME/ostrelle/ostrelle.ini (~/.config/... when the variable is
// unset or not an absolute path). Neither file is ever created here.
std::string ExeSettingsFilePath();
// The program whose settings file is beside it, when that is not the running
// executable (a helper program run in its place).
void SetProgramPathOverride(const std::string &path);
std::string UserSettingsFilePath(); // empty when no config folder is known
// The first of the two that exists; when neither does, the executable's
// (so FileExists on it fails as it always has). With a file chosen on the
// command line, that file and no other.
std::string SettingsFilePath();
// --config: the settings file to use, made absolute here (the write-back and
// the files beside it go there, whatever the working folder does later);
// empty: the usual places.
void SetSettingsFileOverride(const std::string &path);
const std::string &SettingsFileOverride();
bool FileExists(const std::string &path);

// Removes the copies of the settings file that a run killed while writing it
// back left beside it (".NAME.XXXXXX", NAME the file's name, through a
// symbolic link the file it names): plain files of this user last changed
// before 'before'. Returns how many were removed.
int RemoveStaleSiblings(const std::string &path, std::time_t before);
// The same whatever their age: for a program that owns the file (see
// TOwnerLock), since no other run can be writing one right now.
int RemoveStaleSiblings(const std::string &path);
