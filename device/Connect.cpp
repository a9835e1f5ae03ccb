#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <thread>

#include "app/HistoryWindow.h"
#include "app/Main.h"
#include "app/MessageBox.h"
#include "device/PortMessage.h"
#include "device/Serial.h"
#include "measure/Measure.h"
#include "measure/Schedule.h"
#include "publish/Publisher.h"
#include "settings/IniFile.h"

namespace {
void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

void TMainForm::ReadConnectSettings(const TIniFile &ini) {
  Coefficient = ini.ReadFloat("Graph", "Coefficient", 0.0);
  BackGround = ini.ReadFloat("Graph", "BackGround", 0.0);
  AverageData.Reset(RingSize(ini.ReadInteger("Graph", "AverageMinute", 1), 60, AverageData.Size));
  ViewData.Reset(RingSize(ini.ReadInteger("Graph", "ViewMinute", 1), 60, ViewData.Size));
  YStep = ini.ReadFloat("Graph", "YStep", 1.0);
  if (!(YStep > 0))
    YStep = 1.0;
  SaveState = ini.ReadBool("Logging", "Save", true) ? 1 : 0;
  SaveData.Reset(RingSize(ini.ReadInteger("Logging", "SaveMinute", 1), 1, SaveData.Size));
  Folder = ini.ReadString("Logging", "Folder", "");
  Omission = ini.ReadBool("Logging", "Omission", false);
  Schedules = ReadSchedules(ini);
  ApplyPublishSettings(ini);
}

void TMainForm::ResetMeasurement(const TIniFile &ini) {
  ReadConnectSettings(ini);
  LastSecond = 0;
  LastCount = 0;
  SecondData.Reset(60);
  Timer->Tag = 1;
  // Only a reconnect after a line failure may go on with the count; a
  // connect of the user's starts at 0.
  if (!Reconnector.Trying())
    LineCut = TLineCut{};
}

void TMainForm::ButtonClick() {
  if (Button->text() == tr("切断")) {
    if (StopReconnectTries())
      return;
    if (Geiger.Connected == 1 && IdThreadComponent->Active()) {
      IdThreadComponent->TerminateAndWaitFor();
      StopReconnectTries(); // a line failure in the same moment starts none
    }
    return;
  }
  ConnectSequence();
}

void TMainForm::ConnectSequence() {
  if (!QuietTry) {
    BalloonHint.Title = tr("接続中");
    BalloonHint.Description = tr("しばらくお待ちください。");
    // The client rectangle's right and bottom lie just outside it.
    const QRect r = Button->rect();
    const int right = r.left() + r.width(), bottom = r.top() + r.height();
    BalloonHint.ShowHint(
        Button->mapToGlobal(QPoint((r.left() + right) / 2, (r.top() + bottom) / 2)), Button);
  }

  if (PortComboBox->currentText().isEmpty())
    return;
  PortNumber = PortNumberFromName(PortComboBox->currentText().toStdString());
  if (OpenPort(PortNumber, 4096, 1024) != 0) {
    ConnectMessage(tr("ポートを使用できません") + QLatin1Char('\n') + PortErrorLine(PortNumber),
                   tr("接続エラー"));
    ReconnectAfterEnd(false); // a try: the device is not back yet
    return;
  }
  SleepMs(500);
  SetReadTimeout(PortNumber, 5000);

  const std::optional<std::string> path = SettingsFileOrTerminate();
  if (!path)
    return; // the program ends; the port stays open until then
  try {
    TIniFile ini(*path);
    ResetMeasurement(ini);
  } catch (...) {
    ClosePort(PortNumber); // an error here must not leave the port held
    throw;
  }

  PortComboBox->setEnabled(false);
  Button->setText(tr("切断"));
  StatusBar->SetPanelText(1, QStringLiteral("0"));
  StatusBar->SetPanelText(2, QStringLiteral("0 cpm"));
  StatusBar->SetPanelText(3, QStringLiteral("0.000 uSv/h"));
  StatusBar->SetCurrent(true);
  EndReason.clear();

  Geiger.TickLock.Lock();
  Geiger.Ticks.clear();
  Geiger.TickLock.Unlock();
  PurgeInput(PortNumber);
  // Whatever an earlier connection left in the slot is not carried out.
  Geiger.Request = reqIdle;
  IdThreadComponent->Start();
  SleepMs(5);

  Geiger.Request = reqIdentify;
  // Nothing, or something else than the counter, answers on a wrong port.
  if (!WaitForRequest(tr("情報を取得できません") + QLatin1Char('\n') +
                      tr("%1 ではカウンタが応答しませんでした")
                          .arg(QString::fromStdString(PortName(PortNumber)))))
    return;
  SleepMs(500);
  SetReadTimeout(PortNumber, 2000);
  if (Geiger.DeviceType != 1) {
    IdThreadComponent->Terminate();
    ConnectMessage(tr("対応していない機器です"), tr("通信エラー"));
    return;
  }
  DeviceNameText->setText(QStringLiteral("Morvane Rev.") +
                          QString::fromStdString(FormatFloat("0.0", Geiger.Revision / 10.0)));

  Geiger.Request = reqReadSettings;
  if (!WaitForRequest(tr("設定を取得できません")))
    return;
  Geiger.Connected = 1;
  if (Publisher)
    Publisher->CounterConnected(Geiger);
  // In cpm, as the settings dialog shows them.
  const double averaging = Geiger.AverageTime == 0 ? 1.0 : Geiger.AverageTime;
  RememberAlarmLevels(Geiger.AlarmLevel1 / averaging, Geiger.AlarmLevel2 / averaging);
  Timer->start();
}
