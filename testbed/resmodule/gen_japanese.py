#!/usr/bin/env python3
"""Writes the Japanese scripts of the LQ-TEST language resource module.

    gen_japanese.py SOURCE_DIR OUT_DIR

Every script of the module that holds texts (the string table and the dialog
templates) is copied to OUT_DIR with each LQ_TEXT("...") replaced by its
Japanese text from the table below, written in UTF-8 with
"#pragma code_page(65001)": the resource compiler stores the texts as
Unicode, as it would from a script in code page 932, but a script in code
page 932 cannot be read by it (the second byte of many characters is a
backslash, which it takes for an escape). A text without a translation
fails the build: the module has no English left in it. The templates are in
the Japanese UI face ("MS UI Gothic", 9 points), as a Japanese module has
them: "MS Sans Serif" has no Japanese characters. OUT_DIR/lqtest_ja.rc is
the module's script.
"""

import os
import re
import sys

SCRIPTS = ["lqtest_strings.rc", "lqtest_dialogs.rc", "status_dialog.rc", "version_dialog.rc",
           "guide_dialog.rc", "setup_wait_dialog.rc", "preferences_dialog.rc"]

JA = {
    # String table.
    "KIRVA LQ-TEST Status Monitor": "KIRVA LQ-TEST ステータスモニター",
    "Errors and warnings": "エラーと警告",
    "Communication errors": "通信エラー",
    "Notification": "通知",
    "State": "状態",
    "On": "オン",
    "Off": "オフ",
    "&Version information...": "バージョン情報(&V)...",
    "The status window cannot be opened because the list of open windows is not available. Close other status windows and try again.":
        "開いているウィンドウの一覧を利用できないため、ステータスウィンドウを開けません。ほかのステータスウィンドウを閉じてから、もう一度実行してください。",
    "The printer driver for this printer cannot be found. Please reinstall the printer driver.":
        "このプリンターのプリンタードライバーが見つかりません。プリンタードライバーを再インストールしてください。",
    "A file of the communication software has been replaced. Restart the computer to complete the installation.":
        "通信ソフトウェアのファイルが置き換えられました。インストールを完了するには、コンピューターを再起動してください。",
    "The communication software is being used by another program. Close that program and try again.":
        "通信ソフトウェアはほかのプログラムが使用中です。そのプログラムを終了してから、もう一度実行してください。",
    "Unable to establish bi-directional communication.\\nPlease reinstall your printer driver.":
        "双方向通信を確立できません。\\nプリンタードライバーを再インストールしてください。",
    "LQ-TEST Preferences": "LQ-TEST 環境設定",
    "The monitoring setting could not be changed. Please try again later.":
        "監視の設定を変更できませんでした。しばらくしてから、もう一度実行してください。",
    "Monitoring cannot be turned on while the IPX/SPX protocol is installed without the communication service.":
        "通信サービスなしで IPX/SPX プロトコルがインストールされているため、監視をオンにできません。",
    "The SIDM agent cannot be turned on while the IPX/SPX protocol is installed without the communication service.":
        "通信サービスなしで IPX/SPX プロトコルがインストールされているため、SIDM エージェントをオンにできません。",
    "Changing the monitoring setting. Please wait...": "監視の設定を変更しています。しばらくお待ちください...",
    "&What's This?": "ヘルプ(&W)",
    "Open the printer cover and remove any jammed paper.": "プリンターカバーを開けて、詰まった用紙を取り除いてください。",
    "Close the cover and press the Online button.": "カバーを閉じて、オンラインボタンを押してください。",
    "Load new paper if the paper ran out.": "用紙がなくなった場合は、新しい用紙をセットしてください。",
    "Checking status": "状態を確認中",
    "Communication error": "通信エラー",
    "Unknown status": "不明な状態",
    "Status not available": "状態を表示できません",
    "Self test": "セルフテスト",
    "Printing": "印刷中",
    "Ready": "印刷できます",
    "Offline": "オフライン",
    "Printer error": "プリンターエラー",
    "Interface in use": "インターフェイス使用中",
    "Cover open": "カバーオープン",
    "Ribbon error": "リボンエラー",
    "Paper jam": "紙詰まり",
    "Ribbon end": "リボンエンド",
    "Paper out": "用紙切れ",
    "Paper path setting": "給紙経路の設定",
    "Busy": "ビジー",
    "Paper eject error": "排紙エラー",
    "Tractor error": "トラクターエラー",
    "Print head hot": "印字ヘッド高温",
    "The printer is running a self test.": "プリンターはセルフテストを実行しています。",
    "The printer is printing.": "プリンターは印刷中です。",
    "The printer is ready to print.": "プリンターは印刷できる状態です。",
    "The printer is offline. Press the Online button to continue.":
        "プリンターはオフラインです。続けるには、オンラインボタンを押してください。",
    "The printer reported an error. Turn the printer off, wait a few seconds and turn it on again.":
        "プリンターがエラーを報告しました。プリンターの電源を切り、数秒待ってから、もう一度電源を入れてください。",
    "The printer is receiving data through another interface. Wait until that job has finished.":
        "プリンターはほかのインターフェイスからデータを受信しています。その印刷が終わるまでお待ちください。",
    "The printer cover is open. Close the cover.": "プリンターカバーが開いています。カバーを閉じてください。",
    "Check that the ribbon cartridge is installed correctly.": "リボンカートリッジが正しく取り付けられているか確認してください。",
    "Paper is jammed. Remove the jammed paper, then press the Load/Eject button.":
        "用紙が詰まりました。詰まった用紙を取り除いてから、給紙/排紙ボタンを押してください。",
    "The ribbon is used up. Replace the ribbon cartridge.": "リボンがなくなりました。リボンカートリッジを交換してください。",
    "The printer is out of paper. Load paper, then press the Online button.":
        "用紙がありません。用紙をセットしてから、オンラインボタンを押してください。",
    "The paper release lever is set for another paper path. Set the lever for the paper you use.":
        "用紙解除レバーがほかの給紙経路に設定されています。使用する用紙に合わせてレバーを設定してください。",
    "The printer is busy. The status will be shown in a moment.": "プリンターはビジーです。まもなく状態が表示されます。",
    "Checking the printer status. Please wait...": "プリンターの状態を確認しています。しばらくお待ちください...",
    "Cannot communicate with the printer. Check that the printer is turned on and that the cable is connected.":
        "プリンターと通信できません。プリンターの電源が入っているか、ケーブルが接続されているか確認してください。",
    "The printer reported a status that this program does not know.": "プリンターが、このプログラムの知らない状態を報告しました。",
    "The status of this printer cannot be shown through this connection.": "この接続では、このプリンターの状態を表示できません。",
    "Paper could not be ejected. Remove the paper and press the Load/Eject button.":
        "用紙を排出できませんでした。用紙を取り除いて、給紙/排紙ボタンを押してください。",
    "The paper in the tractor unit is not fed correctly. Check the paper and the tractor.":
        "トラクターユニットの用紙が正しく送られていません。用紙とトラクターを確認してください。",
    "The print head is too hot. Printing continues when it has cooled down.":
        "印字ヘッドが高温になっています。冷えると印刷を再開します。",
    # Status window.
    "Printer Status": "プリンターの状態",
    "To see what to do, click the button.": "対処方法は、ボタンをクリックしてください。",
    "&What to do...": "対処方法(&W)...",
    "OK": "OK",
    "Below the panel: the status window does not show this.": "パネルの下: ステータスウィンドウには表示されません。",
    # Guide.
    "Guide": "ガイド",
    "Close": "閉じる",
    "< &Back": "< 戻る(&B)",
    "&Next >": "次へ(&N) >",
    # Version information.
    "Version Information": "バージョン情報",
    "LQ-TEST printer data:": "LQ-TEST プリンターデータ:",
    "Not installed": "未インストール",
    "Status runner:": "ステータスランナー:",
    "Status monitor library:": "ステータスモニターライブラリ:",
    "Communication library:": "通信ライブラリ:",
    "Status component:": "ステータスコンポーネント:",
    "The communication software is not installed as expected.": "通信ソフトウェアが正しくインストールされていません。",
    "Install it again to use every function of the monitor.": "モニターのすべての機能を使うには、もう一度インストールしてください。",
    # Setup wait dialog.
    "Please wait": "お待ちください",
    "Please wait...": "しばらくお待ちください...",
    # Preferences.
    "Preferences": "環境設定",
    "Status notification": "状態の通知",
    "&Notify me when the printer reports:": "次の状態を通知する(&N):",
    "Play a &sound when the status changes": "状態が変わったら音で知らせる(&S)",
    "Sound the printer's &buzzer": "プリンターのブザーを鳴らす(&B)",
    "&Repeat the buzzer until the status changes": "状態が変わるまでブザーを繰り返す(&R)",
    "&Defaults": "標準に戻す(&D)",
    "Tray icon": "タスクトレイアイコン",
    "Show the printer's status &icon in the taskbar": "プリンターの状態アイコンをタスクバーに表示する(&I)",
    "Monitoring service": "監視サービス",
    "&Allow the communication service to watch this printer": "通信サービスによるこのプリンターの監視を許可する(&A)",
    "Run the SIDM a&gent": "SIDM エージェントを実行する(&G)",
    "Cancel": "キャンセル",
    "&Help": "ヘルプ(&H)",
}

