/*
 * Reads the [MQTT] section into a settings struct and, as a separate step, checks the three values
 * that become topics or the client id. Reading repairs numbers and fills empty names with
 * defaults, but lets unusable text through; the caller has to run the check before it builds
 * topics. The check stops at the first problem it finds, taking Topic, then DiscoveryPrefix, then
 * ClientId.
 */
#include "publish/PublishSettings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QSysInfo>
#include <algorithm>

#include "publish/Journal.h"
#include "settings/IniFile.h"

std::optional<TPublishSettings> ReadPublishSettings(const TIniFile &ini) {
  TPublishSettings s;
  s.Host = ini.ReadString("MQTT", "Host", "");
  if (s.Host.empty())
    return std::nullopt;
  s.Port = ini.ReadInteger("MQTT", "Port", 1883);
  // Out of range falls back to the default port, while an Interval below 1 is raised to 1.
  if (s.Port < 1 || s.Port > 65535)
    s.Port = 1883;
  s.User = ini.ReadString("MQTT", "User", "");
  s.Password = ini.ReadString("MQTT", "Password", "");
  s.Tls = ini.ReadBool("MQTT", "TLS", false);
  s.CaFile = ini.ReadString("MQTT", "CAFile", "");
  s.Topic = ini.ReadString("MQTT", "Topic", "");
  // The default given here also covers a key that is present but empty.
  if (s.Topic.empty())
    s.Topic = "ostrelle";
  s.Interval = std::max(ini.ReadInteger("MQTT", "Interval", 10), 1);
  s.Discovery = ini.ReadBool("MQTT", "Discovery", true);
  s.DiscoveryPrefix = ini.ReadString("MQTT", "DiscoveryPrefix", "");
  if (s.DiscoveryPrefix.empty())
    s.DiscoveryPrefix = "homeassistant";
  s.ClientId = ini.ReadString("MQTT", "ClientId", "");
  if (s.ClientId.empty())
    s.ClientId = DefaultClientId(ini.FileName());
  // Settings without a file name leave Journal empty, which means no journal.
  if (!ini.FileName().empty())
    s.Journal = PublishJournalPath(ini.FileName());
  return s;
}

std::string DefaultClientId(const std::string &settingsPath) {
  // Two programs on one host, each with its own settings file, must not
  // take each other's session over at the broker.
  const QByteArray path = QFileInfo(ToQString(settingsPath)).absoluteFilePath().toUtf8();
  const QByteArray hash = QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex().left(6);
  return "ostrelle-" + QSysInfo::machineHostName().toStdString() + "-" + hash.toStdString();
}

namespace {

QString CharacterName(char32_t c) {
  // Control characters would not show in a message, so they are named by code: a line feed becomes
  // "U+000A".
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
    return QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
  return QString::fromUcs4(&c, 1);
}

// The first character no topic level may hold: the wildcards (topics only),
// NUL and the control characters Home Assistant refuses.
std::optional<char32_t> BadCharacter(const std::string &value, bool topic) {
  // Whole code points, so a character beyond U+FFFF is not seen as two surrogates.
  for (char32_t c : QString::fromStdString(value).toUcs4()) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
      return c;
    if (topic && (c == U'+' || c == U'#'))
      return c;
  }
  return std::nullopt;
}

} // namespace

QString PublishSettingsProblem(const TPublishSettings &settings) {
  // arg() fills the lowest marker left: the key's name takes %1 here, and a further arg() by the
  // caller takes %2.
  const auto says = [](const char *text, const char *key) {
    return QCoreApplication::translate("TPublisher", text).arg(QLatin1String(key));
  };
  struct TKey {
    const char *Name;
    // A reference into 'settings', so the table must not outlive this call.
    const std::string &Value;
    bool Topic;
  };
  const TKey keys[] = {
      {"Topic", settings.Topic, true},
      {"DiscoveryPrefix", settings.DiscoveryPrefix, true},
      {"ClientId", settings.ClientId, false},
  };
  for (const TKey &k : keys) {
    // The settings file cuts a longer value at its longest, which would
    // publish under another name than the one written. Shorter values keep
    // every topic formed from them far below MQTT's 65535 bytes.
    const auto length = static_cast<size_t>(QString::fromStdString(k.Value).toUcs4().size());
    // A value of exactly MaxValueLength may already have been cut, so the longest one accepted is
    // one character shorter.
    if (length >= TIniFile::MaxValueLength)
      return says(QT_TRANSLATE_NOOP(
                      "TPublisher",
                      "[MQTT] %1 が長すぎるため（%2 文字まで）、MQTT には何も送信しません"),
                  k.Name)
          .arg(TIniFile::MaxValueLength - 1);
    if (const std::optional<char32_t> c = BadCharacter(k.Value, k.Topic))
      return says(QT_TRANSLATE_NOOP(
                      "TPublisher",
                      "[MQTT] %1 に使えない文字「%2」があるため、MQTT には何も送信しません"),
                  k.Name)
          .arg(CharacterName(*c));
    // MQTT sets topics starting with "$" apart for the broker's own use.
    if (k.Topic && !k.Value.empty() && k.Value[0] == '$')
      return says(
          QT_TRANSLATE_NOOP("TPublisher",
                            "[MQTT] %1 は「$」で始められないため、MQTT には何も送信しません"),
          k.Name);
    // "/a", "a/" and "a//b" each hold an empty level. The empty test comes first because front()
    // and back() need at least one character.
    if (k.Topic && !k.Value.empty() &&
        (k.Value.front() == '/' || k.Value.back() == '/' ||
         k.Value.find("//") != std::string::npos))
      return says(
          QT_TRANSLATE_NOOP("TPublisher",
                            "[MQTT] %1 に空の階層（先頭・末尾の「/」か「//」）があるため、MQTT "
                            "には何も送信しません"),
          k.Name);
  }
  return {};
}
