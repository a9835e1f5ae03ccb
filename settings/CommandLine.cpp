/*
 * Turns the program's arguments into a TCommandLine and supplies the usage, help and version
 * texts. The arguments are read once from left to right, and the first one that does not fit ends
 * the reading with an error result. How the history options combine is checked only after that
 * pass, so their order is free. After an error a second, more tolerant scan looks for the settings
 * file alone. Messages go through Qt's translation under one context.
 */
#include "settings/CommandLine.h"

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <string_view>
#include <tuple>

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

// Compares the whole argument, so only the separate form is known: "-style fusion" is passed over,
// while "-style=fusion" ends up as an unknown argument.
bool IsQtOption(std::string_view arg) {
  return std::find(QtFlags.begin(), QtFlags.end(), arg) != QtFlags.end() ||
         std::find(QtOptionsWithValue.begin(), QtOptionsWithValue.end(), arg) !=
             QtOptionsWithValue.end();
}

bool QtOptionTakesValue(std::string_view arg) {
  return std::find(QtOptionsWithValue.begin(), QtOptionsWithValue.end(), arg) !=
         QtOptionsWithValue.end();
}

// Looks the text up by its source wording under the context that the QT_TRANSLATE_NOOP marks name;
// both must agree. Without a translation the source text comes back unchanged.
std::string Tr(const char *text) {
  return QCoreApplication::translate("CommandLine", text).toStdString();
}

// Starts from a fresh line, so whatever was read before the error is dropped, ConfigFile included;
// ParseCommandLine fills that one in again. The message is translated here and now, not when it is
// printed.
TCommandLine Fail(const char *what, const std::string &arg) {
  TCommandLine line;
  line.Mode = TRunMode::Error;
  line.Error = Tr(what) + arg;
  return line;
}

// An option with a value, as "--name VALUE" or "--name=VALUE": whether
// args[i] is it (i then moves past its value); 'missing' when it has none.
bool OptionValue(const std::vector<std::string> &args, size_t &i, std::string_view name,
                 std::string &value, bool &missing) {
  const std::string &arg = args[i];
  missing = false;
  if (arg == name) {
    // The next argument is the value whatever it looks like: "--from --summary" takes "--summary"
    // as the date. An empty one counts as missing.
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      missing = true;
      return true;
    }
    value = args[++i];
    return true;
  }
  // The '=' must follow the name directly: for "--to=2024/01/02" it is at index 4 and the value
  // starts at 5, while "--today" is not a match.
  if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
      arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
    missing = value.empty();
    return true;
  }
  return false;
}

// The settings file named anywhere on the command line (the first one), even
// one that cannot be read as a whole: its language says what is wrong with it.
std::string ConfigArgument(const std::vector<std::string> &args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    // Values of Qt options are skipped here too, so that in "-title -c" the "-c" is not taken for
    // the option.
    if (IsQtOption(arg)) {
      if (QtOptionTakesValue(arg))
        ++i;
      continue;
    }
    if ((arg == "--config" || arg == "-c") && i + 1 < args.size())
      return args[i + 1];
    if (arg.rfind("--config=", 0) == 0)
      return arg.substr(9);
  }
  return {};
}

