<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>CommandLine</name>
    <message>
        <source>不明な引数です: </source>
        <translation>unknown argument: </translation>
    </message>
    <message>
        <source>一緒に指定できない引数です: </source>
        <translation>argument cannot be combined with the others: </translation>
    </message>
    <message>
        <source>ファイルの指定がありません: </source>
        <translation>no file given: </translation>
    </message>
    <message>
        <source>  -c, --config ファイル この設定ファイルを使います (既定: 実行ファイル名
                       .ini、なければ ~/.config/ostrelle/ostrelle.ini)
</source>
        <translation>  -c, --config FILE    use this settings file (default: the program&apos;s path
                       with .ini, else ~/.config/ostrelle/ostrelle.ini)
</translation>
    </message>
    <message>
        <source>日時の指定がありません: </source>
        <translation>no date and time given: </translation>
    </message>
    <message>
        <source>--history と一緒に使う引数です: </source>
        <translation>to be used with --history: </translation>
    </message>
    <message>
        <source>--export か --summary と一緒に使う引数です: </source>
        <translation>to be used with --export or --summary: </translation>
    </message>
    <message>
        <source>使い方: ostrelle [--headless | --history [フォルダ] [--history フォルダ]… [--from 日時] [--to 日時] [--export ファイル | --summary] | --help | --version] [--config ファイル]</source>
        <translation>usage: ostrelle [--headless | --history [FOLDER] [--history FOLDER]… [--from TIME] [--to TIME] [--export FILE | --summary] | --help | --version] [--config FILE]</translation>
    </message>
    <message>
        <source>  (引数なし)           メインウィンドウを開きます
  --headless           ウィンドウなしで動作します: 起動時に接続し、ログと
                       スケジュールを実行します。メッセージは標準エラーへ
  --history [フォルダ] 履歴ウィンドウだけを開きます (既定: 設定ファイルの
                       Logging/Folder)。繰り返すとフォルダごとの系列に
  --help               このヘルプを表示して終了します
  --version            バージョンを表示して終了します
</source>
        <translation>  (no arguments)       open the main window
  --headless           run without a window: connect at start, log and run
                       the schedule; messages go to standard error
  --history [FOLDER]   open only the history window (default: the settings
                       file&apos;s Logging/Folder); again for a series per folder
  --help               show this help and exit
  --version            show the version and exit
</translation>
    </message>
    <message>
        <source>  --history … --export ファイル
                       ウィンドウなしで、範囲の行をウィンドウの CSV
                       書き出しと同じ形でファイルに書きます
  --history … --summary
                       ウィンドウなしで、範囲の数値を系列ごとに1行ずつ
                       (タブ区切り) 表示します
  --from 日時, --to 日時
                       その範囲 (&quot;YYYY/MM/DD hh:mm&quot; か日付だけ; 始まりの
                       時刻の行は含まず、終わりの時刻の行は含む)。
                       既定: 最初の行から最後の行まで
</source>
        <translation>  --history … --export FILE
                       without a window, write the range&apos;s lines to FILE as
                       the window&apos;s CSV export writes them
  --history … --summary
                       without a window, print the range&apos;s figures, one
                       line per series (tab-separated)
  --from TIME, --to TIME
                       the range (&quot;YYYY/MM/DD hh:mm&quot; or a date alone; a line
                       ending at the start is left out, one ending at the
                       end taken in); default: the first line to the last
</translation>
    </message>
    <message>
        <source>ディスプレイがありません (DISPLAY も WAYLAND_DISPLAY も設定されていません)。ウィンドウなしで動かすには --headless を付けてください</source>
        <translation>no display (neither DISPLAY nor WAYLAND_DISPLAY is set); to run without a window, add --headless</translation>
    </message>
    <message>
        <source>ディスプレイ %1 に接続できません。ウィンドウなしで動かすには --headless を付けてください</source>
        <translation>cannot connect to the display %1; to run without a window, add --headless</translation>
    </message>
