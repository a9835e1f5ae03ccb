// Small pieces the publishing tests share: a publisher's settings for the
// test broker, log periods with known lines, and the payloads read back.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <mutex>
#include <string>
#include <vector>

#include "measure/DateTime.h"
#include "publish/Publisher.h"

namespace {
// What the publisher says, from any of its threads, recorded while this
// lives.
class TReportRecorder {
public:
  TReportRecorder() {
    SetPublishReportHook([this](const QString &text) {
      std::lock_guard<std::mutex> guard(Lock);
      Lines.push_back(text);
    });
  }
  ~TReportRecorder() { SetPublishReportHook({}); }
  TReportRecorder(const TReportRecorder &) = delete;
  TReportRecorder &operator=(const TReportRecorder &) = delete;
  std::vector<QString> Now() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Lines;
  }

private:
  mutable std::mutex Lock;
  std::vector<QString> Lines;
};

// The payload as a JSON object; empty when it is not one.
[[maybe_unused]] QJsonObject Object(const QByteArray &json) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    return {};
  return doc.object();
}

[[maybe_unused]] TPublishSettings Local(int port, const std::string &topic) {
  TPublishSettings s;
  s.Host = "127.0.0.1";
  s.Port = port;
  s.Topic = topic;
  s.ClientId = "ostrelle-test-" + topic;
  return s;
}

// The n-th one-minute period of a day, its line named by n.
[[maybe_unused]] TPeriodLine Period(int n) {
  TPeriodLine p;
  p.Start = EncodeDateTime(2026, 12, 16, 12, 0) + n / 1440.0;
  p.End = p.Start + 1 / 1440.0;
  p.Counts = n;
  p.Line = "line " + std::to_string(n);
  return p;
}

// The lines of periods from..to-1.
[[maybe_unused]] std::vector<std::string> LineRange(int from, int to) {
  std::vector<std::string> lines;
  for (int n = from; n < to; ++n)
    lines.push_back("line " + std::to_string(n));
  return lines;
}

// The "line" of each log message.
[[maybe_unused]] std::vector<std::string> Lines(const std::vector<QByteArray> &payloads) {
  std::vector<std::string> lines;
  for (const QByteArray &p : payloads)
    lines.push_back(Object(p).value("line").toString().toStdString());
  return lines;
}

// Those lines in one text, for a failure's message.
[[maybe_unused]] QString Joined(const std::vector<std::string> &lines) {
  QStringList texts;
  for (const std::string &line : lines)
    texts << QString::fromStdString(line);
  return texts.join(QStringLiteral(", "));
}
} // namespace
