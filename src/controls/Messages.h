#pragma once
// The program's own modal message box, the user-idle counter that gates the main window's periodic work, and
// the error-log entry points.
#include "common/SmallTypes.h"

#include <QDialog>
#include <QPalette>
#include <QString>
#include <functional>
#include <vector>

class QLabel;
class QCheckBox;
class QTimer;
class QWidget;
class TColorBevel;

// Message types: 0 question, 1 warning, 2 information, 3 error, 255 none.
enum : quint8 { mtQuestion = 0, mtWarning = 1, mtInformation = 2, mtError = 3, mtNone = 255 };
// Modal results the callers compare with.
enum : int { mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7, mrThird = 10 };

struct TMsgButton {
    QString CaptionKey;
    QString HintKey;
    int Glyph = -1;
    int ModalResult = 0;
};
using TMsgButtons = std::vector<TMsgButton>;

struct TMsgCheckBox {
    QString CaptionKey;
    QString HintKey;
    bool Shown = false;
    bool Ticked = false;
};

struct TMsgLabel {
    QString CaptionKey;
    QString HintKey;
    bool Shown = false;
    int Seconds = 0;
};

struct TMessageData {
    QString Text;
    quint8 Kind = 0; // 0 warning, 1 error
};

TMsgButtons GetMessageButtonSet(int buttonSet);
TMsgCheckBox GetMessageCheckBox(int checkKind);
TMsgLabel GetMessageCountdown(int checkKind);
// The dark palette of the program's own boxes; Base is the colour of their text fields.
QPalette DarkBoxPalette(QPalette palette, const QColor& base);
// The caption key: the given caption, else the default key of the message type (untranslated).
QString GetMessageCaptionKey(const QString& caption, int msgType);
QString GetMessageCaption(const QString& caption, int msgType);

// Sizes of the box as the fitting works them out; pure so it can be checked without a screen.
struct TMessageFitInput {
    int LeftColumn = 0;     // width of the icon column
    int RightColumn = 0;    // width of the button column (0 when there are no buttons)
    int CentreColumn = 350; // starting width of the text column
    int ButtonsBottom = 0;  // content bottom of the button column (B)
    int TopSpacer = 11;
    int BottomStrip = 0;   // height of the check-box strip (0 when hidden)
    int StartHeight = 120; // client height before fitting
    int MonitorWidth = 1920;
    int OneLineTextWidth = 0;
    std::function<int(int)> TextHeightForWidth; // wrapped text height in a column of that width
};
struct TMessageFitResult {
    int ClientWidth = 0;
    int ClientHeight = 0;
    int CentreColumn = 0;
};
TMessageFitResult FitMessageBox(const TMessageFitInput& in);

// Where a box dragged to `proposed` is put so that it stays within `inside`: shifted right, down, left, then
// up.
QRect KeepMessageInside(const QRect& proposed, const QRect& inside);

class TGJMessage : public TFrmBase {
    Q_OBJECT
public:
    TGJMessage(QWidget* owner, const QString& text, const QString& caption, quint8 msgType, quint8 buttonSet,
               quint8 defaultButton, int checkKind);

    bool CheckBoxTicked() const;
    QLabel* TextLabel() const { return FText; }
    QCheckBox* CheckBox() const { return FCheck; }
    QLabel* RemainingLabel() const { return FRemaining; }
    int CountdownResult() const { return FCountdownResult; }
    int Counter() const { return FCounter; }

    // Countdown step interval, shortened by tests.
    static int CountdownIntervalMs;

    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void done(int r) override;

private:
    void BuildMessageButtons(const TMsgButtons& buttons, quint8 defaultButton);
    void CountdownStep(bool count);
    void FitToText();

    QWidget* FLeft = nullptr;
    QWidget* FRight = nullptr;
    QWidget* FCentre = nullptr;
    QWidget* FBottom = nullptr;
    QLabel* FIcon = nullptr;
    QLabel* FText = nullptr;
    QCheckBox* FCheck = nullptr;
    QLabel* FRemaining = nullptr;
    TColorBevel* FBevel = nullptr;
    QTimer* FTimer = nullptr;
    QWidget* FFocusButton = nullptr;
    QString FRemainingTemplate;
    int FCounter = 0;
    int FCountdownResult = mrCancel;
    int FButtonsBottom = 11;
    int FButtonWidth = 0;
    bool FFitted = false;
};

// Shows the box modally and returns the pressed button's result (Esc and the close box give 2). DefaultButton
// counts from 1 (0 = none). CheckKind: 0 none, 1..4 a check box, negative a countdown of that many seconds.
// checkState, when given, receives 1 when the check box was enabled and ticked, else 0.
int MessageDialog(const QString& text, const QString& caption, quint8 msgType, quint8 buttonSet,
                  quint8 defaultButton, int checkKind = 0, qint32* checkState = nullptr);
void ShowErrorMessage(const QString& text, const QString& caption = QString());
void ShowDeferredMessages();
extern std::vector<TMessageData> DeferredMessages;

// Tests put a hook here to answer boxes without showing them; it gets the built box and returns the result.
extern std::function<int(TGJMessage&)> MessageDialogHook;

// The user-idle gate.
extern int UserIdleTicks;
extern int UserIdleLimit;
void ResetUserIdle();
void CountUserIdleTick();
bool IsUserActive(int index = -1);
// An application-wide filter that resets the counter on key-down, mouse-move, left/right button-down and on a
// wheel turn while no button is held.
void InstallUserIdleFilter();
void RemoveUserIdleFilter();

void LogError(const QString& text);
void LogErrorEx(const QString& text, int code);
void StoreStartTime();
double StartTime();
void BeforeModalDialog(QWidget* form);
void AfterModalDialog(QWidget* form);
