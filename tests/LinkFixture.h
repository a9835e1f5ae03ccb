// Test helpers: a line to the simulated counter through the serial layer,
// and settings files beside the test program.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <stdexcept>
#include <string>

#include "device/Geiger.h"
#include "device/Serial.h"
#include "settings/IniFile.h"
#include "sim/Simulator.h"

// The reader's view of the line, as the reader thread has it, but driven by
// the test itself.
class TPortLink : public TByteLink {
public:
  explicit TPortLink(int32_t port) : Port(port) {}
  uint8_t ReceiveByte() override {
    const int32_t r = ReadByte(Port);
    if (r == -1)
      throw std::runtime_error("通信エラー");
    return static_cast<uint8_t>(r);
  }
  void ReceiveBlock(uint8_t *buffer, int32_t count) override {
    if (ReadBlock(Port, buffer, count) != count)
      throw std::runtime_error("通信エラー");
  }
  int32_t SendByte(uint8_t byte) override { return WriteByte(Port, byte); }
  int32_t BytesWaiting() override { return GetBytesWaiting(Port); }
  int32_t Port;
};

// A simulated counter on a pseudo-terminal linked inside a temporary folder.
struct TSimFixture {
  QTemporaryDir Dir;
  std::unique_ptr<TSimCounter> Sim;
  std::string Link;

  bool Start(TSimOptions options) {
    Link = (Dir.path() + "/counter").toStdString();
    options.LinkPath = Link;
    Sim = std::make_unique<TSimCounter>(options);
    return Sim->Start();
  }
  // The bytes the program sent, in order.
  std::vector<uint8_t> Received() const {
    std::vector<uint8_t> bytes;
    for (const TTraceEntry &e : Sim->Trace())
      bytes.push_back(e.Byte);
    return bytes;
  }
};

// Writes the settings file the program reads beside the test executable (or
// at the path given) and removes it again.
struct TSettingsFile {
  explicit TSettingsFile(const QByteArray &text,
                         const QString &path = QString::fromStdString(ExeSettingsFilePath()))
      : Path(path) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      throw std::runtime_error("cannot write the settings file");
    f.write(text);
  }
  ~TSettingsFile() { QFile::remove(Path); }
  QByteArray Contents() const {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QString Path;
};

// A scheduled command for the tests: a shell script that appends its
// argument as a line to 'out'. False when it cannot be made.
inline bool MakeRecordingScript(const QString &script, const QString &out) {
  QFile f(script);
  if (!f.open(QIODevice::WriteOnly))
    return false;
  f.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + out.toUtf8() + "'\n");
  f.close();
  return f.setPermissions(f.permissions() | QFile::ExeOwner);
}

// Sets (or, with a null value, unsets) an environment variable for the
// lifetime of the object.
struct TScopedEnv {
  TScopedEnv(const char *name, const QByteArray &value) : Name(name) {
    Had = qEnvironmentVariableIsSet(name);
    Old = qgetenv(name);
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
  }
  ~TScopedEnv() {
    if (Had)
      qputenv(Name, Old);
    else
      qunsetenv(Name);
  }
  TScopedEnv(const TScopedEnv &) = delete;
  TScopedEnv &operator=(const TScopedEnv &) = delete;
  const char *Name;
  bool Had = false;
  QByteArray Old;
};