# Placeholder texts of numbers no record uses.
PATTERNS = [
    (re.compile(r"^Printer status message (\d+)\.$"), "プリンターの状態メッセージ {0}。"),
    (re.compile(r"^Printer status (\d+)$"), "プリンターの状態 {0}"),
]

LQ_TEXT = re.compile(r'LQ_TEXT\("((?:[^"\\]|\\.)*)"\)')


def translate(text, missing):
    if text in JA:
        return JA[text]
    for pattern, form in PATTERNS:
        m = pattern.match(text)
        if m:
            return form.format(*m.groups())
    missing.append(text)
    return text


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source, out = argv[1], argv[2]
    os.makedirs(out, exist_ok=True)
    missing = []
    for name in SCRIPTS:
        with open(os.path.join(source, name), encoding="ascii") as f:
            text = f.read()
        text = LQ_TEXT.sub(lambda m: 'LQ_TEXT("%s")' % translate(m.group(1), missing), text)
        text = text.replace('FONT 8, "MS Sans Serif"', 'FONT 9, "MS UI Gothic"')
        data = ("#pragma code_page(65001)\n" + text).encode("utf-8")
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    if missing:
        for text in missing:
            print("gen_japanese.py: no Japanese text for: %s" % text, file=sys.stderr)
        return 1
    script = """/* The Japanese LQ-TEST language resource module (generated). */
#pragma code_page(65001)
#include <windows.h>

LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT
#define LQ_TEXT(s) s

#include "lqtest_assets.rc"
#include "lqtest_strings.rc"
#include "lqtest_timer.rc"
#include "lqtest_dialogs.rc"
"""
    with open(os.path.join(out, "lqtest_ja.rc"), "w", encoding="ascii") as f:
        f.write(script)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
