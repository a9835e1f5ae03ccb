// The settings file: reading rules, number conversions, comma text and the
// write-back that must leave a hand-maintained file as it was.
#include "FileSizeLimit.h"
#include "LinkFixture.h"
#include "settings/IniFile.h"
#include "settings/SettingsRefusal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <ctime>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Checks the settings reader and writer through real files: a test writes exact bytes, opens them
// with TIniFile, and compares typed reads or the bytes left after a write. Slots whose names end
// in _data fill a table, and the slot of the same name then runs once per row, fetching the
// columns by name. The helpers ahead of the class turn text into bytes of a chosen encoding and
// line end, so expected files are built independently of the writer under test. Many tests share
// one temporary folder and reuse its default file name, so they must write their file before
// opening it; those that change owners, kill writers or count leftovers make a folder of their
// own. The line below lets the problem enum travel as a table column.
Q_DECLARE_METATYPE(TIniProblem)

namespace {

// The length is passed explicitly, so NUL bytes inside the array survive, and a null array becomes
// an empty string.
std::string S(const QByteArray &bytes) {
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The reverse of S, again by length and not by terminator. An empty string gives an empty array
// that is not null, which matters wherever null stands for an absent key.
QByteArray B(const std::string &text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Works on 16-bit units, not characters, so surrogate pairs and even an unpaired surrogate go
// through unchanged; a detour through UTF-8 would lose the latter.
QByteArray Utf16Units(const QString &text, bool bigEndian) {
  QByteArray bytes;
  for (const QChar c : text) {
    // For U+30ED the low byte is ED and the high byte 30, which gives ED 30 in little-endian order
    // and 30 ED in big-endian order.
    const char low = static_cast<char>(c.unicode() & 0xFF),
               high = static_cast<char>(c.unicode() >> 8);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

// UTF-16LE with its byte-order mark, as a Windows editor saves "Unicode".
QByteArray Utf16File(const QString &text) {
  return QByteArray("\xFF\xFE", 2) + Utf16Units(text, false);
}

// A text as a settings file in one of the forms editors save: "UTF-8",
// "UTF-16LE" or "UTF-16BE", the last two with " BOM" for a byte-order mark;
// each line ending in 'eol'.
QByteArray InForm(QString text, const QString &form, const QByteArray &eol) {
  // Line ends are replaced before encoding, so that in UTF-16 each CR and LF becomes a two-byte
  // unit like any other character. The text passed in must therefore use plain \n.
  text.replace(QLatin1Char('\n'), QString::fromLatin1(eol));
  if (form == "UTF-8")
    return text.toUtf8();
  // The prefix test covers the form with a mark and the one without; the " BOM" ending is looked
  // at separately.
  const bool big = form.startsWith("UTF-16BE");
  QByteArray bytes;
  // The mark is U+FEFF in the file's own byte order: FE FF for big-endian, FF FE for
  // little-endian.
  if (form.endsWith(" BOM"))
    bytes = big ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
  return bytes + Utf16Units(text, big);
}

// The UTF-8 text of a file in one of InForm's forms.
QByteArray Decoded(const QByteArray &bytes, const QString &form) {
  // Undoes the encoding of InForm but not its line ends, which the caller has to split on itself.
  // A byte-order mark is dropped.
  if (form == "UTF-8")
    return bytes;
  const bool big = form.startsWith("UTF-16BE");
  // The form's name decides whether two bytes are skipped; the bytes themselves are not inspected,
  // so the form must be the one the file was made with.
  const qsizetype start = form.endsWith(" BOM") ? 2 : 0;
  QString text;
  // The bound i + 1 keeps the second read inside the array; an odd last byte is left out.
  for (qsizetype i = start; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    // The bytes 30 ED in big-endian order give 0x30 << 8 | 0xED, which is 0x30ED again.
    text += QChar(big ? (first << 8 | second) : (second << 8 | first));
  }
  return text.toUtf8();
}

// A file that cannot be opened gives a null array, and that compares equal to the content of an
// empty file. A test for which the difference matters has to check that the file exists.
QByteArray ReadAll(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return f.readAll();
}

// WriteOnly truncates, so nothing of a longer earlier file remains. The QFile is closed when the
// function returns, so the bytes have left its buffer before the caller opens the path again.
bool WriteAll(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The items are taken as UTF-8, which is what the Japanese rows of the comma text table rely on.
QStringList ToList(const std::vector<std::string> &items) {
  QStringList list;
  for (const auto &item : items)
    list << QString::fromStdString(item);
  return list;
}

// A value line for tables whose rows name only the value; a null value
// leaves the key out.
QByteArray FileWithValue(const QByteArray &section, const QByteArray &key,
                         const QByteArray &value) {
  QByteArray text = "[" + section + "]\n";
  // isNull and isEmpty differ here: QByteArray("") writes "key=" with nothing after it, while
  // QByteArray() leaves just the section header. The read tests use this to tell an empty value
  // from an absent key.
  if (!value.isNull())
    text += key + "=" + value + "\n";
  return text;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. Dir lives as long as the test
// object and is deleted with it, so files made in one slot are still there in the next; a name
// used twice is overwritten, not made afresh.
class TestIni : public QObject {
  Q_OBJECT

  QTemporaryDir Dir;

  // A settings file in the temporary folder with exactly these bytes.
  std::string MakeFile(const QByteArray &bytes, const QString &name = "ostrelle.ini") {
    // With the default name, every call replaces the file of the row before, so a TIniFile from an
    // earlier call must not be relied on afterwards.
    const QString path = Dir.filePath(name);
    // The check macros leave a function with a plain return, which does not fit one that returns a
    // string. A failed write therefore ends the whole program.
    if (!WriteAll(path, bytes))
      qFatal("cannot write %s", qPrintable(path));
    return path.toStdString();
  }

private slots:
  // Qt Test calls this slot ahead of the others, and if it fails, none of them runs, so they can
  // use Dir without checking it.
  void initTestCase() { QVERIFY(Dir.isValid()); }

  // The value column counts just for rows that convert; the refused rows carry a 0 that is not
  // compared.
  void tryStrToInt_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<int>("value");

    QTest::newRow("decimal") << QByteArray("42") << true << 42;
    QTest::newRow("negative") << QByteArray("-5") << true << -5;
    QTest::newRow("plus sign") << QByteArray("+7") << true << 7;
    // Blanks ahead of the number are accepted, while the "trailing space" row further down refuses
    // them after it. The readInteger table depends on this difference.
    QTest::newRow("leading spaces") << QByteArray("   12") << true << 12;
    QTest::newRow("leading zeros") << QByteArray("007") << true << 7;
    QTest::newRow("0x prefix") << QByteArray("0x0A") << true << 10;
    QTest::newRow("0X prefix") << QByteArray("0X1f") << true << 31;
    QTest::newRow("dollar prefix") << QByteArray("$1F") << true << 31;
    // The sign stands before the prefix, so -$10 is minus sixteen.
    QTest::newRow("negative hex") << QByteArray("-$10") << true << -16;
    QTest::newRow("largest") << QByteArray("2147483647") << true << 2147483647;
    QTest::newRow("smallest") << QByteArray("-2147483648") << true << int(INT32_MIN);
    // Hexadecimal is taken as a 32-bit pattern: $FFFFFFFF is 4294967295 unsigned, above the
    // largest int, and reads as -1. A decimal number of that size is refused, as the "overflow by
    // one" row shows.
    QTest::newRow("hex all bits") << QByteArray("$FFFFFFFF") << true << -1;
    QTest::newRow("hex sign bit") << QByteArray("0x80000000") << true << int(INT32_MIN);

    QTest::newRow("empty") << QByteArray("") << false << 0;
    QTest::newRow("spaces only") << QByteArray("   ") << false << 0;
    QTest::newRow("sign only") << QByteArray("-") << false << 0;
    QTest::newRow("prefix only 0x") << QByteArray("0x") << false << 0;
    QTest::newRow("prefix only $") << QByteArray("$") << false << 0;
    QTest::newRow("trailing junk") << QByteArray("12abc") << false << 0;
    QTest::newRow("trailing space") << QByteArray("12 ") << false << 0;
    QTest::newRow("inner space") << QByteArray("1 2") << false << 0;
    QTest::newRow("space after sign") << QByteArray("- 5") << false << 0;
    QTest::newRow("two signs") << QByteArray("+-5") << false << 0;
    QTest::newRow("word") << QByteArray("abc") << false << 0;
    QTest::newRow("true") << QByteArray("true") << false << 0;
    // Hex digits count just after a prefix. Without one, the F is trailing junk after the 1.
    QTest::newRow("hex digit without prefix") << QByteArray("1F") << false << 0;
    QTest::newRow("decimal point") << QByteArray("1.5") << false << 0;
    // One more than 2147483647 has to fail and not wrap round to the smallest int.
    QTest::newRow("overflow by one") << QByteArray("2147483648") << false << 0;
    QTest::newRow("negative overflow") << QByteArray("-2147483649") << false << 0;
    QTest::newRow("huge decimal") << QByteArray("99999999999999999999999") << false << 0;
    // This number needs 33 bits. Cut to 32 it would read as 0, so the row catches a conversion
    // that drops high bits.
    QTest::newRow("hex beyond 32 bits") << QByteArray("0x100000000") << false << 0;
    // Twenty hex digits are 80 bits, too many even for a 64-bit intermediate result, so the range
    // has to be watched while the digits are read.
    QTest::newRow("huge hex") << QByteArray("$FFFFFFFFFFFFFFFFFFFF") << false << 0;
  }

  void tryStrToInt() {
    QFETCH(QByteArray, text);
    QFETCH(bool, converts);
    QFETCH(int, value);
    const auto result = TryStrToInt(S(text));
    // QCOMPARE leaves the slot when it fails, so the dereference below is not reached with an
    // empty optional where a value was expected.
    QCOMPARE(result.has_value(), converts);
    if (converts)
      QCOMPARE(*result, value);
  }

  void strToIntRaisesConvertError() {
    QCOMPARE(StrToInt("$1F"), 31);
    try {
      // If this returns, QFAIL on the next line ends the slot. The test passes just when
      // EConvertError is thrown and its message quotes the refused text.
      StrToInt("abc");
      QFAIL("no exception");
    } catch (const EConvertError &e) {
      QCOMPARE(QString(e.what()), QString("'abc' is not a valid integer value"));
    }
  }

  void readString_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected");

    // This must be the same text as the literal default in readString below. It occurs in no row's
    // content, so getting it back means the key was not found, which an empty result would not
    // show.
    const QByteArray def = "<default>";
    QTest::newRow("plain") << QByteArray("[Logging]\nFolder=C:\\Log\n") << QByteArray("Logging")
                           << QByteArray("Folder") << QByteArray("C:\\Log");
    QTest::newRow("names ignore case")
        << QByteArray("[LOGGING]\nfolder=x\n") << QByteArray("logging") << QByteArray("FOLDER")
        << QByteArray("x");
    QTest::newRow("blanks around names and value")
        << QByteArray("  [ Logging ]  \n\t Folder \t=  C:\\My Log \t \n") << QByteArray("Logging")
        << QByteArray("Folder") << QByteArray("C:\\My Log");
    // Quotes are how a value keeps blanks at its ends: trimming happens outside them, and the
    // inner blanks stay.
    QTest::newRow("double quotes removed")
        << QByteArray("[L]\nFolder=\" C:\\Log \"\n") << QByteArray("L") << QByteArray("Folder")
        << QByteArray(" C:\\Log ");
    QTest::newRow("single quotes removed") << QByteArray("[L]\nFolder='abc'\n") << QByteArray("L")
                                           << QByteArray("Folder") << QByteArray("abc");
    // One pair is removed, not all of them: \"\"a\"\" without its outer quotes is \"a\".
    QTest::newRow("one pair only") << QByteArray("[L]\nK=\"\"a\"\"\n") << QByteArray("L")
                                   << QByteArray("K") << QByteArray("\"a\"");
    QTest::newRow("mismatched quotes kept") << QByteArray("[L]\nK=\"abc'\n") << QByteArray("L")
                                            << QByteArray("K") << QByteArray("\"abc'");
    // A single quote cannot be both the opening and the closing one, so a value one character long
    // is left alone.
    QTest::newRow("lone quote kept")
        << QByteArray("[L]\nK=\"\n") << QByteArray("L") << QByteArray("K") << QByteArray("\"");
    QTest::newRow("quoted empty") << QByteArray("[L]\nK=''\n") << QByteArray("L") << QByteArray("K")
                                  << QByteArray("");
    // The key is there, so its empty text is returned and the default is not used. The number
    // readers differ: for them an empty value gives the default.
    QTest::newRow("empty value is not absent")
        << QByteArray("[L]\nK=\n") << QByteArray("L") << QByteArray("K") << QByteArray("");
    // The line is split at its first equals sign; later ones belong to the value.
    QTest::newRow("equals sign in value")
        << QByteArray("[L]\nK=a=b\n") << QByteArray("L") << QByteArray("K") << QByteArray("a=b");
    QTest::newRow("absent key") << QByteArray("[L]\nK=1\n") << QByteArray("L") << QByteArray("X")
                                << def;
    QTest::newRow("absent section")
        << QByteArray("[L]\nK=1\n") << QByteArray("M") << QByteArray("K") << def;
    QTest::newRow("key of another section")
        << QByteArray("[A]\nK=1\n[B]\nJ=2\n") << QByteArray("B") << QByteArray("K") << def;
    // A semicolon starts a comment even with blanks before it.
    QTest::newRow("comment line") << QByteArray("[L]\n;K=1\n  ; K=2\n") << QByteArray("L")
                                  << QByteArray("K") << def;
    // As the header is commented out, K stands before any section and cannot be found.
    QTest::newRow("commented section")
        << QByteArray(";[L]\nK=1\n") << QByteArray("L") << QByteArray("K") << def;
    QTest::newRow("key before any section")
        << QByteArray("K=1\n[L]\n") << QByteArray("L") << QByteArray("K") << def;
    QTest::newRow("first duplicate key wins")
        << QByteArray("[L]\nK=1\nk=2\n") << QByteArray("L") << QByteArray("K") << QByteArray("1");
    // Sections of the same name are not merged. B stands in the second one, [l], and is therefore
    // not found under L.
    QTest::newRow("first duplicate section wins") << QByteArray("[L]\nA=1\n[M]\n[l]\nA=2\nB=3\n")
                                                  << QByteArray("L") << QByteArray("B") << def;
    QTest::newRow("CRLF line ends") << QByteArray("[L]\r\nK = abc \r\nJ=1\r\n") << QByteArray("L")
                                    << QByteArray("K") << QByteArray("abc");
    QTest::newRow("last line without line end")
        << QByteArray("[L]\r\nK=abc") << QByteArray("L") << QByteArray("K") << QByteArray("abc");
    // The three bytes of the mark have to be skipped; otherwise the first line would not begin
    // with a bracket and the section would be lost.
    QTest::newRow("UTF-8 byte-order mark")
        << QByteArray("\xEF\xBB\xBF[L]\nK=abc\n") << QByteArray("L") << QByteArray("K")
        << QByteArray("abc");
    QTest::newRow("UTF-8 names and value")
        << QByteArray("[ログ]\nフォルダ=C:\\記録\n") << QByteArray("ログ") << QByteArray("フォルダ")
        << QByteArray("C:\\記録");
    QTest::newRow("empty file") << QByteArray("") << QByteArray("L") << QByteArray("K") << def;
  }

  void readString() {
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);
    // The file is written first and read by the TIniFile made from its path, so each row tests
    // loading as well as lookup.
    const TIniFile ini(MakeFile(content));
    QCOMPARE(B(ini.ReadString(S(section), S(key), "<default>")), expected);
  }

  // An absent file acts like an empty one for reading, and neither opening nor reading it creates
  // it.
  void missingFileReadsDefaults() {
    const TIniFile ini(Dir.filePath("absent.ini").toStdString());
    QCOMPARE(ini.ReadInteger("Port", "COM", 0), 0);
    QCOMPARE(ini.ReadString("Logging", "Folder", "d"), std::string("d"));
    QVERIFY(!QFile::exists(Dir.filePath("absent.ini")));
  }

  void readInteger_data() {
    QTest::addColumn<QByteArray>("value"); // null: key absent
    QTest::addColumn<int>("def");
    QTest::addColumn<int>("expected");

    QTest::newRow("absent") << QByteArray() << 1 << 1;
    QTest::newRow("empty") << QByteArray("") << 1 << 1;
    QTest::newRow("AverageMinute 0x0A") << QByteArray("0x0A") << 1 << 10;
    QTest::newRow("$1F") << QByteArray("$1F") << 1 << 31;
    QTest::newRow("-5") << QByteArray("-5") << 1 << -5;
    QTest::newRow("+7") << QByteArray("+7") << 1 << 7;
    // The reader trims these blanks before the conversion sees them, including the trailing ones
    // that the conversion would refuse.
    QTest::newRow("blanks around") << QByteArray("   12  ") << 1 << 12;
    // The quotes protect the blank from trimming, but the conversion accepts blanks ahead of the
    // digits.
    QTest::newRow("quoted leading spaces") << QByteArray("\" 12\"") << 1 << 12;
    // Here the protected blank comes after the digits, so the conversion fails and the default 1
    // comes back.
    QTest::newRow("quoted trailing space") << QByteArray("\"12 \"") << 1 << 1;
    QTest::newRow("12abc") << QByteArray("12abc") << 1 << 1;
    // 4294967296 is 2 to the power 32. Cut to 32 bits it would be 0, which the default 1 tells
    // apart from a refusal.
    QTest::newRow("overflow") << QByteArray("4294967296") << 1 << 1;
    // A default other than 1 shows that the caller's own value is returned and not a fixed one.
    QTest::newRow("word") << QByteArray("ten") << -3 << -3;
  }

  void readInteger() {
    QFETCH(QByteArray, value);
    QFETCH(int, def);
    QFETCH(int, expected);
    const TIniFile ini(MakeFile(FileWithValue("Graph", "AverageMinute", value)));
    QCOMPARE(ini.ReadInteger("Graph", "AverageMinute", def), expected);
  }

  // A flag is read as an integer, with nonzero meaning true; text that is no number gives the
  // default. The default of a row is chosen to make that rule visible where it can.
  void readBool_data() {
    QTest::addColumn<QByteArray>("value"); // null: key absent
    QTest::addColumn<bool>("def");
    QTest::addColumn<bool>("expected");

    QTest::newRow("Save absent") << QByteArray() << true << true;
    QTest::newRow("Save 0") << QByteArray("0") << true << false;
    QTest::newRow("Save 1") << QByteArray("1") << true << true;
    QTest::newRow("Save yes") << QByteArray("yes") << true << true;
    QTest::newRow("Save true") << QByteArray("true") << true << true;
    // The word is not a number, so the default stands, even though the word says the opposite.
    QTest::newRow("Save false is not a number") << QByteArray("false") << true << true;
    QTest::newRow("Save empty") << QByteArray("") << true << true;
    QTest::newRow("Omission absent") << QByteArray() << false << false;
    QTest::newRow("Omission 1") << QByteArray("1") << false << true;
    // Any nonzero number counts as true, not 1 alone; the next row shows it for a negative one.
    QTest::newRow("Omission 2") << QByteArray("2") << false << true;
    QTest::newRow("Omission -1") << QByteArray("-1") << false << true;
    // The default is true here, so a false result proves that the hexadecimal zero was really
    // converted.
    QTest::newRow("Omission 0x0") << QByteArray("0x0") << true << false;
    QTest::newRow("Omission true") << QByteArray("true") << false << false;
  }

  void readBool() {
    QFETCH(QByteArray, value);
    QFETCH(bool, def);
    QFETCH(bool, expected);
    const TIniFile ini(MakeFile(FileWithValue("Logging", "Flag", value)));
    QCOMPARE(ini.ReadBool("Logging", "Flag", def), expected);
  }

  // The accepted form is an optional sign, digits with an optional point, and an optional
  // exponent, over the whole text. Most refused rows have the default 7.0, which none of their
  // texts could produce.
  void readFloat_data() {
    QTest::addColumn<QByteArray>("value"); // null: key absent
    QTest::addColumn<double>("def");
    QTest::addColumn<double>("expected");

    QTest::newRow("absent") << QByteArray() << 1.0 << 1.0;
    QTest::newRow("empty") << QByteArray("") << 1.0 << 1.0;
    QTest::newRow("0.0057") << QByteArray("0.0057") << 0.0 << 0.0057;
    QTest::newRow("decimal comma 0,0057") << QByteArray("0,0057") << 0.0 << 0.0;
    QTest::newRow("1e-3") << QByteArray("1e-3") << 0.0 << 0.001;
    QTest::newRow("2.5E+2") << QByteArray("2.5E+2") << 0.0 << 250.0;
    QTest::newRow("integer") << QByteArray("20") << 0.0 << 20.0;
    QTest::newRow("negative") << QByteArray("-1.5") << 0.0 << -1.5;
    QTest::newRow("plus sign") << QByteArray("+3") << 0.0 << 3.0;
    // Digits may be missing on one side of the point, as here and in the 5. row, but not on both.
    QTest::newRow("no integer part") << QByteArray(".5") << 0.0 << 0.5;
    QTest::newRow("no fraction digits") << QByteArray("5.") << 0.0 << 5.0;
    QTest::newRow("quoted") << QByteArray("'0.25'") << 0.0 << 0.25;
    QTest::newRow("trailing junk") << QByteArray("1.5cpm") << 7.0 << 7.0;
    QTest::newRow("exponent without digits") << QByteArray("1e") << 7.0 << 7.0;
    QTest::newRow("point only") << QByteArray(".") << 7.0 << 7.0;
    QTest::newRow("sign only") << QByteArray("-") << 7.0 << 7.0;
    // Three rows on double signs guard against a parser that strips a plus and hands the rest to a
    // conversion that accepts a sign of its own.
    QTest::newRow("two signs +-5") << QByteArray("+-5") << 7.0 << 7.0;
    QTest::newRow("two signs -+5") << QByteArray("-+5") << 7.0 << 7.0;
    QTest::newRow("two signs ++5") << QByteArray("++5") << 7.0 << 7.0;
    // The C library's strtod accepts hexadecimal, inf and nan, so these rows make sure that such
    // forms are turned down in settings.
    QTest::newRow("hexadecimal") << QByteArray("0x10") << 7.0 << 7.0;
    QTest::newRow("inf") << QByteArray("inf") << 7.0 << 7.0;
    QTest::newRow("nan") << QByteArray("nan") << 7.0 << 7.0;
    // The largest double is about 1.8e308. The value must give the default and not infinity.
    QTest::newRow("out of range") << QByteArray("1e999") << 7.0 << 7.0;
    QTest::newRow("word") << QByteArray("abc") << 7.0 << 7.0;
  }

  void readFloat() {
    QFETCH(QByteArray, value);
    QFETCH(double, def);
    QFETCH(double, expected);
    const TIniFile ini(MakeFile(FileWithValue("Graph", "Coefficient", value)));
    // QCOMPARE compares doubles with a small relative tolerance, so 0.0057 need not match to the
    // last bit.
    QCOMPARE(ini.ReadFloat("Graph", "Coefficient", def), expected);
  }

  // The defaults the connect step passes, against a file without [Graph].
  void graphSectionAbsent() {
    // The file has other sections, so the defaults come from the missing section and not from a
    // missing or empty file.
    const TIniFile ini(MakeFile("[Window]\nTop=1\n[Port]\nCOM=1\n"));
    QCOMPARE(ini.ReadFloat("Graph", "Coefficient", 0.0), 0.0);
    QCOMPARE(ini.ReadFloat("Graph", "BackGround", 0.0), 0.0);
    QCOMPARE(ini.ReadInteger("Graph", "AverageMinute", 1), 1);
    QCOMPARE(ini.ReadInteger("Graph", "ViewMinute", 1), 1);
    QCOMPARE(ini.ReadFloat("Graph", "YStep", 1.0), 1.0);
  }

  // The limit is 2047 characters, not bytes. The rows approach it from both sides and with
  // characters of different byte lengths.
  void valueLengthLimit_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    const QString a2047(2047, 'a');
    QTest::newRow("2047 kept") << a2047 << a2047;
    QTest::newRow("2048 cut") << a2047 + "b" << a2047;
    QTest::newRow("3000 cut") << QString(3000, 'x') << QString(2047, 'x');
    // Each character is two bytes in UTF-8, so the kept text is 4094 bytes long. A limit counted
    // in bytes would keep about half of it.
    QTest::newRow("two-byte characters")
        << QString(2100, QChar(0xE9)) << QString(2047, QChar(0xE9));
    // 2047 characters of three bytes make 6141 bytes; just the z after them is cut.
    QTest::newRow("three-byte characters")
        << QString(2047, QChar(0x30ED)) + "z" << QString(2047, QChar(0x30ED));
    // The raw text is 2049 characters long. The quotes have to go before the length is measured,
    // otherwise the end of the value would be lost.
    QTest::newRow("quotes not counted") << "\"" + a2047 + "\"" << a2047;
  }

  void valueLengthLimit() {
    QFETCH(QString, value);
    QFETCH(QString, expected);
    const TIniFile ini(MakeFile("[Logging]\nFolder=" + value.toUtf8() + "\n"));
    // Back in QString form, a cut through the middle of a UTF-8 sequence would show as a
    // replacement character and fail the comparison.
    QCOMPARE(QString::fromStdString(ini.ReadString("Logging", "Folder", "")), expected);
  }

  // Checks that the name, quote and number rules work on decoded text. The emoji is a surrogate
  // pair in UTF-16 and must arrive as one four-byte UTF-8 character.
  void utf16FileReads() {
    const QString text = QStringLiteral("[Window]\r\nTop=200\r\n[logging]\r\n"
                                        "Folder = \"C:\\ログ 😀\"\r\nSave=0x0\r\n"
                                        "[Graph]\r\nCoefficient=0.0057\r\n");
    const TIniFile ini(MakeFile(Utf16File(text)));
    QCOMPARE(ini.ReadInteger("WINDOW", "top", 0), 200);
    QCOMPARE(QString::fromStdString(ini.ReadString("Logging", "Folder", "")),
             QStringLiteral("C:\\ログ 😀"));
    // The default is true, so the false has to come from the converted 0x0.
    QCOMPARE(ini.ReadBool("Logging", "Save", true), false);
    QCOMPARE(ini.ReadFloat("Graph", "Coefficient", 0.0), 0.0057);
  }

  void utf16FileKeepsEncodingOnWrite() {
    // An unpaired surrogate in a comment must survive the round trip too.
    const QString lone(QChar(0xDC01));
    const QString before = "; Ostrelle 設定 " + lone +
                           "\r\n[Window]\r\nTop = 5\r\n[Port]\r\n"
                           "Name=COM😀\r\n";
    const QString path = QString::fromStdString(MakeFile(Utf16File(before)));
    TIniFile ini(path.toStdString());
    // Three kinds of write on one file: a value replaced between its blanks, a key added to an
    // existing section, and a new section with a key at the end.
    ini.WriteInteger("Window", "Top", 200);
    ini.WriteInteger("Port", "COM", 3);
    ini.WriteString("ログ", "フォルダ", "C:\\記録");
    const QString after = "; Ostrelle 設定 " + lone +
                          "\r\n[Window]\r\nTop = 200\r\n[Port]\r\n"
                          "Name=COM😀\r\nCOM=3\r\n"
                          "[ログ]\r\nフォルダ=C:\\記録\r\n";
    // The comparison covers the raw bytes, so the mark, the CR LF ends and the unpaired surrogate
    // are checked together.
    QCOMPARE(ReadAll(path), Utf16File(after));
    const TIniFile reread(path.toStdString());
    QCOMPARE(QString::fromStdString(reread.ReadString("ログ", "フォルダ", "")),
             QStringLiteral("C:\\記録"));
  }

  // Every form an editor saves the file in reads the same and is written
  // back in that form: the same encoding, mark and line ends, every byte
  // but the changed values as it was. The ideographic spaces put NUL bytes
  // where a big-endian file has them; the ASCII lines still tell the order.
  void encodings_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QByteArray>("eol");
    // Five forms times three line ends make fifteen rows.
    for (const QString form : {"UTF-8", "UTF-16LE BOM", "UTF-16LE", "UTF-16BE BOM", "UTF-16BE"})
      for (const auto &[name, eol] :
           {std::pair{"CR LF", QByteArray("\r\n")}, std::pair{"LF", QByteArray("\n")},
            std::pair{"CR", QByteArray("\r")}})
        QTest::addRow("%s, %s", qPrintable(form), name) << form << eol;
  }

  void encodings() {
    QFETCH(QString, form);
    QFETCH(QByteArray, eol);
    // In little-endian order U+3000 is 00 30, with its NUL first, while T is 54 00, with its NUL
    // second. The many ASCII letters outweigh the two wide spaces, and that is what decides the
    // order in the forms without a mark.
    const QString before =
        QStringLiteral("; 設定\u3000\u3000ファイル 😀\n[Window]\nTop = 5\nLeft=6\n"
                       "[Port]\nDevice = \"/dev/ttyUSB0\"\n[Graph]\n"
                       "Coefficient=0.0057\n");
    const QString path = QString::fromStdString(MakeFile(InForm(before, form, eol)));
    TIniFile ini(path.toStdString());
    // Checked before the reads, because a file refused for its encoding would give defaults and
    // hide the real cause.
    QCOMPARE(ini.Problem(), TIniProblem::None);
    QCOMPARE(ini.ReadInteger("Window", "Top", 0), 5);
    QCOMPARE(ini.ReadInteger("Window", "Left", 0), 6);
    QCOMPARE(ini.ReadString("Port", "Device", ""), std::string("/dev/ttyUSB0"));
    QCOMPARE(ini.ReadFloat("Graph", "Coefficient", 0), 0.0057);

    ini.WriteInteger("Window", "Top", 200);
    ini.WriteInteger("Port", "COM", 3);
    ini.WriteString("ログ", "フォルダ", "C:\\記録");
    const QString after =
        QStringLiteral("; 設定\u3000\u3000ファイル 😀\n[Window]\nTop = 200\nLeft=6\n"
                       "[Port]\nDevice = \"/dev/ttyUSB0\"\nCOM=3\n[Graph]\n"
                       "Coefficient=0.0057\n[ログ]\nフォルダ=C:\\記録\n");
    // The expected text goes through the same form and line end as the input, so added lines must
    // also use the file's own line end, even a lone CR.
    QCOMPARE(ReadAll(path), InForm(after, form, eol));
    const TIniFile reread(path.toStdString());
    QCOMPARE(reread.ReadInteger("Port", "COM", 0), 3);
    QCOMPARE(QString::fromStdString(reread.ReadString("ログ", "フォルダ", "")),
             QStringLiteral("C:\\記録"));
    // A fresh object has to recognise the form from the written bytes alone, so this also shows
    // that the write left them recognisable.
    QCOMPARE(reread.Encoding(), form == "UTF-8"               ? TIniEncoding::Utf8
                                : form.startsWith("UTF-16LE") ? TIniEncoding::Utf16LE
                                                              : TIniEncoding::Utf16BE);
    QCOMPARE(reread.HasUtf16Bom(), form.endsWith(" BOM"));
  }

  // A file that cannot be read is not taken for an empty one: it says why,
  // reads nothing, and no write changes it.
  void refusedFiles_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TIniProblem>("problem");
    const QString text = "[Port]\nDevice=/dev/ttyUSB0\n";
    // Widens each ASCII character to four bytes, low byte first: [ becomes 5B 00 00 00. This works
    // just for characters below 256.
    QByteArray utf32;
    for (const QChar c : text)
      utf32 += QByteArray(1, static_cast<char>(c.unicode())) + QByteArray(3, '\0');
    // The UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark FF FE, so four bytes must be
    // looked at before a file is taken for UTF-16. The explicit length 4 keeps the NULs in the
    // array.
    QTest::newRow("UTF-32LE with its mark")
        << QByteArray("\xFF\xFE\0\0", 4) + utf32 << TIniProblem::Utf32;
    QByteArray utf32be;
    for (const QChar c : text)
      utf32be += QByteArray(3, '\0') + QByteArray(1, static_cast<char>(c.unicode()));
    QTest::newRow("UTF-32BE with its mark")
        << QByteArray("\0\0\xFE\xFF", 4) + utf32be << TIniProblem::Utf32;
    // Without a mark the reader can tell that this is not a form it knows, but does not name it as
    // UTF-32.
    QTest::newRow("UTF-32 without a mark") << utf32 << TIniProblem::UnknownEncoding;
    QTest::newRow("UTF-7 mark") << "+/v8" + text.toUtf8() << TIniProblem::UnknownEncoding;
    QTest::newRow("GB 18030 mark")
        << "\x84\x31\x95\x33" + text.toUtf8() << TIniProblem::UnknownEncoding;
    QTest::newRow("8-bit text with a NUL byte")
        << text.toUtf8() + QByteArray("; x\0y\n", 7) << TIniProblem::UnknownEncoding;
    // One NUL is at index 1, where little-endian ASCII has it, and one at index 2, where
    // big-endian ASCII has it. With a tie there is no order to choose, so the file is refused.
    QTest::newRow("as many NULs in either place")
        << QByteArray("A\0\0B[Port]\n", 11) << TIniProblem::UnknownEncoding;
    // The bytes are ordinary; the test takes the read permission away after writing them.
    QTest::newRow("unreadable") << text.toUtf8() << TIniProblem::Unreadable;
    // A null array tells the test to make a folder at the path and not a file.
    QTest::newRow("a folder at the path") << QByteArray() << TIniProblem::Unreadable;
  }

  void refusedFiles() {
    QFETCH(QByteArray, bytes);
    QFETCH(TIniProblem, problem);
    const QString path = bytes.isNull() ? Dir.filePath("refused.ini")
                                        : QString::fromStdString(MakeFile(bytes, "refused.ini"));
    if (bytes.isNull()) {
      // When the unreadable row is skipped for the super-user, its file stays at this path, and
      // mkdir would fail on it.
      QFile::remove(path);
      QVERIFY(QDir().mkdir(path));
    } else if (problem == TIniProblem::Unreadable) {
      // The super-user can read the file whatever its mode says, so the case cannot be set up.
      if (geteuid() == 0)
        QSKIP("file permissions do not bind the super-user");
      // Write permission without read permission: a writer that did not care about the failed read
      // could replace the content with its own.
      QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
    }
    TIniFile ini(path.toStdString());
    QCOMPARE(ini.Problem(), problem);
    QVERIFY(IniProblemLine(path.toStdString(), ini.Problem()).contains(path));
    // The key is in most of these files as some form of text, so the default shows that nothing
    // was read from a refused file.
    QCOMPARE(ini.ReadString("Port", "Device", "none"), std::string("none"));
    try {
      // The write has to throw, not start again from an empty text, and the message must name the
      // path for the user.
      ini.WriteInteger("Port", "COM", 2);
      QFAIL("no exception");
    } catch (const EIniFileError &e) {
      QVERIFY2(QString(e.what()).contains(path), e.what());
    }
    if (bytes.isNull()) {
      // rmdir works on an empty folder alone, so this also shows that the refused write put
      // nothing inside it.
      QVERIFY(QDir().rmdir(path));
      return;
    }
    // Read permission has to come back before the content can be compared.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(ReadAll(path), bytes);
    QVERIFY(QFile::remove(path));
  }

  // Each row is one write: the file before, the key and its value, and the exact bytes afterwards.
  // The first rows replace a value; the later ones add a key or a section.
  void writeBack_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("value replaced where it stands")
        << QByteArray("[Window]\nTop=5\nLeft=6\n") << QByteArray("Window") << QByteArray("Top")
        << QByteArray("200") << QByteArray("[Window]\nTop=200\nLeft=6\n");
    // The names match without regard to case, and the file's own spelling and blanks stay. Just
    // the 5 is exchanged for -12, and the three blanks after it remain.
    QTest::newRow("key spelling and blanks kept")
        << QByteArray("[window]\r\n  TOP \t=   5   \r\n") << QByteArray("Window")
        << QByteArray("Top") << QByteArray("-12")
        << QByteArray("[window]\r\n  TOP \t=   -12   \r\n");
    QTest::newRow("empty value filled")
        << QByteArray("[Port]\nCOM=\nX=1\n") << QByteArray("Port") << QByteArray("COM")
        << QByteArray("2") << QByteArray("[Port]\nCOM=2\nX=1\n");
    // The old quotes belong to the value and go with it, while the blank after them is outside and
    // stays.
    QTest::newRow("quoted value replaced whole")
        << QByteArray("[Port]\nCOM = \"3\" \n") << QByteArray("Port") << QByteArray("COM")
        << QByteArray("4") << QByteArray("[Port]\nCOM = 4 \n");
    QTest::newRow("longer file keeps the rest")
        << QByteArray("[Port]\nCOM=1\n[Graph]\nYStep=10\n") << QByteArray("Port")
        << QByteArray("COM") << QByteArray("12345")
        << QByteArray("[Port]\nCOM=12345\n[Graph]\nYStep=10\n");
    // The write goes to the first duplicate because the read takes that one; writing to the second
    // would have no visible effect.
    QTest::newRow("first duplicate key written")
        << QByteArray("[Port]\nCOM=1\nCOM=2\n") << QByteArray("Port") << QByteArray("COM")
        << QByteArray("9") << QByteArray("[Port]\nCOM=9\nCOM=2\n");
    // The new key follows the last key line, not the end of the section, so the note and the blank
    // line keep their place before [Port].
    QTest::newRow("missing key after the section's last key")
        << QByteArray("[Window]\nTop=5\n; note\n\n[Port]\nCOM=1\n") << QByteArray("Window")
        << QByteArray("Left") << QByteArray("100")
        << QByteArray("[Window]\nTop=5\nLeft=100\n; note\n\n[Port]\nCOM=1\n");
    QTest::newRow("missing key before trailing blank lines")
        << QByteArray("[Window]\r\nTop=5\r\n\r\n\r\n[Port]\r\n") << QByteArray("Window")
        << QByteArray("Left") << QByteArray("100")
        << QByteArray("[Window]\r\nTop=5\r\nLeft=100\r\n\r\n\r\n[Port]\r\n");
    // With no key to follow, the new line goes directly under the header.
    QTest::newRow("missing key in a section without keys")
        << QByteArray("[Port]\n\n; none yet\n[Graph]\n") << QByteArray("Port") << QByteArray("COM")
        << QByteArray("1") << QByteArray("[Port]\nCOM=1\n\n; none yet\n[Graph]\n");
    QTest::newRow("commented key is not the key")
        << QByteArray("[Port]\n;COM=3\n") << QByteArray("Port") << QByteArray("COM")
        << QByteArray("1") << QByteArray("[Port]\nCOM=1\n;COM=3\n");
    // Reading stops at the first section of a name, so a key added to the second one would not be
    // found again.
    QTest::newRow("missing key goes to the first duplicate section")
        << QByteArray("[Port]\nA=1\n[Graph]\n[port]\nB=2\n") << QByteArray("Port")
        << QByteArray("COM") << QByteArray("1")
        << QByteArray("[Port]\nA=1\nCOM=1\n[Graph]\n[port]\nB=2\n");
    // The last line first gets the line end it lacked, CR LF as in the rest of the file; otherwise
    // the new key would run on from Top=5.
    QTest::newRow("missing key at the end of a file without line end")
        << QByteArray("[Window]\r\nTop=5") << QByteArray("Window") << QByteArray("Left")
        << QByteArray("1") << QByteArray("[Window]\r\nTop=5\r\nLeft=1\r\n");
    // The blank line at the end is kept and the new section follows it; no further one is added.
    QTest::newRow("missing section at the end")
        << QByteArray("[Graph]\r\nYStep=10\r\n\r\n") << QByteArray("Port") << QByteArray("COM")
        << QByteArray("2") << QByteArray("[Graph]\r\nYStep=10\r\n\r\n[Port]\r\nCOM=2\r\n");
    QTest::newRow("missing section, file without line end")
        << QByteArray("[Graph]\nYStep=10") << QByteArray("Port") << QByteArray("COM")
        << QByteArray("2") << QByteArray("[Graph]\nYStep=10\n[Port]\nCOM=2\n");
    QTest::newRow("missing section, commented one does not count")
        << QByteArray(";[Port]\n") << QByteArray("Port") << QByteArray("COM") << QByteArray("2")
        << QByteArray(";[Port]\n[Port]\nCOM=2\n");
    QTest::newRow("UTF-8 byte-order mark kept")
        << QByteArray("\xEF\xBB\xBF[Port]\nCOM=1\n") << QByteArray("Port") << QByteArray("COM")
        << QByteArray("2") << QByteArray("\xEF\xBB\xBF[Port]\nCOM=2\n");
    // An empty file has no line end to copy, and LF is used.
    QTest::newRow("empty file") << QByteArray("") << QByteArray("Port") << QByteArray("COM")
                                << QByteArray("0") << QByteArray("[Port]\nCOM=0\n");
  }

