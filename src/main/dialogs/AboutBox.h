#pragma once
// The about box: the program's name, version and release date, and a read-only memo with the maker, the web
// and support addresses and the libraries the program is built on. Any key pressed and released in it, OK
// and the close box end it.
#include "common/SmallTypes.h"

#include <QDate>
#include <QSet>
#include <QSize>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QTextBrowser;
class QUrl;

// The program's version ("1.0.2") and the day it was released, as the build names them.
QString ProgramVersionText();
QDate ProgramReleaseDate();

// The day count (days since 1899-12-30) in the user's long date format; the short one when that gives
// nothing.
QString FormatLongDate(double date);
// "Version 1.0.2 released on ..." from the language texts.
QString AboutVersionLine();
// The support address from the language file, else the built-in one, as a mailto address.
QString SupportMailAddress();

// The box's client size for a user-interface font of that pixel height: 714 x 543 grown with large fonts,
// never lower than 350.
QSize AboutBoxSize(int uiFontPixelHeight);

class TAboutBox1 : public TFrmBase {
    Q_OBJECT
public:
    explicit TAboutBox1(QWidget* owner = nullptr);

    QLabel* ProductLabel() const { return FProduct; }
    QLabel* VersionLabel() const { return FVersion; }
    QTextBrowser* Memo() const { return FMemo; }
    QPushButton* OkButton() const { return FOk; }

    // Opens a link of the memo: web pages through the main window's routine, mail addresses with the
    // desktop's mail program; nothing else.
    static bool OpenLink(const QUrl& url);

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString MemoHtml() const;
    bool KeyPressed(const QKeyEvent* e);
    bool KeyReleased(const QKeyEvent* e);

    QLabel* FProduct = nullptr;
    QLabel* FVersion = nullptr;
    QTextBrowser* FMemo = nullptr;
    QPushButton* FOk = nullptr;
    // Keys pressed while the box is up: the release of the key that opened it must not close it.
    QSet<int> FPressed;
    bool FShown = false;
};
