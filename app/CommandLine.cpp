/*
 * Turns the program's arguments into one TCommandLine and builds the translated usage and help
 * texts. The argc/argv overload drops the program name and hands the rest to the vector overload,
 * which walks the arguments once from left to right. Single-dash arguments are passed over for Qt,
 * and the first argument that cannot be accepted ends the walk with an Error result instead of an
 * exception.
 */
#include "app/CommandLine.h"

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

bool IsQtOption(std::string_view arg) {
  // Qt's options have one dash; ours two.
  return arg.size() > 1 && arg[0] == '-' && arg[1] != '-';
}

bool QtOptionTakesValue(std::string_view arg) {
  // Only the exact spelling matches: "-style" takes the next argument along, while "-style=fusion"
  // holds its value itself and is skipped alone.
  return std::find(QtOptionsWithValue.begin(), QtOptionsWithValue.end(), arg) !=
         QtOptionsWithValue.end();
}

std::string Tr(const char *text) {
  return QCoreApplication::translate("CommandLine", text).toStdString();
}

// Starts from a fresh TCommandLine, so a mode or folder read before the bad argument is not
// carried into the result.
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
      // For "-platform offscreen --headless" this jumps over "offscreen", which would otherwise be
      // rejected as unknown.
      if (QtOptionTakesValue(arg) && i + 1 < args.size())
        ++i;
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
      // One folder fits, and only after --history: in "--history a b" the b finds HistoryFolder
      // filled and is reported as unknown.
      line.HistoryFolder = arg;
      continue;
    } else
      return Fail(QT_TRANSLATE_NOOP("CommandLine", "不明な引数です: "), arg);
    // Repeating the same mode is accepted, but "--help --version" fails at its second argument.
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
  return Tr(QT_TRANSLATE_NOOP(
      "CommandLine", "使い方: ostrelle [--headless | --history [フォルダ] | --help | --version]"));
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
             "  --version            バージョンを表示して終了します\n"));
}

std::string VersionText() {
  return std::string("Ostrelle ") + OSTRELLE_VERSION;
}
