// Home Assistant's MQTT discovery: the retained configs that make a counter's
// values entities of one device.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <string>
#include <vector>

struct TPublishSettings;

struct TPublishMessage {
  std::string Topic;
  QByteArray Payload;
};
// The configs for a counter of this firmware revision: every entity is
// available while the program is connected to the broker and a counter is
// delivering values.
std::vector<TPublishMessage> DiscoveryMessages(const TPublishSettings &settings, uint8_t revision);

// Seconds after which Home Assistant shows a live value as unavailable when
// no new one came: a few live-value intervals.
int ExpireAfterSeconds(int interval);
