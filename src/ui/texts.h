/*
 * Gives each text the windows show as a function returning a QString, built from a literal at each
 * call. The texts that take arguments build one sentence by joining strings: the file name or path
 * comes first and the wording follows, so the caller passes each name in the form the user knows.
 * The Cause texts are one-line reasons shown under a failure message. The Why texts are short
 * reasons that go inside CauseCutShort's brackets, and OtherUser supplies the shared wording about
 * another user to the lock texts. Line breaks inside a text are written as CR LF.
 */
#pragma once

#include <QString>

// Every text that the windows show, each in one place.
namespace yomibako::ui::texts {

inline QString AppTitle() { return QStringLiteral("Yomibako"); }

// Main window
inline QString MenuFile() { return QStringLiteral("ﾌｧｲﾙ(&F)"); }
// The character after "&" in a menu or button text is its keyboard mnemonic, and the "&" itself is
// not drawn.
inline QString MenuGet() { return QStringLiteral("Get!!'(&G)"); }
inline QString MenuConfig() { return QStringLiteral("設定(&S)"); }
inline QString MenuClose() { return QStringLiteral("終了(&X)"); }
inline QString GetButton() { return QStringLiteral("Get!!"); }
inline QString CloseButton() { return QStringLiteral("終了"); }

inline QString StartupFailed()
{
    // The program's tests compare this text character for character, with its CR LF, against what
    // their driver logs.
    return QStringLiteral("設定ファイルエラーが発生しました。\r\nYomibakoを終了します。");
}
inline QString GenerationFailed() { return QStringLiteral("asxファイルの生成に失敗しました。"); }
inline QString PlaybackFailed() { return QStringLiteral("asxファイルの再生に失敗しました。"); }
inline QString PlayPrompt(const QString& asxPath)
{
    // The path goes first, as given, and the question follows on a second line. A path "dir/x.asx"
    // gives "dir/x.asxが生成されました。\r\n再生しますか？".
    return asxPath + QStringLiteral("が生成されました。\r\n再生しますか？");
}
inline QString BuildingProgress() { return QStringLiteral("asxファイルを生成しています..."); }
inline QString SavingProgress() { return QStringLiteral("設定を保存しています..."); }
inline QString LoadingProgress() { return QStringLiteral("設定ファイルを読み込んでいます..."); }
inline QString CancelButton() { return QStringLiteral("キャンセル"); }
// What the list shows while no entry is chosen.
inline QString ListPrompt() { return QStringLiteral("こころの選択"); }
// The playlist was written, but the disk did not confirm it: the play prompt follows.
inline QString GenerationUnsynced()
{
    // This is one line with no trailing break, so text added after it begins on the same line.
    return QStringLiteral(
        "asxファイルは生成されましたが、ディスクへの書き込みを確認できませんでした。");
}
inline QString SettingsDialogFailed() { return QStringLiteral("設定画面を開けませんでした。"); }

// Settings dialog
inline QString ConfTitle() { return QStringLiteral("Yomibako 設定"); }
inline QString PlayerPathLabel() { return QStringLiteral("プレーヤーのパス"); }
inline QString BrowseButton() { return QStringLiteral("参照..."); }
inline QString DateLabel() { return QStringLiteral("再生する日付"); }
inline QString EraLabel() { return QStringLiteral("西暦"); }
inline QString YearLabel() { return QStringLiteral("年"); }
inline QString MonthLabel() { return QStringLiteral("月"); }
// The example inside the label is part of the text, not a placeholder that gets filled in.
inline QString FromLabel() { return QStringLiteral("から (例：2005年01)"); }
inline QString EditAsxButton() { return QStringLiteral("asx.tplの編集"); }
inline QString EditEntryButton() { return QStringLiteral("entry.tplの編集"); }
inline QString SaveButton() { return QStringLiteral("設定"); }
inline QString ConfCloseButton() { return QStringLiteral("閉じる"); }
inline QString CreditLine() { return QStringLiteral("Yomibako Developers"); }
inline QString BrowseFilter() { return QStringLiteral("All (*)"); }
// This is a font family name, not a caption; it is shown only as the font of other text.
inline QString VersionFont() { return QStringLiteral("ＭＳ Ｐゴシック"); }

// It ends in two CR LF pairs, so any text added after it begins after an empty line.
inline QString InvalidDate() { return QStringLiteral("正しい日付を入力してください。\r\n\r\n"); }
// Names that a screen reader speaks for controls without a caption of their own.
inline QString YearBoxName() { return QStringLiteral("再生する日付 西暦 年"); }
// This is an accessible name, so it is never drawn; it repeats the captions that stand beside the
// box.
inline QString MonthBoxName() { return QStringLiteral("再生する日付 月"); }

inline QString UnstorablePlayerPath()
{
    return QStringLiteral("プレーヤーのパスに保存できない文字が含まれています。");
}
inline QString SaveFailed() { return QStringLiteral("設定ファイルの保存に失敗しました。"); }
// The settings were written, but the disk did not confirm it.
inline QString SaveUnsynced()
{
    return QStringLiteral("設定は保存されましたが、ディスクへの書き込みを確認できませんでした。");
}
inline QString EditorFailed() { return QStringLiteral("テキストエディタを起動できませんでした。"); }
// The cause under a failure message, one line: the file by the name the user knows, then what
// is wrong with it.
inline QString CauseMissing(const QString& name)
{
    // The suffix starts with a space, which separates it from the name. This holds for the other
    // Cause texts that put a name first.
    return name + QStringLiteral(" が見つかりません。");
}
inline QString CauseNotRegular(const QString& name)
{
    return name + QStringLiteral(" はふつうのファイルではありません。");
}
inline QString CauseReadOnly(const QString& name)
{
    return name + QStringLiteral(" は読み取り専用です。");
}
inline QString CauseNoWritePermission(const QString& name)
{
    return name + QStringLiteral(" に書き込む権限がありません。");
}
inline QString CauseNoReadPermission(const QString& name)
{
    return name + QStringLiteral(" を読む権限がありません。");
}
inline QString CauseReadOnlyDrive()
{
    return QStringLiteral("このフォルダーには書き込めません（読み取り専用のドライブです）。");
}
inline QString CauseNoSpace() { return QStringLiteral("ディスクの空きが足りません。"); }
inline QString CauseIoError() { return QStringLiteral("ディスクの読み書きでエラーが起きました。"); }
inline QString CauseTooLarge(const QString& name)
{
    return name + QStringLiteral(" が大きすぎます。");
}
inline QString CauseUnencodable(const QString& entry, const QString& document)
{
    // The entry name and the document name take different places: "a" and "b" give "a の文字を b
    // の文字コードで書けません。".
    return entry + QStringLiteral(" の文字を ") + document +
           QStringLiteral(" の文字コードで書けません。");
}
inline QString CauseUnstorable(const QString& name)
{
    return name + QStringLiteral(" の文字コードで書けない文字が含まれています。");
}
// Another user, by name where it is known.
inline QString OtherUser(const QString& owner)
{
    // An empty owner gives the general wording. Any other owner is put in full-width brackets
    // after it, so "user2" gives "ほかのユーザー（user2）".
    return owner.isEmpty() ? QStringLiteral("ほかのユーザー")
                           : QStringLiteral("ほかのユーザー（") + owner + u'）';
}
inline QString CauseSettingsLockHeld(const QString& name, const QString& owner)
{
    // With no owner known, the text speaks of another instance of the program in general.
    // Otherwise OtherUser names the owner once, in brackets.
    return (owner.isEmpty() ? QStringLiteral("ほかの Yomibako")
                            : OtherUser(owner) + QStringLiteral("の Yomibako")) +
           QStringLiteral(" が ") + name + QStringLiteral(" を保存しています。");
}
inline QString CauseSettingsLockLeft(const QString& lock, const QString& name, const QString& owner)
{
    // An empty owner blames the previous save and names no user.
    return (owner.isEmpty() ? QStringLiteral("前回の保存")
                            : OtherUser(owner) + QStringLiteral("の保存")) +
           QStringLiteral("が残した ") + lock + QStringLiteral(" を取り除けないため、") + name +
           QStringLiteral(" を保存できません。");
}
inline QString CauseSettingsLockIsLink(const QString& lock, const QString& name,
                                       const QString& owner)
{
    // When the owner is empty, the text leaves out who placed the link.
    return lock +
           (owner.isEmpty() ? QStringLiteral(" がリンクなので、")
                            : QStringLiteral(" は") + OtherUser(owner) +
                                  QStringLiteral("が置いたリンクなので、")) +
           name + QStringLiteral(" を保存できません。");
}
inline QString CauseSettingsLockNotAFile(const QString& lock, const QString& name)
{
    return lock + QStringLiteral(" はふつうのファイルではないので、") + name +
           QStringLiteral(" を保存できません。");
}
inline QString CauseSettingsLockUnreadable(const QString& lock, const QString& name,
                                           const QString& owner)
{
    // OtherUser is called even when the owner is empty, so an unknown owner still yields the
    // general wording about another user.
    return lock + QStringLiteral(" は") + OtherUser(owner) +
           QStringLiteral("のもので読めないため、") + name + QStringLiteral(" を保存できません。");
}
inline QString CauseFileInUse(const QString& name)
{
    return QStringLiteral("ほかのプログラムが ") + name + QStringLiteral(" を使っています。");
}
inline QString CauseNoLocks(const QString& name)
{
    return QStringLiteral("このドライブではファイルをロックできないため、") + name +
           QStringLiteral(" を書き換えられません。");
}
inline QString CauseEncodingWouldChange(const QString& name)
{
    // The name sits between the opening words and the reason. The reason names UTF-8 as the
    // encoding the file would be judged to have.
    return QStringLiteral("保存すると ") + name +
           QStringLiteral(
               " が UTF-8 と判定され、ほかの行の文字が変わってしまうため、保存できません。");
}
inline QString CauseForeignLink(const QString& name)
{
    return name + QStringLiteral(" はほかのユーザーが置いたリンクなので使いません。");
}
inline QString CauseForeignFile(const QString& name)
{
    return name + QStringLiteral(" はほかのユーザーのファイルなので書き換えません。");
}
// A save of the file was cut short, and its old content cannot be put back: why, in brackets.
inline QString CauseCutShort(const QString& name, const QString& why)
{
    // The reason goes between full-width brackets. The Why texts below have no closing period, so
    // one of them fits inside the brackets.
    return name + QStringLiteral(" の前回の保存が途中で止まっていて、元に戻せません（") + why +
           QStringLiteral("）。");
}
// These Why texts are phrases without a final period, unlike the Cause texts, which are full
// sentences.
inline QString WhyReadOnly() { return QStringLiteral("読み取り専用です"); }
inline QString WhyNoPermission() { return QStringLiteral("書き込む権限がありません"); }
inline QString WhyNoLocks() { return QStringLiteral("ロックできません"); }
inline QString WhyOtherUsers() { return QStringLiteral("ほかのユーザーのファイルです"); }
inline QString WhyNoSpace() { return QStringLiteral("ディスクの空きが足りません"); }
inline QString WhyIoError() { return QStringLiteral("ディスクの読み書きでエラーが起きました"); }
// This names the settings key EDATE itself, as it is written in CONF.INI.
inline QString CauseStartMonthMissing() { return QStringLiteral("EDATE がありません。"); }
inline QString CauseStartMonthNotADate(const QString& settingsName, const QString& value)
{
    // The value is quoted between 「」 exactly as it was read, so an empty value shows as 「」.
    return settingsName + QStringLiteral(" の EDATE「") + value +
           QStringLiteral("」は日付として読めません。");
}
inline QString CauseProgramMissing(const QString& path)
{
    // Unlike CauseMissing, this takes a program's path rather than the name the user knows the
    // file by.
    return path + QStringLiteral(" が見つかりません。");
}
inline QString CauseProgramCannotRun(const QString& path)
{
    return path + QStringLiteral(" を実行できません。");
}
inline QString CausePlayerNotSet()
{
    return QStringLiteral("プレーヤーのパスが設定されていません。");
}
inline QString CauseEditorMissing() { return QStringLiteral("テキストエディタが見つかりません。"); }

inline QString BrowseFailed() { return QStringLiteral("ファイルを選択できませんでした。"); }
inline QString ListFailed() { return QStringLiteral("こころの一覧を作成できませんでした。"); }

} // namespace yomibako::ui::texts
