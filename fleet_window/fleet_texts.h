// Every text of the fleet window in English and Japanese, as the dialog keeps its own.
#pragma once

#include "status/status_texts.h"

namespace ostrel::fleet_text {

// Window and groups.
inline constexpr LocalText kTitle{"Fleet Update Program", "一括更新プログラム"};
// The Japanese column carries the same meaning as the English one but not always the same word
// order, so check both whenever an entry's markers or meaning change.
inline constexpr LocalText kDevicesGroup{"Devices", "機器"};
inline constexpr LocalText kFirmwareGroup{"Firmware", "ファームウェア"};
inline constexpr LocalText kRunGroup{"Update", "更新"};

// Finding devices.
inline constexpr LocalText kRangeLabel{"Range:", "範囲:"};
// The text states the input format, so it has to change along with whatever reads the field. In
// the example, /24 fixes 24 of the 32 bits and leaves 8, a span of 256 addresses.
inline constexpr LocalText kRangeHint{"CIDR (10.0.0.0/24) or first-last address",
                                      "CIDR (10.0.0.0/24) または 先頭-末尾 アドレス"};
inline constexpr LocalText kPortLabel{"Port:", "ポート:"};
inline constexpr LocalText kFind{"Find", "検索"};
inline constexpr LocalText kAddLabel{"Device:", "機器:"};
// The square brackets mark the port as optional and are not typed.
inline constexpr LocalText kAddHint{"address[:port]", "アドレス[:ポート]"};
inline constexpr LocalText kAdd{"Add", "追加"};
inline constexpr LocalText kOpenList{"Open list...", "リストを開く..."};
inline constexpr LocalText kSaveList{"Save list...", "リストを保存..."};
inline constexpr LocalText kRemove{"Remove selected", "選択を削除"};
// Markers go by number, not position. With 20 tried of 256 and 3 found, English reads "20 of 256
// addresses tried, 3 found", while Japanese puts %2, the 256, first. Renumbering one language
// alone would swap the figures in it.
inline constexpr LocalText kScanProgress{"%1 of %2 addresses tried, %3 found",
                                         "%2 アドレス中 %1 確認済み、%3 台検出"};

// Firmware.
inline constexpr LocalText kPartLabel{"Part:", "ファーム:"};
inline constexpr LocalText kPartBoot{"boot", "ブート部"};
inline constexpr LocalText kPartProgram{"program", "プログラム部"};
inline constexpr LocalText kPartFont{"font", "フォント部"};
inline constexpr LocalText kFileLabel{"File:", "ファイル:"};
inline constexpr LocalText kChooseFile{"Choose...", "選択..."};
inline constexpr LocalText kNoFile{"No file chosen.", "ファイルが選択されていません。"};
inline constexpr LocalText kChooseLibrary{"Firmware library...", "ファームウェアライブラリ..."};
inline constexpr LocalText kLibraryAccepted{
    "firmware library: %1 files for %2 models, %3 left out; each device gets its model's newest",
    "ファームウェアライブラリ: %2 機種用 %1 ファイル、除外 %3; 各機器に機種の最新版"};
inline constexpr LocalText kLibraryRefused{"firmware library not accepted: %1",
                                           "ファームウェアライブラリを使用できません: %1"};
inline constexpr LocalText kFileAccepted{"product %1, version %2, %3 bytes: accepted",
                                         "プロダクト %1、バージョン %2、%3 バイト: 使用できます"};
inline constexpr LocalText kFileRefused{"%1 bytes: not accepted: %2",
                                        "%1 バイト: 使用できません: %2"};
inline constexpr LocalText kFileUnreadable{"not accepted: %1", "使用できません: %1"};
// A file's version whose bytes are no text.
inline constexpr LocalText kUnknownVersion{"Unknown", "不明"};
// A library file that some newer one of its model stands in for.
inline constexpr LocalText kOlderFile{"  (older)", "  (旧版)"};

// Filters and the run.
inline constexpr LocalText kModelFilter{"Model:", "機種:"};
inline constexpr LocalText kStateFilter{"State:", "状態:"};
inline constexpr LocalText kAll{"all", "すべて"};
// Label and suffix stand on either side of a number and make one phrase: with 8, "At most 8 at
// once" and "同時に最大 8 台". Neither half reads correctly alone, so reword them as a pair.
inline constexpr LocalText kParallel{"At most", "同時に最大"};
inline constexpr LocalText kParallelSuffix{"at once", "台"};
inline constexpr LocalText kCanaryLabel{"Canary:", "先行更新:"};
inline constexpr LocalText kCanarySuffix{"devices first", "台を先に"};
// With 2 canaries among 10 devices, one canary that does not complete keeps the other 8 from
// starting.
inline constexpr LocalText kCanaryTip{
    "Updates this many devices first and starts the rest only if all of them completed",
    "この台数を先に更新し、すべて完了したときだけ残りを開始します"};
// The halves are not translations of each other piece by piece: the Japanese label says only
// "failures" and its suffix carries "stop". Compare whole phrases, "Stop after 3 failures" with
// "失敗 3 台で中止".
inline constexpr LocalText kMaxFailuresLabel{"Stop after", "失敗"};
inline constexpr LocalText kMaxFailuresSuffix{"failures", "台で中止"};
// The limit holds back new starts and does not cap the failures. With a limit of 3 and 8 devices
// at once, 7 others can still be in flight at the third failure, so up to 10 may fail.
inline constexpr LocalText kMaxFailuresTip{
    "Once this many devices have failed no further device starts; those in flight finish",
    "この台数が失敗したら新しい機器は開始しません。実行中の機器は最後まで続けます"};
inline constexpr LocalText kOff{"off", "なし"};
inline constexpr LocalText kStrict{"Strict replies", "応答を厳密に判定"};
// Adjacent literals are joined with nothing between them, so each English piece but the last ends
// in a space. Japanese needs none there, and adding one would show as a gap.
inline constexpr LocalText kStrictTip{
    "A reply that says nothing (one that does not unwrap, or carries an unknown command) fails "
    "the request instead of counting as accepted with a warning",
    "何も示さない応答 (解読できない応答、不明なコマンドの応答) を警告付きの成功とせず、その要求の"
    "失敗とします"};
inline constexpr LocalText kVerify{"Verify after update", "更新後に確認"};
// The 5 seconds are spelled out in both languages, not filled in through a marker, so a change of
// the delay has to be made here by hand, twice.
inline constexpr LocalText kVerifyTip{
    "Identifies each updated device again 5 seconds after its update and compares its version "
    "with the file's",
    "更新の 5 秒後に各機器をもう一度確認し、バージョンをファイルと比べます"};
inline constexpr LocalText kAllowOtherModel{"Allow other model", "他の機種も許可"};
inline constexpr LocalText kAllowOtherModelTip{
    "Writes the file also into a device whose model is not the one the file's product names; "
    "the record says so",
    "ファイルのプロダクトが示す機種と異なる機器にも書き込みます。記録に残ります"};
inline constexpr LocalText kAllowOlder{"Allow older", "旧版も許可"};
inline constexpr LocalText kAllowOlderTip{
    "Writes the file also into a device that runs a newer version than the file's; the record "
    "says so",
    "ファイルより新しいバージョンの機器にも書き込みます。記録に残ります"};
// kRetryOtherFile quotes this label word for word in both languages; rename it there too, or that
// message sends the user to a label that no longer exists.
inline constexpr LocalText kUpdateChecked{"Update checked", "チェックした機器を更新"};
inline constexpr LocalText kRetryFailed{"Retry failed", "失敗分を再実行"};
// Covers more than failures: devices held back by a limit or by Stop count as well, so a run cut
// short can be completed this way.
inline constexpr LocalText kRetryFailedTip{
    "Updates again the devices of the last update that failed, were not started because of a "
    "limit or Stop, or never started",
    "前回の更新で失敗した機器、制限や停止で開始されなかった機器、開始されなかった機器をもう一度"
    "更新します"};
inline constexpr LocalText kIdentifyAgain{"Identify again", "再確認"};
inline constexpr LocalText kStop{"Stop", "停止"};
inline constexpr LocalText kExport{"Export...", "書き出し..."};
inline constexpr LocalText kOpenReports{"Open reports folder", "レポートフォルダを開く"};

// Table columns.
inline constexpr LocalText kColumnDevice{"Device", "機器"};
// The headings follow the order of FleetTableModel::Column, from kDevice to kResult. Nothing here
// ties a text to its column, so a new column needs an entry in both places.
inline constexpr LocalText kColumnModel{"Model", "機種"};
inline constexpr LocalText kColumnFirmware{"Firmware", "ファームウェア"};
inline constexpr LocalText kColumnState{"State", "状態"};
inline constexpr LocalText kColumnProgress{"Progress", "進捗"};
inline constexpr LocalText kColumnResult{"Result", "結果"};

// Cells and the details pane.
inline constexpr LocalText kTimeLeft{"%1 left", "残り %1"};
// The State cell while a written device is given time to start its image.
inline constexpr LocalText kVerifyingIn{"verifying in %1 s", "検証中 (あと %1 秒)"};
inline constexpr LocalText kDoesNotFit{"The chosen file does not fit this model.",
                                       "選択したファイルはこの機種に合いません。"};
// Several of these repeat a column heading's words but are separate entries, so a heading can be
// shortened without touching the details pane.
inline constexpr LocalText kDetailsDevice{"Device", "機器"};
inline constexpr LocalText kDetailsMac{"MAC address", "MACアドレス"};
// MACaddress names the setting, so it keeps its exact spelling in Japanese too.
inline constexpr LocalText kDetailsMacDefault{"(the settings' MACaddress)", "(設定の MACaddress)"};
inline constexpr LocalText kDetailsModel{"Model", "機種"};
inline constexpr LocalText kDetailsVersion{"Firmware", "ファームウェア"};
inline constexpr LocalText kDetailsValue2{"Value 2", "値2"};
inline constexpr LocalText kDetailsState{"State", "状態"};
inline constexpr LocalText kDetailsResult{"Result", "結果"};
inline constexpr LocalText kDetailsRecent{"Recent statuses", "最近の状態"};
inline constexpr LocalText kDetailsWarnings{"Warnings", "警告"};
inline constexpr LocalText kDetailsLeftBehind{"Left behind", "残った状態"};
inline constexpr LocalText kDetailsFile{"File", "ファイル"};
// A file name may itself contain something like "%2". With QString::arg, passing all three values
// in one call keeps such text from being taken for a marker, which chained calls do not.
inline constexpr LocalText kDetailsFileGiven{
    "%1 (version %2, SHA-256 %3): the library's newest for its model",
    "%1 (バージョン %2、SHA-256 %3): ライブラリ中この機種の最新版"};
// Distinct from kDoesNotFit: here the library holds nothing for the model, the case
// FileFacts::lacks_file tells apart from a file that does not fit.
inline constexpr LocalText kDetailsNoFileForModel{"no file for this model in the library",
                                                  "ライブラリにこの機種のファイルがありません"};
// With 40 of 100 pieces written, Japanese gives the 100 first; the arguments stay written, then
// total.
inline constexpr LocalText kDetailsLeftInUpdateMode{
    "left in update mode, %1 of %2 pieces written; run the update again",
    "更新モードのまま、%2 個中 %1 個を書き込み済み。もう一度更新してください"};
inline constexpr LocalText kDetailsVersionAfter{"Version after the update", "更新後のバージョン"};
// One of three outcomes: the version read back matches, it differs, or the device was not
// identified again and there is no version to compare.
inline constexpr LocalText kDetailsVerified{"reads as the file's", "ファイルと一致"};
inline constexpr LocalText kDetailsNotVerified{"not the file's yet", "まだファイルと不一致"};
inline constexpr LocalText kDetailsNotIdentified{"not identified again", "再確認できませんでした"};
// The count comes after the colon, so "warnings: 1" needs no singular form.
inline constexpr LocalText kResultWarnings{"warnings: %1", "警告 %1 件"};
inline constexpr LocalText kDetailsNone{"Select a device to see its details.",
                                        "機器を選択すると詳細が表示されます。"};

// Status bar and questions.
inline constexpr LocalText kCounts{"%1 devices, %2 checked", "機器 %1 台、チェック %2 台"};
// The first stage of stopping, which lets running devices finish; kStoppingNow belongs to the
// second, which does not wait for them.
inline constexpr LocalText kStopping{
    "Stopping: no further device starts; those in flight finish. Press Esc again to close them all "
    "now.",
    "停止中: 新しい機器は開始しません。実行中の機器は最後まで続けます。もう一度 Esc "
    "ですべてを直ちに閉じます。"};
inline constexpr LocalText kStoppingNow{"Stopping every device now.",
                                        "すべての機器を直ちに停止しています。"};
inline constexpr LocalText kReportWritten{"Report written: %1", "レポートを書きました: %1"};
inline constexpr LocalText kReportFailed{"The report could not be written: %1",
                                         "レポートを書けませんでした: %1"};
inline constexpr LocalText kCloseQuestion{
    "Devices are being written. Closing stops every device at once, which can leave a device "
    "in its update mode.\nStop them and close?",
    "機器に書き込み中です。閉じるとすべての機器を直ちに停止し、機器が更新モードのまま残る"
    "ことがあります。\n停止して閉じますか?"};
inline constexpr LocalText kListError{"The device list cannot be used",
                                      "機器リストを使用できません"};
// Qt file dialogs split filters at ";;" and read the patterns in parentheses, separated by spaces.
// Only the descriptions may be translated; the patterns must stay identical in both languages.
inline constexpr LocalText kExportFilter{"CSV (*.csv);;JSON (*.json)",
                                         "CSV (*.csv);;JSON (*.json)"};
inline constexpr LocalText kListFilter{"Device lists (*.txt *.list);;All files (*)",
                                       "機器リスト (*.txt *.list);;すべてのファイル (*)"};
// %1 is the thing being written, whereas in kReportFailed it is the reason, so the two cannot
// stand in for each other.
inline constexpr LocalText kWriteFailed{"Cannot write %1", "%1 に書き込めません"};
inline constexpr LocalText kExported{"Table exported to %1", "表を %1 に書き出しました"};
inline constexpr LocalText kNothingToRetry{"Every device of the last update completed.",
                                           "前回の更新ではすべての機器が完了しました。"};
// %1: how the chosen file differs from the one the last update wrote.
inline constexpr LocalText kRetryOtherFile{
    "Retry failed writes the file of the last update, and another one is chosen: %1. Choose "
    "that file again, or update the devices with \"Update checked\".",
    "失敗分の再実行は前回の更新と同じファイルを書き込みますが、別のファイルが選ばれています: "
    "%1。そのファイルを選び直すか、「チェックした機器を更新」で更新してください。"};

}  // namespace ostrel::fleet_text
