#pragma once

#include <QString>

// Every text that the windows show, each in one place.
namespace yomibako::ui::texts {

inline QString AppTitle() { return QStringLiteral("Yomibako"); }

// Main window
inline QString MenuFile() { return QStringLiteral("ﾌｧｲﾙ(&F)"); }
inline QString MenuGet() { return QStringLiteral("Get!!'(&G)"); }
inline QString MenuConfig() { return QStringLiteral("設定(&S)"); }
inline QString MenuClose() { return QStringLiteral("終了(&X)"); }
inline QString GetButton() { return QStringLiteral("Get!!"); }
inline QString CloseButton() { return QStringLiteral("終了"); }

inline QString StartupFailed()
{
    return QStringLiteral("設定ファイルエラーが発生しました。\r\nYomibakoを終了します。");
}
inline QString GenerationFailed() { return QStringLiteral("asxファイルの生成に失敗しました。"); }
inline QString PlaybackFailed() { return QStringLiteral("asxファイルの再生に失敗しました。"); }
inline QString PlayPrompt(const QString& asxPath)
{
    return asxPath + QStringLiteral("が生成されました。\r\n再生しますか？");
}
inline QString BuildingProgress() { return QStringLiteral("asxファイルを生成しています..."); }
inline QString SavingProgress() { return QStringLiteral("設定を保存しています..."); }
inline QString CancelButton() { return QStringLiteral("キャンセル"); }
inline QString SettingsDialogFailed() { return QStringLiteral("設定画面を開けませんでした。"); }

// Settings dialog
inline QString ConfTitle() { return QStringLiteral("Yomibako 設定"); }
inline QString PlayerPathLabel() { return QStringLiteral("プレーヤーのパス"); }
inline QString BrowseButton() { return QStringLiteral("参照..."); }
inline QString DateLabel() { return QStringLiteral("再生する日付"); }
inline QString EraLabel() { return QStringLiteral("西暦"); }
inline QString YearLabel() { return QStringLiteral("年"); }
inline QString MonthLabel() { return QStringLiteral("月"); }
inline QString FromLabel() { return QStringLiteral("から (例：2005年01)"); }
inline QString EditAsxButton() { return QStringLiteral("asx.tplの編集"); }
inline QString EditEntryButton() { return QStringLiteral("entry.tplの編集"); }
inline QString SaveButton() { return QStringLiteral("設定"); }
inline QString ConfCloseButton() { return QStringLiteral("閉じる"); }
inline QString CreditLine() { return QStringLiteral("Yomibako Developers"); }
inline QString BrowseFilter() { return QStringLiteral("All (*)"); }
inline QString VersionFont() { return QStringLiteral("ＭＳ Ｐゴシック"); }

inline QString InvalidDate() { return QStringLiteral("正しい日付を入力してください。\r\n\r\n"); }
// Names that a screen reader speaks for controls without a caption of their own.
inline QString YearBoxName() { return QStringLiteral("再生する日付 西暦 年"); }
inline QString MonthBoxName() { return QStringLiteral("再生する日付 月"); }

inline QString UnstorablePlayerPath()
{
    return QStringLiteral("プレーヤーのパスに保存できない文字が含まれています。");
}
inline QString SaveFailed() { return QStringLiteral("設定ファイルの保存に失敗しました。"); }
inline QString EditorFailed() { return QStringLiteral("テキストエディタを起動できませんでした。"); }
inline QString BrowseFailed() { return QStringLiteral("ファイルを選択できませんでした。"); }
inline QString ListFailed() { return QStringLiteral("こころの一覧を作成できませんでした。"); }

} // namespace yomibako::ui::texts
