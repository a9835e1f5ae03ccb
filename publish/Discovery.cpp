/*
 * Builds one JSON config message for each row of a fixed entity table and returns them all;
 * sending, and setting the retain flag, is left to the caller. The client id, cleaned, identifies
 * the device and its entities, while the topic, reduced to a slug, only shapes the suggested
 * entity ids. The state topics and the two availability topics all lie under settings.Topic, so
 * whatever publishes the values has to use the same names and payloads.
 */
#include "publish/Discovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "measure/DateTime.h"
#include "publish/PublishSettings.h"

namespace {

QString Text(const std::string &text) {
  return QString::fromStdString(text);
}

// Home Assistant accepts only these characters in object ids.
std::string ObjectId(const std::string &clientId) {
  // Works byte by byte, so a UTF-8 character of three bytes becomes three underscores. Different
  // client ids can end up the same: "a.b" and "a b" both give "a_b".
  std::string id = clientId;
  for (char &c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-'))
      c = '_';
  return id;
}

// Home Assistant's entity ids: lower-case letters, digits and single
// underscores, none at either end.
std::string EntitySlug(const std::string &text) {
  // "Home/Geiger-1/" becomes "home_geiger_1": the slash and the hyphen each turn into an
  // underscore, and the one at the end is taken off below.
  std::string slug;
  for (char c : text) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9'))
      slug += lower;
    else if (!slug.empty() && slug.back() != '_')
      slug += '_';
  }
  while (!slug.empty() && slug.back() == '_')
    slug.pop_back();
  // A topic without any ASCII letter or digit leaves nothing, and an entity id needs a name.
  return slug.empty() ? std::string("ostrelle") : slug;
}

// Home Assistant compares the payload with these words exactly, so the publisher of the topic must
// send the same ones.
QJsonObject Available(const std::string &topic) {
  return {{"topic", Text(topic)},
          {"payload_available", "online"},
          {"payload_not_available", "offline"}};
}

} // namespace

int ExpireAfterSeconds(int interval) {
  // An interval of 5 gives 15 seconds; one of 1 would give 3 and is raised to 10, so that a short
  // delay doesn't make the entity unavailable.
  return std::max(3 * interval, 10);
}

std::vector<TPublishMessage> DiscoveryMessages(const TPublishSettings &settings, uint8_t revision) {
  // The kind picks the state or device class and whether the value expires, in the switch below.
  enum TKind { Live, Count, Mean, Level, Alarm };
  struct TEntity {
    const char *Component;
    const char *Key;
    const char *Name; // UTF-8
    TKind Kind;
    const char *Topic; // under <Topic>/
    const char *Template;
    const char *Unit; // UTF-8
    int Precision;    // -1: none
  };
  // Home Assistant writes micro with the Greek letter (U+03BC).
  static const char *const dose = "\u03bcSv/h";
  static const TEntity entities[] = {
      // The names are part of the payload, which is the same whatever the
      // interface language.
      {"sensor", "cpm", "計数率", Live, "state", "{{ value_json.cpm }}", "CPM", 0},
      {"sensor", "usvh", "線量率", Live, "state", "{{ value_json.usvh }}", dose, 3},
      {"sensor", "count", "積算カウント", Count, "state", "{{ value_json.count }}", "", -1},
      {"sensor", "period_cpm", "期間平均計数率", Mean, "log", "{{ value_json.cpm }}", "CPM", 1},
      {"sensor", "period_usvh", "期間平均線量率", Mean, "log", "{{ value_json.usvh }}", dose, 3},
      {"sensor", "alarm", "警報レベル", Level, "alarm", "{{ value }}", "", -1},
      // On while any alarm level is reached; "None" (not asserted) stays unknown.
      {"binary_sensor", "alarm_active", "警報", Alarm, "alarm",
       "{% if value == 'None' %}None{% elif value | int(0) > 0 %}ON{% else %}OFF{% endif %}", "",
       -1},
  };
  // Home Assistant recognises an entity by its unique_id, so another client id makes new entities
  // instead of renaming the old ones.
  const std::string id = ObjectId(settings.ClientId);
  const std::string slug = EntitySlug(settings.Topic);
  // The same identifiers in every config are what groups the entities under one device. The
  // revision holds tenths: 42 is passed on as 4.2.
  const QJsonObject device{
      {"identifiers", QJsonArray{Text(id)}},
      {"name", Text(settings.ClientId)},
      {"model", "Morvane"},
      {"sw_version", Text(FormatFloat("0.0", revision / 10.0))},
  };
  const QJsonObject origin{{"name", "Ostrelle"}, {"sw_version", OSTRELLE_VERSION}};
  // With availability_mode "all" below, both topics must say "online"; the default mode would go
  // by whichever message came last.
  const QJsonArray availability{Available(settings.Topic + "/status"),
                                Available(settings.Topic + "/counter")};
  std::vector<TPublishMessage> messages;
  for (const TEntity &e : entities) {
    const std::string objectId = id + "_" + e.Key;
    QJsonObject config{
        {"name", QString::fromUtf8(e.Name)},
        {"unique_id", Text(objectId)},
        {"default_entity_id", Text(std::string(e.Component) + "." + slug + "_" + e.Key)},
        {"state_topic", Text(settings.Topic + "/" + e.Topic)},
        {"value_template", e.Template},
        {"icon", e.Kind == Alarm ? "mdi:radioactive-circle" : "mdi:radioactive"},
        {"availability", availability},
        {"availability_mode", "all"},
        {"device", device},
        {"origin", origin},
    };
    switch (e.Kind) {
    case Live:
      config.insert("state_class", "measurement");
      config.insert("expire_after", ExpireAfterSeconds(settings.Interval));
      break;
    // With total_increasing a count that falls is taken as a restart from zero, not as a negative
    // amount.
    case Count:
      config.insert("state_class", "total_increasing");
      config.insert("expire_after", ExpireAfterSeconds(settings.Interval));
      break;
    // No expire_after here: these values come on the log topic, not at the live interval it is
    // worked out from.
    case Mean:
      config.insert("state_class", "measurement");
      break;
    case Level:
      config.insert("device_class", "enum");
      // An enum sensor may only take a listed state, so a new alarm level must be added here too.
      config.insert("options", QJsonArray{"0", "1", "2"});
      break;
    case Alarm:
      config.insert("device_class", "safety");
      break;
    }
    // An empty unit leaves the key out, so the entity is not treated as a numeric one with a blank
    // unit.
    if (*e.Unit)
      config.insert("unit_of_measurement", QString::fromUtf8(e.Unit));
    // Zero is a real precision (cpm is shown without decimals), so only a negative one means none.
    if (e.Precision >= 0)
      config.insert("suggested_display_precision", e.Precision);
    messages.push_back({settings.DiscoveryPrefix + "/" + e.Component + "/" + objectId + "/config",
                        QJsonDocument(config).toJson(QJsonDocument::Compact)});
  }
  return messages;
}