</context>
<context>
    <name>HistoryCommand</name>
    <message>
        <source>日時を読めません (YYYY/MM/DD hh:mm): %1 %2</source>
        <translation>cannot read the date and time (YYYY/MM/DD hh:mm): %1 %2</translation>
    </message>
    <message>
        <source>--to が --from より前です</source>
        <translation>--to is before --from</translation>
    </message>
    <message>
        <source>フォルダの指定がなく、設定ファイルもありません (--history フォルダ)</source>
        <translation>no folder given and no settings file (--history FOLDER)</translation>
    </message>
    <message>
        <source>フォルダがありません: %1</source>
        <translation>no such folder: %1</translation>
    </message>
    <message>
        <source>読めない行 %1: </source>
        <translation>%1 unreadable lines: </translation>
    </message>
    <message>
        <source>読めないファイル: </source>
        <translation>unreadable file: </translation>
    </message>
    <message>
        <source>ファイル &quot;%1&quot; に書き込めません</source>
        <translation>Cannot write to the file &quot;%1&quot;</translation>
    </message>
    <message>
        <source>ファイル &quot;%1&quot; を作成できません</source>
        <translation>Cannot create the file &quot;%1&quot;</translation>
    </message>
</context>
<context>
    <name>LogDownload</name>
    <message>
        <source>ファイル &quot;%1&quot; を作成できません</source>
        <translation>Cannot create the file &quot;%1&quot;</translation>
    </message>
    <message>
        <source>ファイル &quot;%1&quot; に書き込めません</source>
        <translation>Cannot write to the file &quot;%1&quot;</translation>
    </message>
</context>
<context>
    <name>PortMessage</name>
    <message>
        <source>開けません</source>
        <translation>cannot be opened</translation>
    </message>
    <message>
        <source>デバイスがありません (外れているか、名前が違います)</source>
        <translation>no such device (unplugged, or a wrong name)</translation>
    </message>
    <message>
        <source>他のプログラムが使用中です</source>
        <translation>busy: held by another program</translation>
    </message>
    <message>
        <source>シリアルポートではありません</source>
        <translation>not a serial port</translation>
    </message>
    <message>
        <source>アクセスが拒否されました</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>アクセスが拒否されました。%1 グループに加わってから (sudo usermod -aG %1 $USER) ログインし直してください</source>
        <translation>permission denied. Join the group %1 (sudo usermod -aG %1 $USER), then log in again</translation>
    </message>
</context>
<context>
    <name>SettingsRefusal</name>
    <message>
        <source>読み取れません (権限がないか、ファイルではありません)</source>
        <translation>cannot be read (no permission, or not a file)</translation>
    </message>
    <message>
        <source>UTF-32 には対応していません (UTF-8 か UTF-16 で保存してください)</source>
        <translation>UTF-32 is not supported (save it as UTF-8 or UTF-16)</translation>
    </message>
    <message>
        <source>文字コードを判別できません (UTF-8 か UTF-16 で保存してください)</source>
        <translation>its encoding is not recognised (save it as UTF-8 or UTF-16)</translation>
    </message>
    <message>
        <source>設定ファイルを読めません: %1: %2</source>
        <translation>Cannot read the settings file: %1: %2</translation>
    </message>
    <message>
        <source>ログフォルダ %1 は別のプログラムが使用中です</source>
        <translation>The log folder %1 is in use by another program</translation>
    </message>
    <message>
        <source>設定ファイル %1 は別のプログラムが使用中です</source>
        <translation>The settings file %1 is in use by another program</translation>
    </message>
    <message>
        <source>ログフォルダ %1 は別のプログラム (PID %2) が使用中です</source>
        <translation>The log folder %1 is in use by another program (PID %2)</translation>
    </message>
    <message>
        <source>設定ファイル %1 は別のプログラム (PID %2) が使用中です</source>
        <translation>The settings file %1 is in use by another program (PID %2)</translation>
    </message>
    <message>
        <source>ログフォルダ %1 をロックできません (システムエラー %2)</source>
        <translation>Cannot lock the log folder %1 (system error %2)</translation>
    </message>
    <message>
        <source>設定ファイル %1 をロックできません (システムエラー %2)</source>
        <translation>Cannot lock the settings file %1 (system error %2)</translation>
    </message>
