#include "settings/CommandLine.h"

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <string_view>

#ifndef OSTRELLE_VERSION
#define OSTRELLE_VERSION "1.9"
#endif

namespace {
// Qt's options that take the next argument as their value.
constexpr std::array<std::string_view, 14> QtOptionsWithValue = {
    "-platform",    "-platformpluginpath", "-platformtheme", "-plugin",     "-qwindowgeometry",
    "-qwindowicon", "-qwindowtitle",       "-style",         "-stylesheet", "-session",
    "-display",     "-geometry",           "-title",         "-name"};

// Qt's options without a value.
constexpr std::array<std::string_view, 5> QtFlags = {"-reverse", "-widgetcount", "-nograb",
                                                     "-dograb", "-sync"};

bool IsQtOption(std::string_view arg) {
  return std::find(QtFlags.begin(), QtFlags.end(), arg) != QtFlags.end() ||
         std::find(QtOptionsWithValue.begin(), QtOptionsWithValue.end(), arg) !=
             QtOptionsWithValue.end();
}

bool QtOptionTakesValue(std::string_view arg) {
  return std::find(QtOptionsWithValue.begin(), QtOptionsWithValue.end(), arg) !=
         QtOptionsWithValue.end();
}

std::string Tr(const char *text) {
  return QCoreApplication::translate("CommandLine", text).toStdString();
}

TCommandLine Fail(const char *what, const std::string &arg) {
  TCommandLine line;
  line.Mode = TRunMode::Error;
  line.Error = Tr(what) + arg;
  return line;
}
} // namespace

TCommandLine ParseCommandLine(const std::vector<std::string> &args) {
  TCommandLine line;
  bool modeGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (IsQtOption(arg)) {
      if (QtOptionTakesValue(arg) && i + 1 < args.size())
        ++i;
      continue;
    }
    if (arg == "--config" || arg == "-c" || arg.rfind("--config=", 0) == 0) {
      const bool joined = arg.size() > 9 && arg[8] == '=';
      if (!joined && i + 1 >= args.size())
        return Fail(QT_TRANSLATE_NOOP("CommandLine", "ファイルの指定がありません: "), arg);
      const std::string file = joined ? arg.substr(9) : args[++i];
      if (file.empty())
        return Fail(QT_TRANSLATE_NOOP("CommandLine", "ファイルの指定がありません: "), arg);
      if (!line.ConfigFile.empty())
        return Fail(QT_TRANSLATE_NOOP("CommandLine", "一緒に指定できない引数です: "), arg);
      line.ConfigFile = file;
      continue;
    }
    TRunMode mode;
    if (arg == "--help")
      mode = TRunMode::Help;
    else if (arg == "--version")
      mode = TRunMode::Version;
    else if (arg == "--headless")
      mode = TRunMode::Headless;
    else if (arg == "--history")
      mode = TRunMode::History;
    else if (!arg.empty() && arg[0] != '-' && line.Mode == TRunMode::History &&
             line.HistoryFolder.empty()) {
      line.HistoryFolder = arg;
      continue;
    } else
      return Fail(QT_TRANSLATE_NOOP("CommandLine", "不明な引数です: "), arg);
    if (modeGiven && mode != line.Mode)
      return Fail(QT_TRANSLATE_NOOP("CommandLine", "一緒に指定できない引数です: "), arg);
    modeGiven = true;
    line.Mode = mode;
  }
  return line;
}

TCommandLine ParseCommandLine(int argc, char **argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.emplace_back(argv[i]);
  return ParseCommandLine(args);
}

std::string UsageText() {
  return Tr(QT_TRANSLATE_NOOP("CommandLine", "使い方: ostrelle [--headless | --history [フォルダ] "
                                             "| --help | --version] [--config ファイル]"));
}

std::string HelpText() {
  return UsageText() + "\n\n" +
         Tr(QT_TRANSLATE_NOOP(
             "CommandLine",
             "  (引数なし)           メインウィンドウを開きます\n"
             "  --headless           ウィンドウなしで動作します: 起動時に接続し、ログと\n"
             "                       スケジュールを実行します。メッセージは標準エラーへ\n"
             "  --history [フォルダ] 履歴ウィンドウだけを開きます (既定: 設定ファイルの\n"
             "                       Logging/Folder)\n"
             "  --help               このヘルプを表示して終了します\n"
             "  --version            バージョンを表示して終了します\n")) +
         Tr(QT_TRANSLATE_NOOP(
             "CommandLine",
             "  -c, --config ファイル この設定ファイルを使います (既定: 実行ファイル名\n"
             "                       .ini、なければ ~/.config/ostrelle/ostrelle.ini)\n"));
}

std::string VersionText() {
  return std::string("Ostrelle ") + OSTRELLE_VERSION;
}