  void writeBack() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);
    const std::string path = MakeFile(before);
    TIniFile ini(path);
    ini.WriteString(S(section), S(key), S(value));
    QCOMPARE(ReadAll(QString::fromStdString(path)), after);
    // The open object must return the new value at once; the next line reads it with a new object,
    // so it comes from the disk.
    QCOMPARE(B(ini.ReadString(S(section), S(key), "")), value);
    QCOMPARE(B(TIniFile(path).ReadString(S(section), S(key), "")), value);
  }

  // The three writes at exit against a hand-written file: only the values
  // change, every other byte stays, and the file keeps its mode.
  void exitWritesKeepHandWrittenFile() {
    // The file is irregular on purpose: an indented key, a lower-case one, a tab after an equals
    // sign, blanks at line ends and comments. Any rewriting from parsed values would even these
    // out and show up.
    const QByteArray before = "; Ostrelle settings\r\n"
                              "\r\n"
                              "[Window]\r\n"
                              "  Top   = 10\r\n"
                              "left=20   \r\n"
                              "\r\n"
                              "[Port]\r\n"
                              "; the position in the list, not the port number\r\n"
                              "COM =\t1\r\n"
                              "Extra = /dev/pts/3\r\n"
                              "\r\n"
                              "[Graph]\r\n"
                              "Coefficient=0.0057 \r\n"
                              "YStep = 10\r\n"
                              "\r\n"
                              "[Schedule]\r\n"
                              "0=5,notify.exe\r\n"
                              "3=10,\"C:\\Program Files\\Tool\\run.exe\"\r\n";
    const QByteArray after = "; Ostrelle settings\r\n"
                             "\r\n"
                             "[Window]\r\n"
                             "  Top   = 200\r\n"
                             "left=100   \r\n"
                             "\r\n"
                             "[Port]\r\n"
                             "; the position in the list, not the port number\r\n"
                             "COM =\t0\r\n"
                             "Extra = /dev/pts/3\r\n"
                             "\r\n"
                             "[Graph]\r\n"
                             "Coefficient=0.0057 \r\n"
                             "YStep = 10\r\n"
                             "\r\n"
                             "[Schedule]\r\n"
                             "0=5,notify.exe\r\n"
                             "3=10,\"C:\\Program Files\\Tool\\run.exe\"\r\n";
    const std::string path = MakeFile(before, "hand.ini");
    const QString qpath = QString::fromStdString(path);
    // A mode other than the usual default shows whether a replaced file has been given its old
    // permissions back.
    QCOMPARE(chmod(path.c_str(), 0640), 0);

    TIniFile ini(path);
    // Three separate writes, each of which must find its place in the file as the one before left
    // it.
    ini.WriteInteger("Window", "Top", 200);
    ini.WriteInteger("Window", "Left", 100);
    ini.WriteInteger("Port", "COM", 0);

    QCOMPARE(ReadAll(qpath), after);
    struct stat st {};
    QCOMPARE(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission bits together with set-id and
    // sticky.
    QCOMPARE(st.st_mode & 07777, 0640u);
    QVERIFY(QFileInfo(qpath).isFile());
    QCOMPARE(QDir(Dir.path()).entryList({"hand.ini*"}, QDir::Files | QDir::Hidden),
             QStringList{"hand.ini"}); // no temporary file left behind
  }

  // A hand edit made while the writer is open is not lost by the write.
  void writeKeepsLaterHandEdits() {
    const std::string path = MakeFile("[Window]\nTop=1\n");
    TIniFile ini(path);
    // The file changes after the object has loaded it. The write must start from what is on the
    // disk now; the text in memory lacks [Graph] and would erase it.
    QVERIFY(WriteAll(QString::fromStdString(path), "[Window]\nTop=1\n[Graph]\nYStep=10\n"));
    ini.WriteInteger("Window", "Top", 2);
    QCOMPARE(ReadAll(QString::fromStdString(path)),
             QByteArray("[Window]\nTop=2\n[Graph]\nYStep=10\n"));
  }

  void writeThroughSymlinkKeepsLink() {
    const std::string target = MakeFile("[Port]\nCOM=1\n", "target.ini");
    const QString link = Dir.filePath("link.ini");
    QVERIFY(QFile::link(QString::fromStdString(target), link));
    TIniFile ini(link.toStdString());
    // Renaming a new file onto the link's path would replace the link and leave the target old.
    // The two checks below rule out both.
    ini.WriteInteger("Port", "COM", 2);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(ReadAll(QString::fromStdString(target)), QByteArray("[Port]\nCOM=2\n"));
  }

  // Writing back keeps the file: its other names, its owner and its mode,
  // and it works where only the file (not its folder) may be written. No
  // sibling is left behind.
  void writeKeepsTheFilesIdentity_data() {
    // Each kind makes one property of the file hard to keep; the checks at the end of the test are
    // common to all.
    QTest::addColumn<QString>("kind");
    QTest::newRow("hard link") << "hard link";
    QTest::newRow("mode 0604") << "mode";
    QTest::newRow("read-only file, super-user") << "read-only";
    QTest::newRow("another user's file, super-user") << "owner";
    QTest::newRow("folder not writable") << "folder";
  }

  void writeKeepsTheFilesIdentity() {
    QFETCH(QString, kind);
    const bool root = geteuid() == 0;
    // Writing a 0444 file and giving a file to another user both need the super-user.
    if ((kind == "read-only" || kind == "owner") && !root)
      QSKIP("needs the super-user");
    // A folder of its own, because the test changes the folder's mode and lists all it contains.
    QTemporaryDir dir;
    const QString path = dir.filePath("ostrelle.ini");
    QVERIFY(WriteAll(path, "[Port]\nCOM=1\n"));
    const std::string p = path.toStdString();
    const uid_t nobody = 65534;
    // A second name for the same file. Replacing the file by rename would leave other.ini with the
    // old content and the link count at 1 in place of 2.
    if (kind == "hard link")
      QCOMPARE(::link(p.c_str(), dir.filePath("other.ini").toLocal8Bit().constData()), 0);
    // Others may read but the group may not, a mode unlikely to come from defaults.
    if (kind == "mode")
      QCOMPARE(::chmod(p.c_str(), 0604), 0);
    if (kind == "read-only")
      QCOMPARE(::chmod(p.c_str(), 0444), 0);
    // For the folder case the file is given to the user the child process turns into, so that user
    // may write the file but not create one beside it.
    if (kind == "owner" || (kind == "folder" && root))
      QCOMPARE(::chown(p.c_str(), nobody, nobody), 0);
    struct stat before {};
    QCOMPARE(::stat(p.c_str(), &before), 0);

    if (kind == "folder") {
      // The folder lets its owner alone create files; the writer is another
      // user who may write the file itself.
      if (root) {
        // Mode 0755 lets the other user enter the folder without letting him create files in it.
        QCOMPARE(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
        // Giving up the super-user's rights cannot be undone, so it happens in a child and the
        // test process keeps its own.
        const pid_t child = ::fork();
        if (child == 0) {
          // The group goes first: after setuid the process no longer has the right to change it.
          if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(2);
          try {
            // No exception may leave the child, or it would carry on as a second test program.
            // _exit also skips the exit handlers and buffers inherited from the parent.
            TIniFile(p).WriteInteger("Port", "COM", 2);
          } catch (...) {
            ::_exit(1);
          }
          ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        // The code tells what went wrong: 1 means the write threw, 2 means the change of user
        // failed.
        QCOMPARE(WEXITSTATUS(status), 0);
      } else {
        // Without write permission the folder's own owner cannot create a sibling. The mode is set
        // back after the write, because the temporary folder could not be emptied otherwise.
        QCOMPARE(::chmod(dir.path().toLocal8Bit().constData(), 0555), 0);
        TIniFile(p).WriteInteger("Port", "COM", 2);
        ::chmod(dir.path().toLocal8Bit().constData(), 0755);
      }
    } else {
      TIniFile(p).WriteInteger("Port", "COM", 2);
    }

    QCOMPARE(ReadAll(path), QByteArray("[Port]\nCOM=2\n"));
    struct stat after {};
    QCOMPARE(::stat(p.c_str(), &after), 0);
    // The whole mode is compared, file type included, so a link or other object in the file's
    // place would fail as well.
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_nlink, before.st_nlink);
    if (kind == "hard link")
      QCOMPARE(ReadAll(dir.filePath("other.ini")), QByteArray("[Port]\nCOM=2\n"));
    // The listing includes hidden files and must match exactly, so a forgotten copy with a leading
    // dot is found.
    QStringList expected{"ostrelle.ini"};
    if (kind == "hard link")
      expected << "other.ini";
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
  }

  // A kill at any moment of a write-back leaves a file that reads as the old
  // or the new one, never the new text followed by the old one's tail, and
  // any copy it leaves beside the file is readable by its owner alone. The
  // value alternates between a long one (with two-byte characters) and a
  // short one, so that a cut left undone would show.
  void killDuringWriteBack_data() {
    QTest::addColumn<bool>("hardLink"); // written in place; else through a sibling
    QTest::addColumn<QString>("form");
    QTest::addColumn<QByteArray>("eol");
    QTest::newRow("in place (hard link)") << true << "UTF-8" << QByteArray("\n");
    QTest::newRow("through a sibling") << false << "UTF-8" << QByteArray("\n");
    // The blank lines that fill the file up to its old length are the file's
    // own: a line feed would make a CR-only file one line.
    QTest::newRow("in place, CR only") << true << "UTF-8" << QByteArray("\r");
    QTest::newRow("in place, UTF-16BE without a mark") << true << "UTF-16BE" << QByteArray("\r\n");
  }

  void killDuringWriteBack() {
    QFETCH(bool, hardLink);
    QFETCH(QString, form);
    QFETCH(QByteArray, eol);
    QTemporaryDir dir;
    const QString path = dir.filePath("ostrelle.ini");
    const std::string p = path.toStdString();
    // The short value has 12 characters, the long one 38 characters and 41 bytes in UTF-8. Going
    // from long to short shrinks a UTF-8 file by 29 bytes, the stretch where an old tail could
    // remain.
    const std::string shortValue = "/dev/ttyUSB0";
    const std::string longValue = "/dev/serial/by-id/usb-\xC2\xB5\xC2\xB5\xC2\xB5-Morvane-0001";
    // The sections after the changed value are what a partial write would garble or repeat.
    const QString head = "[Window]\nTop=10\nLeft=20\n[Port]\nCOM=1\nDevice=";
    const QString tail = "\n[MQTT]\nHost=localhost\nPassword=secret\n";
    QVERIFY(WriteAll(path, InForm(head + QString::fromStdString(longValue) + tail, form, eol)));
    // The file may be read by everyone, so a copy that is closed to others must have been created
    // that way and did not take over this mode early.
    QCOMPARE(::chmod(p.c_str(), 0644), 0);
    if (hardLink)
      QCOMPARE(::link(p.c_str(), dir.filePath("other.ini").toLocal8Bit().constData()), 0);
    // Every complete line that either version contains. A line made of parts of both versions is
    // not in the set.
    const QSet<QByteArray> allowed{"[Window]",
                                   "Top=10",
                                   "Left=20",
                                   "[Port]",
                                   "COM=1",
                                   "Device=" + B(shortValue),
                                   "Device=" + B(longValue),
                                   "[MQTT]",
                                   "Host=localhost",
                                   "Password=secret"};
    // The fixed seed repeats the same delays in each run; the moment the kill hits still depends
    // on the system.
    QRandomGenerator random(20);
    for (int round = 0; round < 40; ++round) {
      const pid_t child = ::fork();
      if (child == 0) {
        // Far more writes than fit into the delay, so the child should still be busy when the
        // signal comes. Even rounds write the short value, odd ones the long one.
        for (int i = 0; i < 100000; ++i) {
          try {
            TIniFile(p).WriteString("Port", "Device", i % 2 ? longValue : shortValue);
          } catch (...) {
            ::_exit(1);
          }
        }
        ::_exit(0);
      }
      // Must come before the kill: with a failed fork the pid is -1, and kill would then signal
      // every process the user may signal.
      QVERIFY(child > 0);
      // A delay of 5 to 44 milliseconds spreads the kills over different stages of a write.
      QThread::msleep(5 + random.bounded(40));
      ::kill(child, SIGKILL);
      int status = 0;
      // Waits until the child is gone, so nothing is still writing when the file is examined.
      QCOMPARE(::waitpid(child, &status, 0), child);
      // A child that left by itself, for instance because a write threw, was not interrupted, and
      // its round would prove nothing.
      QVERIFY2(WIFSIGNALED(status), "the writer ended before it was killed");

      const QByteArray text = ReadAll(path);
      // Lines end at the file's line break; blank ones fill it up to its old
      // length until it is cut.
      for (QString line :
           QString::fromUtf8(Decoded(ReadAll(path), form)).split(QLatin1Char(eol.back()))) {
        // For CR LF the split is made at the LF, the last byte of eol, which leaves a CR at the
        // end of each line to remove.
        if (eol == "\r\n" && line.endsWith(QLatin1Char('\r')))
          line.chop(1);
        QVERIFY2(line.isEmpty() || allowed.contains(line.toUtf8()),
                 qPrintable(QString("round %1: a line that was never written: %2")
                                .arg(round)
                                .arg(QString::fromLatin1(line.toUtf8().toPercentEncoding()))));
      }
      // The line check accepts both values in any place; this one makes sure the reader still
      // finds the key and gets one whole value, not the empty default.
      const std::string device = TIniFile(p).ReadString("Port", "Device", "");
      QVERIFY(device == shortValue || device == longValue);
      for (const QFileInfo &sibling :
           QDir(dir.path()).entryInfoList({".ostrelle.ini.*"}, QDir::Files | QDir::Hidden)) {
        struct stat st {};
        QCOMPARE(::stat(sibling.filePath().toLocal8Bit().constData(), &st), 0);
        // No bits for group or others may be set. The copy holds the same password line as the
        // file, and a killed writer has no chance to tighten the mode later.
        QVERIFY2((st.st_mode & 077) == 0, qPrintable(QString("round %1: %2 has mode %3")
                                                         .arg(round)
                                                         .arg(sibling.fileName())
                                                         .arg(st.st_mode & 07777, 0, 8)));
      }
    }
    // The next start removes what the kills left.
    RemoveStaleSiblings(p, std::time(nullptr) + 2);
    QStringList expected{"ostrelle.ini"};
    if (hardLink)
      expected << "other.ini";
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
  }

  // Only our own copies, from before the start, are removed.
  void removeStaleSiblings() {
    QTemporaryDir dir;
    const QString path = dir.filePath("ostrelle.ini");
    QVERIFY(WriteAll(path, "[Port]\n"));
    // A failed check inside the lambda leaves just the lambda; it marks the test as failed, but
    // the slot goes on.
    const auto make = [&](const QString &name, qint64 ageSeconds) {
      const QString file = dir.filePath(name);
      QVERIFY(WriteAll(file, "x"));
      // The file is opened again because its time can be set just while it is open. The age is
      // counted back from now.
      QFile f(file);
      QVERIFY(f.open(QIODevice::ReadWrite));
      QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                            QFileDevice::FileModificationTime));
    };
    // The accepted name is a dot, the file's name, another dot and six letters or digits. This row
    // and the next are the two that should go; those after them each miss one condition.
    make(".ostrelle.ini.aB3xYz", 3600); // ours, from a killed run
    make(".ostrelle.ini.Q1w2E3", 3600);
    make(".ostrelle.ini.nEw123", 0);   // being written by another run now
    make(".ostrelle.ini.abc12", 3600); // not mkstemp's six characters
    make(".ostrelle.ini.abc1234", 3600);
    make(".ostrelle.ini.abc-12", 3600);
    make(".other.ini.aB3xYz", 3600);   // another file's
    make("ostrelle.ini.aB3xYz", 3600); // not hidden: the user's
    // The name fits, but it is a folder. The symbolic link below has a fitting name too, and both
    // must stay.
    QVERIFY(QDir(dir.path()).mkdir(".ostrelle.ini.DiR123"));
    const QString link = dir.filePath(".ostrelle.ini.LiNk12");
    QVERIFY(QFile::link(path, link));

    // With the limit 60 seconds back, the copies of an hour ago are old enough and nEw123 is not.
    // The return value is the number removed.
    QCOMPARE(RemoveStaleSiblings(path.toStdString(), std::time(nullptr) - 60), 2);
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDir::Name),
             QStringList({".ostrelle.ini.DiR123", ".ostrelle.ini.LiNk12", ".ostrelle.ini.abc-12",
                          ".ostrelle.ini.abc12", ".ostrelle.ini.abc1234", ".ostrelle.ini.nEw123",
                          ".other.ini.aB3xYz", "ostrelle.ini", "ostrelle.ini.aB3xYz"}));
    // Through a symbolic link: beside the file it names.
    make(".ostrelle.ini.Zz9Zz9", 3600);
    QVERIFY(QDir().mkdir(dir.filePath("links")));
    // The link has another name and stands in another folder, so the search has to use the name
    // and folder of the file it leads to.
    const QString named = dir.filePath("links/settings.ini");
    QVERIFY(QFile::link(path, named));
    QCOMPARE(RemoveStaleSiblings(named.toStdString(), std::time(nullptr) - 60), 1);
    QVERIFY(!QFileInfo::exists(dir.filePath(".ostrelle.ini.Zz9Zz9")));
    // For the file's owner, whatever their age: also one of this second.
    QCOMPARE(RemoveStaleSiblings(path.toStdString()), 1);
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDir::Name),
             QStringList({".ostrelle.ini.DiR123", ".ostrelle.ini.LiNk12", ".ostrelle.ini.abc-12",
                          ".ostrelle.ini.abc12", ".ostrelle.ini.abc1234", ".other.ini.aB3xYz",
                          "links", "ostrelle.ini", "ostrelle.ini.aB3xYz"}));
  }

  // A write-back that the disk cuts short (here the file size limit, as a
  // full disk would) leaves the file as it was, not the new text's beginning
  // before the old text's end; nothing is left beside it.
  void shortWriteLeavesTheFileAsItWas_data() {
    // A hard link forces the write in place. Without one a sibling is tried first, and the file
    // itself after that has failed.
    QTest::addColumn<bool>("hardLink"); // in place; else the sibling fails first
    QTest::newRow("in place (hard link)") << true;
    QTest::newRow("a sibling, then in place") << false;
  }

  void shortWriteLeavesTheFileAsItWas() {
    QFETCH(bool, hardLink);
    QTemporaryDir dir;
    const QString path = dir.filePath("ostrelle.ini");
    const QByteArray before = "[Window]\nTop=1\n[Port]\nDevice=/dev/ttyUSB0\n";
    QVERIFY(WriteAll(path, before));
    if (hardLink)
      QCOMPARE(::link(qPrintable(path), qPrintable(dir.filePath("other.ini"))), 0);
    // Loaded before the limit is set, so that just the write runs under it.
    TIniFile ini(path.toStdString());
    {
      // The file has 42 bytes and the limit is 46. Turning 1 into 123456789 adds 8 and makes 50,
      // so a write gets most of the way and then fails, which is the case that needs undoing.
      TFileSizeLimit limit(before.size() + 4);
      QVERIFY(limit.Set);
      QVERIFY_THROWS_EXCEPTION(EIniFileError, ini.WriteInteger("Window", "Top", 123456789));
    }
    QCOMPARE(ReadAll(path), before);
    QStringList expected{"ostrelle.ini"};
    if (hardLink)
      expected << "other.ini";
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
  }

  // A UTF-16 file of odd length: the last byte is no character, but it is
  // the user's and stays.
  void utf16OddLengthKeepsLastByte_data() {
    QTest::addColumn<QString>("form");
    QTest::newRow("UTF-16LE with its mark") << "UTF-16LE BOM";
    QTest::newRow("UTF-16BE without a mark") << "UTF-16BE";
  }

  void utf16OddLengthKeepsLastByte() {
    QFETCH(QString, form);
    // The text is 15 units or 30 bytes; with the extra byte the file has 33 bytes with a mark and
    // 31 without.
    const QByteArray before = InForm("[Port]\nCOM=1\n", form, "\r\n") + "\x41";
    const QString path = QString::fromStdString(MakeFile(before));
    TIniFile ini(path.toStdString());
    QCOMPARE(ini.ReadInteger("Port", "COM", 0), 1);
    ini.WriteInteger("Port", "COM", 2);
    // The stray byte must end up behind the new text, not be dropped or paired with another byte.
    QCOMPARE(ReadAll(path), InForm("[Port]\nCOM=2\n", form, "\r\n") + "\x41");
  }

  void writeFailure_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder does not exist") << "missing folder";
    QTest::newRow("a folder at the path") << "folder";
    QTest::newRow("read-only file") << "read-only";
    QTest::newRow("unreadable file") << "unreadable";
    QTest::newRow("line break in the value") << "line break";
  }

  void writeFailure() {
    QFETCH(QString, kind);
    const QByteArray content = "[Port]\nCOM=1\n";
    // A file name per kind keeps the rows apart, since some leave a folder or a file with odd
    // permissions behind.
    QString path = Dir.filePath("fail-" + kind + ".ini");
    std::string value = "2";
    if (kind == "missing folder") {
      path = Dir.filePath("no such folder/ostrelle.ini");
    } else if (kind == "folder") {
      // Creates a folder with the very name of the settings file.
      QVERIFY(QDir().mkpath(path));
    } else {
      QVERIFY(WriteAll(path, content));
      if (kind == "read-only" || kind == "unreadable") {
        if (geteuid() == 0)
          QSKIP("file permissions do not bind the super-user");
        // The read-only file can be loaded but not written; the unreadable one could be written
        // but not loaded.
        QVERIFY(QFile::setPermissions(path,
                                      kind == "read-only" ? QFile::ReadOwner : QFile::WriteOwner));
      }
      // Written as it stands, this value would end the line and start a section of its own, so the
      // write has to refuse it.
      if (kind == "line break")
        value = "2\n[Evil]";
    }
    TIniFile ini(path.toStdString());
    try {
      ini.WriteString("Port", "COM", value);
      QFAIL("no exception");
    } catch (const EIniFileError &e) {
      QVERIFY2(QString(e.what()).contains(path), e.what());
    }
    // Where nothing could be loaded, the default 0 comes back. In the other cases the object still
    // has 1: a failed write must not change the value in memory.
    QCOMPARE(ini.ReadInteger("Port", "COM", 0),
             kind == "folder" || kind == "missing folder" || kind == "unreadable" ? 0 : 1);
    // The write does not create the missing folder.
    if (kind == "missing folder")
      QVERIFY(!QFileInfo::exists(path));
    if (kind == "read-only" || kind == "unreadable" || kind == "line break") {
      QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
      QCOMPARE(ReadAll(path), content);
    }
  }

  void splitCommaText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("interval and command")
        << QByteArray("5,notify.exe") << QStringList{"5", "notify.exe"};
    // Quotes keep the blank inside the item; the next row has the same path without them and falls
    // into two items at the blank.
    QTest::newRow("quoted path with blank")
        << QByteArray("10,\"C:\\Program Files\\Tool\\run.exe\"")
        << QStringList{"10", "C:\\Program Files\\Tool\\run.exe"};
    QTest::newRow("unquoted path splits at the blank")
        << QByteArray("10,C:\\Program Files\\Tool\\run.exe")
        << QStringList{"10", "C:\\Program", "Files\\Tool\\run.exe"};
    QTest::newRow("interval alone") << QByteArray("5") << QStringList{"5"};
    // A comma at the very end announces one more item, which is empty. With blanks after that
    // comma, as in the row 5 followed by a comma and two blanks, no such item is made.
    QTest::newRow("final comma gives an empty item") << QByteArray("5,") << QStringList{"5", ""};
    QTest::newRow("first item not a number")
        << QByteArray("x,notify.exe") << QStringList{"x", "notify.exe"};
    // Inside quotes, two quotes stand for one, and the item goes on after them.
    QTest::newRow("doubled quote") << QByteArray("\"a\"\"b\",c") << QStringList{"a\"b", "c"};
    QTest::newRow("quoted comma") << QByteArray("\"a,b\",c") << QStringList{"a,b", "c"};
    QTest::newRow("two commas") << QByteArray("a,,b") << QStringList{"a", "", "b"};
    QTest::newRow("comma alone") << QByteArray(",") << QStringList{"", ""};
    QTest::newRow("blank between commas") << QByteArray("a, ,b") << QStringList{"a", "", "b"};
    QTest::newRow("blanks around items and commas")
        << QByteArray("  5 ,  notify.exe  ") << QStringList{"5", "notify.exe"};
    QTest::newRow("blanks after the final comma") << QByteArray("5,  ") << QStringList{"5"};
    QTest::newRow("tab separates") << QByteArray("5\tnotify.exe") << QStringList{"5", "notify.exe"};
    // Characters 01 to 1F separate like a blank, but 7F does not and stays in the item. The
    // literal is broken before the 5, because the compiler would otherwise read it as a further
    // digit of the escape \\x1f.
    QTest::newRow("control characters separate") << QByteArray("\x01\x1f"
                                                               "5\x02,\x1fnotify.exe\x7f")
                                                 << QStringList{"5", "notify.exe\x7f"};
    QTest::newRow("quoted empty item") << QByteArray("\"\",x") << QStringList{"", "x"};
    QTest::newRow("quoted item with blanks kept") << QByteArray("\" a \"") << QStringList{" a "};
    // The closing quote ends the item even without a comma, so b becomes an item of its own.
    QTest::newRow("text after closing quote")
        << QByteArray("\"a\"b,c") << QStringList{"a", "b", "c"};
    // A quote opens a quoted item just at the item's start; later it is an ordinary character.
    QTest::newRow("quote inside an item") << QByteArray("a\"b,c") << QStringList{"a\"b", "c"};
    // A missing closing quote is no error: the item runs to the end of the text, blanks included.
    QTest::newRow("unterminated quote")
        << QByteArray("5,\"C:\\My Tool") << QStringList{"5", "C:\\My Tool"};
    QTest::newRow("UTF-8 item") << QByteArray("5,\"C:\\ツール\\実行.exe\"")
                                << QStringList{"5", "C:\\ツール\\実行.exe"};
    // No text gives no items at all, whereas a lone comma gives two empty ones.
    QTest::newRow("empty text") << QByteArray("") << QStringList{};
    QTest::newRow("blanks only") << QByteArray(" \t ") << QStringList{};
  }

  void splitCommaText() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, items);
    QCOMPARE(ToList(SplitCommaText(S(text))), items);
  }

  void settingsFileBesideExecutable() {
    const QString exe = QCoreApplication::applicationFilePath();
    // The next line expects .ini to be appended to the whole name, which is the plain case of a
    // program without an extension.
    QCOMPARE(QFileInfo(exe).suffix(), QString()); // test programs have no extension
    QCOMPARE(QString::fromStdString(SettingsFilePath()), exe + ".ini");
  }

  // An absolute XDG_CONFIG_HOME is used, otherwise .config under an absolute HOME, otherwise the
  // result is empty.
  void userSettingsFile_data() {
    QTest::addColumn<QByteArray>("configHome"); // null: unset
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QString>("expected");
    QTest::newRow("config home") << QByteArray("/cfg") << QByteArray("/h")
                                 << "/cfg/ostrelle/ostrelle.ini";
    // The slash at the end must not be doubled in the result.
    QTest::newRow("config home with slash")
        << QByteArray("/cfg/") << QByteArray("/h") << "/cfg/ostrelle/ostrelle.ini";
    QTest::newRow("unset: home") << QByteArray() << QByteArray("/h")
                                 << "/h/.config/ostrelle/ostrelle.ini";
    QTest::newRow("empty: home") << QByteArray("") << QByteArray("/h")
                                 << "/h/.config/ostrelle/ostrelle.ini";
    // A relative folder would depend on where the program was started, so it is passed over in the
    // same way as an unset one.
    QTest::newRow("relative: home")
        << QByteArray("cfg") << QByteArray("/h") << "/h/.config/ostrelle/ostrelle.ini";
    QTest::newRow("no home") << QByteArray() << QByteArray() << QString();
    QTest::newRow("relative home") << QByteArray() << QByteArray("h") << QString();
  }

  void userSettingsFile() {
    QFETCH(QByteArray, configHome);
    QFETCH(QByteArray, home);
    QFETCH(QString, expected);
    // Both objects are named variables, so the settings hold until the slot ends and cover the
    // call below.
    TScopedEnv c("XDG_CONFIG_HOME", configHome), h("HOME", home);
    QCOMPARE(QString::fromStdString(UserSettingsFilePath()), expected);
  }

  void settingsFileBesideExecutableComesFirst() {
    const QString beside = QCoreApplication::applicationFilePath() + ".ini";
    const QString user = Dir.filePath("config/ostrelle/ostrelle.ini");
    // Points the user's folder into the temporary one, so the tester's own settings have no
    // influence.
    TScopedEnv c("XDG_CONFIG_HOME", Dir.filePath("config").toUtf8());
    // A file left beside the test program by an earlier run would win every comparison below.
    QFile::remove(beside);
    // Neither: the executable's, which does not exist.
    QCOMPARE(QString::fromStdString(SettingsFilePath()), beside);
    {
      // The user's file is made first and is chosen while it is alone; once the second one exists
      // beside the program, that one wins although the user's is still there.
      TSettingsFile u("[Window]\n", user);
      QCOMPARE(QString::fromStdString(SettingsFilePath()), user);
      TSettingsFile b("[Window]\n", beside);
      QCOMPARE(QString::fromStdString(SettingsFilePath()), beside);
    }
    // A folder where the file should be is no file.
    QDir().mkpath(user);
    QCOMPARE(QString::fromStdString(SettingsFilePath()), beside);
  }

  // An empty file counts as existing; a folder and an empty path do not.
  void fileExists() {
    QVERIFY(FileExists(MakeFile("", "present.ini")));
    QVERIFY(!FileExists(Dir.filePath("absent.ini").toStdString()));
    QVERIFY(!FileExists(Dir.path().toStdString()));
    QVERIFY(!FileExists(""));
  }
};

// Supplies a main without a GUI, so the tests run without a display, yet still with the
// application object that applicationFilePath needs. The moc file is included after it because the
// Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestIni)
#include "tst_ini.moc"