</context>
<context>
    <name>TConfigForm</name>
    <message>
        <source>本体設定</source>
        <translation>Device settings</translation>
    </message>
    <message>
        <source>ログを保存</source>
        <translation>Save device log</translation>
    </message>
    <message>
        <source>CSVファイル (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>ブザー 設定</source>
        <translation>Buzzer settings</translation>
    </message>
    <message>
        <source>OUT ポート 設定</source>
        <translation>OUT port settings</translation>
    </message>
    <message>
        <source>無効</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>有効</source>
        <translation>On</translation>
    </message>
    <message>
        <source>ログ取得</source>
        <translation>Download log</translation>
    </message>
    <message>
        <source>設定保存</source>
        <translation>Write to counter</translation>
    </message>
    <message>
        <source>LEDモード</source>
        <translation>LED mode</translation>
    </message>
    <message>
        <source>アクティブ</source>
        <translation>Active</translation>
    </message>
    <message>
        <source>警報レベル2</source>
        <translation>Alarm level 2</translation>
    </message>
    <message>
        <source>平均 （分）</source>
        <translation>Avg. (min)</translation>
    </message>
    <message>
        <source>警報レベル1</source>
        <translation>Alarm level 1</translation>
    </message>
    <message>
        <source>クリック音</source>
        <translation>Click sound</translation>
    </message>
    <message>
        <source>値の変更に失敗しました</source>
        <translation>Could not change the settings</translation>
    </message>
    <message>
        <source>情報を取得できませんでした</source>
        <translation>Could not read the log from the counter</translation>
    </message>
    <message>
        <source>本体にログが記録されてません</source>
        <translation>The counter has no stored log.</translation>
    </message>
    <message>
        <source>保存不可</source>
        <translation>Cannot save</translation>
    </message>
    <message>
        <source>新しいバージョンがリリースされていないかチェックしてください</source>
        <translation>Please check whether a newer version has been released</translation>
    </message>
    <message>
        <source>設定不可</source>
        <translation>Settings not supported</translation>
    </message>
    <message>
        <source>範囲外</source>
        <translation>Out of range</translation>
    </message>
    <message>
        <source>平均は1～255の範囲で設定してください</source>
        <translation>Set the average between 1 and 255</translation>
    </message>
    <message>
        <source>警告レベルは0～%1の範囲で設定してください</source>
        <translation>Set the alarm levels between 0 and %1</translation>
    </message>
    <message>
        <source>OFF</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>ON</source>
        <translation>On</translation>
    </message>
</context>
<context>
    <name>THistoryWindow</name>
    <message>
        <source>履歴</source>
        <translation>History</translation>
    </message>
    <message>
        <source>1日</source>
        <translation>1 day</translation>
    </message>
    <message>
        <source>1週間</source>
        <translation>1 week</translation>
    </message>
    <message>
        <source>1か月</source>
        <translation>1 month</translation>
    </message>
    <message>
        <source>1年</source>
        <translation>1 year</translation>
    </message>
    <message>
        <source>全期間</source>
        <translation>All</translation>
    </message>
    <message>
        <source>対数目盛</source>
        <translation>Log scale</translation>
    </message>
    <message>
        <source>ファイルを追加…</source>
        <translation>Add file…</translation>
    </message>
    <message>
        <source>CSVで書き出し</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <source>画像を保存</source>
        <translation>Save image…</translation>
    </message>
    <message>
        <source>表示範囲に記録がありません</source>
        <translation>No records in the visible range</translation>
    </message>
    <message>
        <source>読めない行: %1</source>
        <translation>Unreadable lines: %1</translation>
    </message>
    <message>
        <source>読めないファイル: %1</source>
        <translation>Unreadable files: %1</translation>
    </message>
    <message>
        <source>%1  %2 cpm  %3 uSv/h</source>
        <translation>%1  %2 cpm  %3 µSv/h</translation>
    </message>
    <message>
        <source>CSV ファイル (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>PNG 画像 (*.png)</source>
        <translation>PNG images (*.png)</translation>
    </message>
    <message>
        <source>履歴を表示</source>
        <translation>Show history</translation>
    </message>
    <message>
        <source>ログフォルダを開く</source>
        <translation>Open log folder</translation>
    </message>
    <message>
        <source>平滑化なし</source>
        <translation>No smoothing</translation>
    </message>
    <message>
        <source>移動平均 10分</source>
        <translation>Moving average 10 min</translation>
    </message>
    <message>
        <source>移動平均 1時間</source>
        <translation>Moving average 1 h</translation>
    </message>
    <message>
        <source>移動平均 1日</source>
        <translation>Moving average 1 day</translation>
    </message>
    <message>
        <source>±2σ</source>
        <translation>±2σ</translation>
    </message>
    <message>
        <source>計数率 (cpm)</source>
        <translation>Count rate (cpm)</translation>
    </message>
    <message>
        <source>線量率 (uSv/h)</source>
        <translation>Dose rate (µSv/h)</translation>
    </message>
    <message>
        <source>ログフォルダ %1 はまだありません (できしだい表示します)</source>
        <translation>The log folder %1 does not exist yet (shown as soon as it does)</translation>
    </message>
    <message>
        <source>なし (1行)</source>
        <translation>n/a (1 line)</translation>
    </message>
    <message numerus="yes">
        <source>%n 行  平均 %1 ± %2 cpm  最小 %3 cpm (%4)  最大 %5 cpm (%6)
標準偏差 %7  総カウント %8  平均 %9 uSv/h  積算 %10 uSv</source>
        <translation>
            <numerusform>%n line  mean %1 ± %2 cpm  min %3 cpm (%4)  max %5 cpm (%6)
std. dev. %7  total counts %8  mean %9 µSv/h  dose %10 µSv</numerusform>
            <numerusform>%n lines  mean %1 ± %2 cpm  min %3 cpm (%4)  max %5 cpm (%6)
std. dev. %7  total counts %8  mean %9 µSv/h  dose %10 µSv</numerusform>
        </translation>
    </message>
    <message>
        <source>見つかりません</source>
        <translation>not found</translation>
    </message>
    <message>
        <source>フォルダです</source>
        <translation>is a folder</translation>
    </message>
    <message>
        <source>通常のファイルではありません</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>シンボリックリンクが循環しています</source>
        <translation>symbolic link loop</translation>
    </message>
    <message>
        <source>読み込めません</source>
        <translation>cannot be read</translation>
    </message>
    <message>
        <source>大きすぎます</source>
        <translation>too large</translation>
    </message>
    <message>
        <source>データなし %1–%2  (この間のカウント %3)</source>
        <translation>no data %1–%2  (counts meanwhile %3)</translation>
    </message>
    <message>
        <source>データなし %1–%2</source>
        <translation>no data %1–%2</translation>
    </message>
    <message>
        <source>データなし</source>
        <translation>no data</translation>
    </message>
    <message>
        <source>ファイル &quot;%1&quot; に書き込めません</source>
        <translation>Cannot write to the file &quot;%1&quot;</translation>
    </message>
    <message>
        <source>ファイル &quot;%1&quot; を作成できません</source>
        <translation>Cannot create the file &quot;%1&quot;</translation>
    </message>
    <message>
        <source>前の期間</source>
        <translation>Previous period</translation>
    </message>
    <message>
        <source>次の期間</source>
        <translation>Next period</translation>
    </message>
    <message>
        <source>表示する範囲: 日時を入力して Enter (例 2024/05/01 06:00 – 2024/05/02)</source>
        <translation>Range shown: type dates and times and press Enter (e.g. 2024/05/01 06:00 – 2024/05/02)</translation>
    </message>
    <message>
        <source>終わりが始まりより前です</source>
        <translation>The end is before the start</translation>
    </message>
    <message>
        <source>範囲を読めません (yyyy/MM/dd hh:mm – yyyy/MM/dd hh:mm)</source>
        <translation>Cannot read the range (yyyy/MM/dd hh:mm – yyyy/MM/dd hh:mm)</translation>
    </message>
    <message>
        <source>移動平均</source>
        <translation>Moving average</translation>
    </message>
    <message>
        <source>チェックを外した系列は描かず、統計と書き出しにも入れません</source>
        <translation>An unchecked series is not drawn, nor counted in the statistics and the export</translation>
    </message>
    <message>
        <source>一覧から外す</source>
        <translation>Remove from list</translation>
    </message>
    <message>
        <source>履歴 %1</source>
        <translation>History %1</translation>
    </message>
    <message>
        <source>表示範囲 %1</source>
        <translation>Range %1</translation>
    </message>
    <message>
        <source>%1: 表示範囲に記録がありません</source>
        <translation>%1: no lines in the visible range</translation>
    </message>
    <message numerus="yes">
        <source>%1: %n 行  平均 %2 ± %3 cpm  最小 %4  最大 %5 cpm  総カウント %6  平均 %7 uSv/h  積算 %8 uSv</source>
        <translation>
            <numerusform>%1: %n line  mean %2 ± %3 cpm  min %4  max %5 cpm  total counts %6  mean %7 µSv/h  dose %8 µSv</numerusform>
            <numerusform>%1: %n lines  mean %2 ± %3 cpm  min %4  max %5 cpm  total counts %6  mean %7 µSv/h  dose %8 µSv</numerusform>
        </translation>
    </message>
    <message>
        <source>選んだ系列を一覧から外します (開いたフォルダは外せません)</source>
        <translation>Takes the selected series out of the list (a folder opened cannot be taken out)</translation>
    </message>
    <message numerus="yes">
        <source>%n 個のファイルを読み込み中…</source>
        <translation>
            <numerusform>reading %n file…</numerusform>
            <numerusform>reading %n files…</numerusform>
        </translation>
    </message>
    <message>
        <source>フォルダの指定も設定ファイルもありません
ファイルを追加… で読み込むか、ostrelle --history フォルダ で開いてください</source>
        <translation>No folder given and no settings file
Add files with Add file…, or open a folder with ostrelle --history FOLDER</translation>
    </message>
    <message>
        <source>フォルダ %1 に日ごとのログ (yyyymmdd.csv) がありません
(ログが書かれしだい表示します)</source>
        <translation>The folder %1 holds no daily logs (yyyymmdd.csv)
(shown as soon as lines are written)</translation>
    </message>
    <message>
        <source>ファイルがありません: ファイルを追加… で読み込みます</source>
        <translation>No files: add them with Add file…</translation>
    </message>
    <message>
        <source>読める行がありません</source>
        <translation>No readable lines</translation>
    </message>
    <message>
        <source>表示する系列がありません</source>
        <translation>No series shown</translation>
    </message>
    <message numerus="yes">
        <source>%1: %n 行</source>
        <translation>
            <numerusform>%1: %n line</numerusform>
            <numerusform>%1: %n lines</numerusform>
        </translation>
    </message>
    <message>
        <source>目盛 自動</source>
        <translation>Auto scale</translation>
    </message>
    <message>
        <source>線形目盛</source>
        <translation>Linear scale</translation>
    </message>
    <message>
        <source>自動: 描く値が2桁 (100倍) を超えて広がるときは対数目盛、ほかは線形</source>
        <translation>Auto: a log scale when the values drawn span more than two decades (a factor of 100), else linear</translation>
    </message>
    <message>
        <source>移動平均の計数誤差 (カウントの平方根) の2倍の幅 (移動平均を選ぶと使えます)</source>
        <translation>Twice the counting error of the moving average (square root of the counts); with a moving average only</translation>
    </message>
    <message>
        <source>警報レベル 不明</source>
        <translation>Alarm levels not known</translation>
    </message>
    <message>
        <source>警報レベル %1</source>
        <translation>Alarm levels %1</translation>
    </message>
    <message>
        <source>換算係数 不明</source>
        <translation>Coefficient not known</translation>
    </message>
    <message>
        <source>換算係数 %1 uSv/h / cpm</source>
        <translation>Coefficient %1 µSv/h per cpm</translation>
    </message>
    <message>
        <source>表示と同じ (%1)</source>
        <translation>As shown (%1)</translation>
    </message>
    <message>
        <source>大きさ (ピクセル)</source>
        <translation>Size (pixels)</translation>
    </message>
    <message>
        <source>警報%1 %2 cpm</source>
        <translation>Alarm %1 %2 cpm</translation>
    </message>
    <message>
        <source>ログフォルダを開くプログラムが見つかりません。次のフォルダを開いてください:</source>
        <translation>No program was found to open the log folder. Open this folder yourself:</translation>
    </message>
    <message>
        <source>ログフォルダ</source>
        <translation>Log folder</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>設定ファイルを読めません</source>
        <translation>Cannot read the settings file</translation>
    </message>
    <message>
        <source>環境エラー</source>
        <translation>Environment error</translation>
    </message>
    <message>
        <source>接続</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>切断</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>接続中</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>しばらくお待ちください。</source>
        <translation>Please wait.</translation>
    </message>
    <message>
        <source>再接続待ち</source>
        <translation>Waiting to reconnect…</translation>
    </message>
    <message>
        <source>次の場所を探しました:</source>
        <translation>Looked in:</translation>
    </message>
    <message>
        <source>見本 %1 をどちらかの場所にコピーして編集してください</source>
        <translation>Copy the sample %1 to one of them and edit it</translation>
    </message>
    <message>
        <source>表示</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>%1 に接続中</source>
        <translation>Connecting to %1…</translation>
    </message>
    <message>
        <source>%1
に接続中</source>
        <translation>Connecting to
%1…</translation>
    </message>
    <message numerus="yes">
        <source>ログ保留中 (%n 行): %1</source>
        <translation>
            <numerusform>Holding %n log line: %1</numerusform>
            <numerusform>Holding %n log lines: %1</numerusform>
        </translation>
    </message>
    <message>
        <source>接続していません</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>%1 (%2) に接続しています</source>
        <translation>Connected to %1 (%2)</translation>
    </message>
    <message>
        <source>読み取れません</source>
        <translation>not readable</translation>
    </message>
    <message>
        <source>ありません</source>
        <translation>missing</translation>
    </message>
    <message>
        <source>ファイルではありません</source>
        <translation>not a file</translation>
    </message>
    <message>
        <source>見本の設定ファイルが見つかりません。README の Settings の節を見てその場所に作ってください</source>
        <translation>No sample settings file was found: write one there as the README&apos;s Settings section describes</translation>
    </message>
    <message>
        <source>見本の設定ファイルが見つかりません。README の Settings の節を見てどちらかの場所に作ってください</source>
        <translation>No sample settings file was found: write one in one of them as the README&apos;s Settings section describes</translation>
    </message>
    <message>
        <source>見本 %1 をその場所にコピーして編集してください</source>
        <translation>Copy the sample %1 there and edit it</translation>
    </message>
</context>
<context>
    <name>TMonitor</name>
    <message>
        <source>ポートを使用できません</source>
        <translation>Cannot use the port</translation>
    </message>
    <message>
        <source>接続エラー</source>
        <translation>Connection error</translation>
    </message>
    <message>
        <source>情報を取得できません</source>
        <translation>Cannot get the device information</translation>
    </message>
    <message>
        <source>%1 ではカウンタが応答しませんでした</source>
        <translation>No counter answered on %1</translation>
    </message>
    <message>
        <source>対応していない機器です</source>
        <translation>Unsupported device</translation>
    </message>
    <message>
        <source>通信エラー</source>
        <translation>Communication error</translation>
    </message>
    <message>
        <source>設定を取得できません</source>
        <translation>Cannot get the device settings</translation>
    </message>
    <message>
        <source>カウンタが応答しないか、回線が切れました</source>
        <translation>the counter stopped answering or the line was cut</translation>
    </message>
    <message>
        <source>切断しました</source>
        <translation>disconnected</translation>
    </message>
    <message>
        <source>%1 との接続が切れました: %2</source>
        <translation>the connection to %1 ended: %2</translation>
    </message>
    <message numerus="yes">
        <source>%n 秒ごとに再接続を試みます</source>
        <translation>
            <numerusform>trying to reconnect every %n second</numerusform>
            <numerusform>trying to reconnect every %n seconds</numerusform>
        </translation>
    </message>
    <message>
        <source>接続終了</source>
        <translation>Connection ended</translation>
    </message>
    <message>
        <source>ポートを開放できません</source>
        <translation>Cannot close the port</translation>
    </message>
    <message>
        <source>切断エラー</source>
        <translation>Disconnection error</translation>
    </message>
    <message>
        <source>ディスクに空きがありません</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>書き込む権限がありません</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>読み取り専用の場所です</source>
        <translation>read-only file system</translation>
    </message>
    <message>
        <source>同じ名前のフォルダがあります</source>
        <translation>a folder of that name is in the way</translation>
    </message>
    <message>
        <source>フォルダがありません</source>
        <translation>its folder does not exist</translation>
    </message>
    <message>
        <source>ファイルが大きすぎます</source>
        <translation>the file has reached its largest size</translation>
    </message>
    <message>
        <source>システムエラー %1</source>
        <translation>system error %1</translation>
    </message>
    <message>
        <source>ログ保存再開</source>
        <translation>Log saving resumed</translation>
    </message>
    <message>
        <source>ログ保存エラー</source>
        <translation>Log save error</translation>
    </message>
    <message>
        <source>ログファイルに書き込めません: %1: %2</source>
        <translation>Cannot write the log file: %1: %2.</translation>
    </message>
    <message>
        <source>MQTT 設定エラー</source>
        <translation>MQTT Settings Error</translation>
    </message>
    <message numerus="yes">
        <source>ログファイルに書き込めなかった %n 行を次のファイルに保存しました
%1</source>
        <translation>
            <numerusform>%n log line that could not be written to its file was saved in
%1</numerusform>
            <numerusform>%n log lines that could not be written to their files were saved in
%1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>ログファイルに書き込めなかった %n 行を保存できませんでした</source>
        <translation>
            <numerusform>%n log line is lost: neither its file nor a file beside the settings could be written</numerusform>
            <numerusform>%n log lines are lost: neither their files nor a file beside the settings could be written</numerusform>
        </translation>
    </message>
    <message>
        <source>カウンタの積算カウントが戻りました</source>
        <translation>the counter&apos;s running count went backwards</translation>
    </message>
    <message>
        <source>ログフォルダを作成できません</source>
        <translation>the log folder cannot be created</translation>
    </message>
    <message>
        <source>同じ名前のファイルがあります</source>
        <translation>a file of that name is in the way</translation>
    </message>
    <message>
        <source>作成する場所のフォルダがありません</source>
        <translation>the folder it would be created in does not exist</translation>
    </message>
    <message>
        <source>作成する権限がありません</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>作成できません</source>
        <translation>it cannot be created</translation>
    </message>
    <message>
        <source>指定されたフォルダが作成できません</source>
        <translation>Cannot create the specified folder</translation>
    </message>
    <message>
        <source>フォルダエラー</source>
        <translation>Folder error</translation>
    </message>
    <message>
        <source>%1 を待っています: デバイスがありません</source>
        <translation>waiting for %1: no such device</translation>
    </message>
    <message>
        <source>再接続待ち</source>
        <translation>Waiting to reconnect</translation>
    </message>
    <message>
        <source>ログフォルダを別のプログラムが使用中です</source>
        <translation>another program is using the log folder</translation>
    </message>
    <message>
        <source>カウンタのポートを選んでいるか、ケーブルがつながっているかを確かめてください</source>
        <translation>Check that the counter&apos;s port is chosen and that its cable is plugged in</translation>
    </message>
    <message>
        <source>空きを作るか、[Logging] Folder を変えてください</source>
        <translation>Free some space, or change [Logging] Folder</translation>
    </message>
    <message>
        <source>権限を直すか、[Logging] Folder を変えてください</source>
        <translation>Make it writable, or change [Logging] Folder</translation>
    </message>
    <message>
        <source>%1 (Folder を変えたら接続し直してください)</source>
        <translation>%1 (after changing Folder, connect again)</translation>
    </message>
    <message>
        <source>ログファイルに書き込めるようになったら、これらの行をその日のログファイルの末尾に加えてください (日付が変わっていれば日ごとに): %1</source>
        <translation>Once the log file can be written, add these lines to the end of that day&apos;s log file (day by day if the date changed): %1</translation>
    </message>
    <message>
        <source>設定ファイルに書き込めません: %1: %2</source>
        <translation>Cannot write the settings file: %1: %2</translation>
    </message>
    <message>
        <source>次の設定は保存されませんでした: %1</source>
        <translation>These settings were not saved: %1</translation>
    </message>
    <message>
        <source>設定保存エラー</source>
        <translation>Settings not saved</translation>
    </message>
    <message>
        <source>それを移すか、[Logging] Folder を変えてください</source>
        <translation>Move it, or change [Logging] Folder</translation>
    </message>
    <message>
        <source>作るか、[Logging] Folder を変えてください</source>
        <translation>Make it, or change [Logging] Folder</translation>
    </message>
</context>
<context>
    <name>TPublisher</name>
    <message>
        <source>MQTT ブローカーに届けられないログが %1 件を超えたため、古いものから捨てます</source>
        <translation>More than %1 log lines could not be delivered to the MQTT broker; the oldest are dropped</translation>
    </message>
    <message>
        <source>MQTT ブローカーが接続を拒否しました（%1）</source>
        <translation>The MQTT broker refused the connection (%1)</translation>
    </message>
    <message>
        <source>MQTT ブローカーに接続できません（%1）</source>
        <translation>Cannot connect to the MQTT broker (%1)</translation>
    </message>
    <message>
        <source>MQTT ブローカーに接続しました</source>
        <translation>Connected to the MQTT broker</translation>
    </message>
    <message>
        <source>MQTT ブローカーに届けられなかったログ %1 件を捨てました</source>
        <translation>Dropped %1 log lines that could not be delivered to the MQTT broker</translation>
    </message>
    <message>
        <source>MQTT クライアントを作成できません</source>
        <translation>Cannot create the MQTT client</translation>
    </message>
    <message>
        <source>MQTT の TLS を設定できません（%1）</source>
        <translation>Cannot set up TLS for MQTT (%1)</translation>
    </message>
    <message>
        <source>MQTT の送信待ちログを記録するファイルを使えません（%1: %2）</source>
        <translation>Cannot use the file that keeps log messages waiting for MQTT (%1: %2)</translation>
    </message>
    <message>
        <source>形式が違います</source>
        <translation>not in the expected format</translation>
    </message>
    <message>
        <source>[MQTT] %1 に使えない文字「%2」があるため、MQTT には何も送信しません</source>
        <translation>[MQTT] %1 holds the character “%2”, which cannot be used; nothing is published to MQTT</translation>
    </message>
    <message>
        <source>[MQTT] %1 は「$」で始められないため、MQTT には何も送信しません</source>
        <translation>[MQTT] %1 cannot start with “$”; nothing is published to MQTT</translation>
    </message>
    <message>
        <source>[MQTT] %1 に空の階層（先頭・末尾の「/」か「//」）があるため、MQTT には何も送信しません</source>
        <translation>[MQTT] %1 has an empty level (a leading or trailing “/”, or “//”); nothing is published to MQTT</translation>
    </message>
    <message>
        <source>ブローカーが接続を閉じました</source>
        <translation>the broker closed the connection</translation>
    </message>
    <message>
        <source>プロトコルエラー: ブローカーの応答が MQTT ではありません</source>
        <translation>protocol error: the broker&apos;s answer is not MQTT</translation>
    </message>
    <message>
        <source>タイムアウト: ブローカーが応答しません</source>
        <translation>timeout: the broker does not answer</translation>
    </message>
    <message>
        <source>TLS の失敗: %1</source>
        <translation>TLS failure: %1</translation>
    </message>
    <message>
        <source>ホスト名 %1 を解決できません</source>
        <translation>cannot resolve the host name %1</translation>
    </message>
    <message>
        <source>MQTT ブローカーとの接続が切れました（%1）</source>
        <translation>The connection to the MQTT broker was lost (%1)</translation>
    </message>
    <message>
        <source>[MQTT] %1 が長すぎるため（%2 文字まで）、MQTT には何も送信しません</source>
        <translation>[MQTT] %1 is too long (%2 characters at most); nothing is published to MQTT</translation>
    </message>
    <message>
        <source>ディスクに空きがありません</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>書き込む権限がありません</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>読み取り専用の場所です</source>
        <translation>read-only file system</translation>
    </message>
    <message>
        <source>同じ名前のフォルダがあります</source>
        <translation>a folder of that name is in the way</translation>
    </message>
    <message>
        <source>フォルダがありません</source>
        <translation>its folder does not exist</translation>
    </message>
    <message>
        <source>ファイルが大きすぎます</source>
        <translation>the file has reached its largest size</translation>
    </message>
    <message>
        <source>システムエラー %1</source>
        <translation>system error %1</translation>
    </message>
    <message>
        <source>読む権限がありません</source>
        <translation>no permission to read it</translation>
    </message>
    <message>
        <source>MQTT の送信待ちログを記録するファイルに書き込めません（%1: %2）。書き込めるようになるまで試し続けます</source>
        <translation>Cannot write the file that keeps log messages waiting for MQTT (%1: %2); trying again until it can be written</translation>
    </message>
    <message>
        <source>MQTT の送信待ちログを記録するファイルに再び書き込めます（%1）</source>
        <translation>The file that keeps log messages waiting for MQTT can be written again (%1)</translation>
    </message>
    <message>
        <source>MQTT の送信待ちログ（%1）が大きすぎるため、先頭の %2 MiB だけを読みました</source>
        <translation>The log messages waiting for MQTT (%1) are too large a file: only its first %2 MiB were read</translation>
    </message>
    <message>
        <source>MQTT の送信待ちログ（%1）の壊れた記録 %2 件を飛ばしました</source>
        <translation>Skipped %2 damaged record(s) of the log messages waiting for MQTT (%1)</translation>
    </message>
    <message>
        <source>MQTT の送信待ちログ（%1）が上限の %2 件を超えていたため、古い %3 件を捨てました</source>
        <translation>The log messages waiting for MQTT (%1) were more than the bound of %2: the oldest %3 were dropped</translation>
    </message>
    <message>
        <source>通常のファイルではありません</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>MQTT の送信待ちログを記録するファイルを書き直せません（%1: %2）。書き直せるようになるまで試し続けます</source>
        <translation>Cannot write anew the file that keeps log messages waiting for MQTT (%1: %2); trying again until it can be</translation>
    </message>
</context>
<context>
    <name>TService</name>
    <message>
        <source>接続するポートがありません ([Port] Device を設定してください)</source>
        <translation>No port to connect to (set [Port] Device)</translation>
    </message>
    <message>
        <source>接続エラー</source>
        <translation>Connection error</translation>
    </message>
    <message>
        <source>接続するポートが設定されていません: [Port] Device にカウンタのデバイス (例 /dev/ttyUSB0) を設定してください</source>
        <translation>No port is set: set [Port] Device to the counter&apos;s device (for example /dev/ttyUSB0)</translation>
    </message>
</context>
</TS>