TCommandLine ParseArguments(const std::vector<std::string> &args) {
  TCommandLine line;
  bool modeGiven = false;
  bool afterHistory = false;           // the argument before was --history
  const char *historyOption = nullptr; // the first of --from, --to, --export, --summary
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    // The permission lasts for one argument only. In "--history -style fusion logs" the Qt option
    // uses it up, and "logs" is refused as unknown.
    const bool folderAllowed = afterHistory;
    afterHistory = false;
    if (IsQtOption(arg)) {
      if (QtOptionTakesValue(arg) && i + 1 < args.size())
        ++i;
      continue;
    }
    // The history for scripts: a range and what to do with it.
    bool taken = false;
    for (auto [name, field, what] :
         {std::tuple{"--from", &line.HistoryFrom,
                     QT_TRANSLATE_NOOP("CommandLine", "日時の指定がありません: ")},
          std::tuple{"--to", &line.HistoryTo,
                     QT_TRANSLATE_NOOP("CommandLine", "日時の指定がありません: ")},
          std::tuple{"--export", &line.HistoryExport,
                     QT_TRANSLATE_NOOP("CommandLine", "ファイルの指定がありません: ")}}) {
      std::string value;
      bool missing = false;
      if (!OptionValue(args, i, name, value, missing))
        continue;
      if (missing)
        return Fail(what, name);
      // An empty value was refused above, so a filled field means that the option came before; a
      // repeat is an error even with the same value.
      if (!field->empty())
        return Fail(QT_TRANSLATE_NOOP("CommandLine", "一緒に指定できない引数です: "), name);
      *field = value;
      // Keeps the first history option for the messages after the loop, which name it.
      historyOption = historyOption ? historyOption : name;
      taken = true;
      break;
    }
    if (taken)
      continue;
    if (arg == "--summary") {
      if (line.HistorySummary)
        return Fail(QT_TRANSLATE_NOOP("CommandLine", "一緒に指定できない引数です: "), arg);
      line.HistorySummary = true;
      historyOption = historyOption ? historyOption : "--summary";
      continue;
    }
    if (arg == "--config" || arg == "-c" || arg.rfind("--config=", 0) == 0) {
      // Index 8 is the '=' of "--config=", so "--config=a.ini" gives "a.ini" from index 9.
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
    // Every branch below that does not set the mode leaves this round or the function, so it is
    // set when the checks after them read it.
    TRunMode mode;
    if (arg == "--help")
      mode = TRunMode::Help;
    else if (arg == "--version")
      mode = TRunMode::Version;
    else if (arg == "--headless")
      mode = TRunMode::Headless;
    else if (arg == "--history") {
      mode = TRunMode::History;
      afterHistory = true;
    } else if (!arg.empty() && arg[0] != '-' && folderAllowed) {
      // A folder right after its --history; --history may come again with
      // another (a series each).
      line.HistoryFolders.push_back(arg);
      // "--history a --history b" gives the folder "a" here and both in the list; a bare --history
      // adds to neither.
      if (line.HistoryFolder.empty())
        line.HistoryFolder = arg;
      continue;
    } else
      return Fail(QT_TRANSLATE_NOOP("CommandLine", "不明な引数です: "), arg);
    // The same mode may be repeated, which several --history need; two different ones, such as
    // "--help --version", are refused.
    if (modeGiven && mode != line.Mode)
      return Fail(QT_TRANSLATE_NOOP("CommandLine", "一緒に指定できない引数です: "), arg);
    modeGiven = true;
    line.Mode = mode;
  }
  if (historyOption) {
    // With no mode option at all the mode is still Window, so "--summary" alone is refused here as
    // well.
    if (line.Mode != TRunMode::History)
      return Fail(QT_TRANSLATE_NOOP("CommandLine", "--history と一緒に使う引数です: "),
                  historyOption);
    if (!line.HistoryExport.empty() && line.HistorySummary)
      return Fail(QT_TRANSLATE_NOOP("CommandLine", "一緒に指定できない引数です: "), "--summary");
    // A range alone, as in "--history --from 2024/01/02", names nothing to do with the rows.
    if (line.HistoryExport.empty() && !line.HistorySummary)
      return Fail(QT_TRANSLATE_NOOP("CommandLine", "--export か --summary と一緒に使う引数です: "),
                  historyOption);
    // Set only here, after the mode checks: until now the line counts as plain History, which is
    // what repeated --history arguments are compared with.
    line.Mode = TRunMode::HistoryCommand;
  }
  return line;
}
} // namespace

TCommandLine ParseCommandLine(const std::vector<std::string> &args) {
  TCommandLine line = ParseArguments(args);
  // A line that was read without error keeps its own ConfigFile; only the one Fail emptied is
  // looked up again.
  if (line.Mode == TRunMode::Error)
    line.ConfigFile = ConfigArgument(args);
  return line;
}

TCommandLine ParseCommandLine(int argc, char **argv) {
  std::vector<std::string> args;
  // Starts at 1 to leave out the program name; the other overload expects the list without it.
  for (int i = 1; i < argc; ++i)
    args.emplace_back(argv[i]);
  return ParseCommandLine(args);
}

std::string UsageText() {
  return Tr(QT_TRANSLATE_NOOP(
      "CommandLine", "使い方: ostrelle [--headless | --history [フォルダ] [--history "
                     "フォルダ]… [--from 日時] [--to 日時] [--export ファイル | --summary] "
                     "| --help | --version] [--config ファイル]"));
}

// Each of the three blocks is a translation key of its own, so a change to its wording, even to
// its spaces, needs the translations changed with it.
std::string HelpText() {
  return UsageText() + "\n\n" +
         Tr(QT_TRANSLATE_NOOP(
             "CommandLine",
             "  (引数なし)           メインウィンドウを開きます\n"
             "  --headless           ウィンドウなしで動作します: 起動時に接続し、ログと\n"
             "                       スケジュールを実行します。メッセージは標準エラーへ\n"
             "  --history [フォルダ] 履歴ウィンドウだけを開きます (既定: 設定ファイルの\n"
             "                       Logging/Folder)。繰り返すとフォルダごとの系列に\n"
             "  --help               このヘルプを表示して終了します\n"
             "  --version            バージョンを表示して終了します\n")) +
         Tr(QT_TRANSLATE_NOOP(
             "CommandLine",
             "  --history … --export ファイル\n"
             "                       ウィンドウなしで、範囲の行をウィンドウの CSV\n"
             "                       書き出しと同じ形でファイルに書きます\n"
             "  --history … --summary\n"
             "                       ウィンドウなしで、範囲の数値を系列ごとに1行ずつ\n"
             "                       (タブ区切り) 表示します\n"
             "  --from 日時, --to 日時\n"
             "                       その範囲 (\"YYYY/MM/DD hh:mm\" か日付だけ; 始まりの\n"
             "                       時刻の行は含まず、終わりの時刻の行は含む)。\n"
             "                       既定: 最初の行から最後の行まで\n")) +
         Tr(QT_TRANSLATE_NOOP(
             "CommandLine",
             "  -c, --config ファイル この設定ファイルを使います (既定: 実行ファイル名\n"
             "                       .ini、なければ ~/.config/ostrelle/ostrelle.ini)\n"));
}

std::string VersionText() {
  return std::string("Ostrelle ") + OSTRELLE_VERSION;
}
