// The [MQTT] section of the settings file, and whether its values can form
// the topics and the client id that the broker and Home Assistant accept.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

class TIniFile;

struct TPublishSettings {
  std::string Host;
  int32_t Port = 1883;
  std::string User;
  std::string Password;
  bool Tls = false;
  std::string CaFile;
  std::string Topic = "ostrelle";
  int32_t Interval = 10; // seconds between live values
  bool Discovery = true;
  std::string DiscoveryPrefix = "homeassistant";
  std::string ClientId; // "ostrelle-", host name, "-" and a hash of the settings file's path
  std::string Journal;  // file of the log messages not yet acknowledged; none when empty
  bool operator==(const TPublishSettings &) const = default;
};

// Nothing when Host is absent or empty: publishing is off.
std::optional<TPublishSettings> ReadPublishSettings(const TIniFile &ini);
// The client id when the settings file names none: unique per settings file
// on one host, and the same at every start.
std::string DefaultClientId(const std::string &settingsPath);
// One line naming the key and what is wrong when Topic, DiscoveryPrefix or
// ClientId cannot form topics the broker and Home Assistant accept; empty
// when they can.
QString PublishSettingsProblem(const TPublishSettings &settings);
