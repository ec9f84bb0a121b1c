#pragma once
// Pop-up notices: a small frameless window with a caption, a text and a status icon that closes by itself
// after a delay unless the mouse rests on it. Up to six live in a slot table; taking a slot closes the rest.
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QTimer;
class QToolButton;

constexpr int InfoMessageSlotCount = 6;
constexpr int InfoMessageMinWidth = 300;

// The notice's state: 0 created, 1 shown, -1 asked to close, -2 closed.
enum : int { imsCreated = 0, imsShown = 1, imsClosing = -1, imsClosed = -2 };

class TfrmInfoMessage : public QWidget {
    Q_OBJECT
public:
    explicit TfrmInfoMessage(QWidget* owner = nullptr);
    ~TfrmInfoMessage() override;

    int CloseDelay = 0;
    int FadeDuration = 100;
    int TargetAlpha = 255;
    bool Fading = false;
    QString CaptionText, BodyText;
    int State = imsCreated;
    // Where the mouse is; tests replace it.
    std::function<QPoint()> CursorPos;

    QWidget* BottomPanel() const { return FBottomPanel; }
    QLabel* StatusIcon() const { return FStatusIcon; }
    QLabel* CaptionLabel() const { return FCaption; }
    QLabel* TextLabel() const { return FText; }
    QToolButton* CloseIcon() const { return FCloseIcon; }
    QTimer* CloseTimer() const { return FCloseTimer; }
    // The close check: stays while the mouse rests inside (checked again in 100 ms), else closes.
    void CloseCheck(bool fromButton);
    // Lays the texts out and sizes the notice for the screen of the given size.
    void LayOut(const QString& caption, const QString& text, const QSize& screen);

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* FCaptionPanel = nullptr;
    QWidget* FBottomPanel = nullptr;
    QWidget* FTextPanel = nullptr;
    QLabel* FCaption = nullptr;
    QLabel* FText = nullptr;
    QLabel* FStatusIcon = nullptr;
    QToolButton* FCloseIcon = nullptr;
    QTimer* FCloseTimer = nullptr;
};

// The top-left corner for a notice of the given size. Placement 0 centres it on the screen, 1 on (x, y); 2 to
// 5 put its top-left, bottom-left, top-right or bottom-right corner on (x, y); others keep `current`.
QPoint InfoMessagePosition(int placement, const QSize& size, int x, int y, const QSize& screen,
                           const QPoint& current);

// The notice's size for its text. textHeight(width) is the word-wrapped text's height in that width.
struct TInfoMessageFit {
    int Width = InfoMessageMinWidth; // the starting width (at least the minimum and the caption's needs)
    int Height = 102;
    int FixedWidth = 0;  // width that is not the text's: borders, icon, spacer, margins
    int FixedHeight = 0; // height that is not the text's: borders, caption, margins, bottom panel
    int OneLineWidth = 0;
    int BottomHeight = 2;
    bool BottomVisible = true;
    QSize Screen;
};
QSize FitInfoMessage(const TInfoMessageFit& in, const std::function<int(int width)>& textHeight);

// The slot table.
TfrmInfoMessage* InfoMessageSlot(int slot);
void SetInfoMessageSlot(int slot, TfrmInfoMessage* notice);
// Brings every slot up to date (closing shown notices the mouse is not on, freeing closed ones) and
// returns the first free slot, or -1.
int FindFreeInfoMessageSlot();
void UpdateInfoMessageSlot(int slot);
void FreeInfoMessages();
void SetInfoMessageCloseDelay(TfrmInfoMessage* notice, int ms);
void SetInfoMessageAlpha(TfrmInfoMessage* notice, int value);
void SetInfoMessageIcon(TfrmInfoMessage* notice, const QPixmap& icon);
void ShowInfoMessage(TfrmInfoMessage* notice, const QString& caption, const QString& text, int placement,
                     int x, int y);
