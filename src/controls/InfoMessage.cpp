/*
 * Runs small pop-up notices from creation to removal. A notice is placed in the slot table, then
 * laid out, positioned and shown, and its timer starts. Each timer tick asks whether the notice
 * may close; if so it is hidden, and the hide event fades it out while events keep running.
 * Closing does not free the object: a later search for a free slot deletes it. The state field and
 * the fading flag keep these steps from running into each other.
 */
#include "controls/InfoMessage.h"

#include "common/LanguageTexts.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace {
// The table deletes the notices it holds, and a notice deleted elsewhere clears its own entry in
// the destructor, so an entry does not outlive its notice.
std::array<TfrmInfoMessage*, InfoMessageSlotCount> Slots{};

constexpr int BorderMargin = 3;
constexpr int StatusIconWidth = 70;
constexpr int SpacerWidth = 11;
constexpr int TextMargin = 11; // top, right and bottom of the text panel
constexpr int BottomPanelHeight = 2;
} // namespace

TfrmInfoMessage::TfrmInfoMessage(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("frmInfoMessage");
    // A notice must not take the keyboard focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(pal);
    // Kept as a replaceable function so that the mouse test in CloseCheck can run with a made-up
    // position.
    CursorPos = [] { return QCursor::pos(); };

    auto* border = new QVBoxLayout(this);
    border->setContentsMargins(BorderMargin, BorderMargin, BorderMargin, BorderMargin);
    border->setSpacing(0);

    FCaptionPanel = new QWidget(this);
    FCaptionPanel->setObjectName("CaptionPanel");
    FCaptionPanel->setAutoFillBackground(true);
    QPalette title = FCaptionPanel->palette();
    title.setColor(QPalette::Window, QColor(96, 96, 96));
    title.setColor(QPalette::WindowText, QColor(0xEF, 0xEF, 0xEF));
    FCaptionPanel->setPalette(title);
    FCaption = new QLabel(FCaptionPanel);
    FCaption->setObjectName("lblCaption");
    // Plain text shows markup characters in a caption as they are instead of interpreting them;
    // the body text is set the same way.
    FCaption->setTextFormat(Qt::PlainText);
    FCloseIcon = new QToolButton(FCaptionPanel);
    FCloseIcon->setObjectName("CloseIcon");
    FCloseIcon->setText(QStringLiteral("×"));
    FCloseIcon->setAutoRaise(true);
    FCloseIcon->setToolTip(GetLanguageTextCap("ALS_CLOSE_PANEL"));
    // The mouse is over the notice when its close icon is clicked, so the check must be told to
    // skip the mouse test.
    connect(FCloseIcon, &QToolButton::clicked, this, [this] { CloseCheck(true); });
    border->addWidget(FCaptionPanel);

    auto* message = new QWidget(this);
    message->setObjectName("MessagePanel");
    auto* row = new QHBoxLayout(message);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    FStatusIcon = new QLabel(message);
    FStatusIcon->setObjectName("StatusIcon");
    FStatusIcon->setFixedWidth(StatusIconWidth);
    FStatusIcon->setAlignment(Qt::AlignCenter);
    row->addWidget(FStatusIcon);
    FTextPanel = new QWidget(message);
    FTextPanel->setObjectName("TextPanel");
    auto* textLayout = new QVBoxLayout(FTextPanel);
    textLayout->setContentsMargins(0, TextMargin, TextMargin, TextMargin);
    FText = new QLabel(FTextPanel);
    FText->setObjectName("lblText");
    FText->setTextFormat(Qt::PlainText);
    FText->setWordWrap(true);
    FText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont textFont(QStringLiteral("Tahoma"));
    textFont.setPixelSize(12);
    FText->setFont(textFont);
    QPalette textPal = FText->palette();
    textPal.setColor(QPalette::WindowText, QColor(0xEF, 0xEF, 0xEF));
    FText->setPalette(textPal);
    textLayout->addWidget(FText, 1);
    row->addWidget(FTextPanel, 1);
    row->addSpacing(SpacerWidth);
    border->addWidget(message, 1);

    FBottomPanel = new QWidget(this);
    FBottomPanel->setObjectName("BottomPanel");
    FBottomPanel->setFixedHeight(BottomPanelHeight);
    border->addWidget(FBottomPanel);

    FCloseTimer = new QTimer(this);
    // The timer is repeating, so while the mouse rests on the notice the check runs again and
    // again without being rearmed by hand.
    connect(FCloseTimer, &QTimer::timeout, this, [this] { CloseCheck(false); });
    // A click on a child goes to the child first, so the filter is installed on the parts as well
    // as on the window.
    for (QWidget* w : {static_cast<QWidget*>(this), FCaptionPanel, message, FTextPanel,
                       static_cast<QWidget*>(FStatusIcon), static_cast<QWidget*>(FText)})
        w->installEventFilter(this);
}

TfrmInfoMessage::~TfrmInfoMessage() {
    FCloseTimer->stop();
    // The bottom panel's controls belong to whoever added them; they go first.
    qDeleteAll(FBottomPanel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    // Needed when the notice is deleted by its owner window rather than through the table;
    // otherwise the next search would use a dead pointer.
    for (TfrmInfoMessage*& slot : Slots)
        if (slot == this) slot = nullptr;
}

bool TfrmInfoMessage::eventFilter(QObject* watched, QEvent* event) {
    // A click does not close the notice under the mouse at once. It replaces the rest of the long
    // delay by the 100 ms check, so the notice goes soon after the mouse leaves. The event itself
    // is passed on.
    if (event->type() == QEvent::MouseButtonRelease) CloseCheck(false);
    return QWidget::eventFilter(watched, event);
}

void TfrmInfoMessage::CloseCheck(bool fromButton) {
    // The fade lets events run, so this can be called again while the notice is already on its way
    // out.
    if (State == imsClosed || Fading) return;
    // The mouse holds back only a notice in the shown state; one in another state, or one not
    // visible, closes straight away. The strict containment test leaves out the outermost pixels
    // of the frame.
    if (State == imsShown && !fromButton && isVisible() && frameGeometry().contains(CursorPos(), true)) {
        FCloseTimer->setInterval(100);
        FCloseTimer->start();
        return;
    }
    FCloseTimer->stop();
    // Set before hide(), because hide() runs the whole fade inside hideEvent and code called from
    // there must already see the notice as closed.
    State = imsClosed;
    hide();
}

void TfrmInfoMessage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // ShowInfoMessage sets an opacity of 1/255 before showing, which passes this test and is
    // raised to the target here. A window left at 0 by an earlier fade stays transparent.
    if (windowOpacity() > 0) setWindowOpacity(TargetAlpha / 255.0);
}

void TfrmInfoMessage::hideEvent(QHideEvent* event) {
    FCloseTimer->stop();
    // Set here too, so that a hide that did not come through CloseCheck also counts as closed.
    State = imsClosed;
    if (FadeDuration > 0 && TargetAlpha > 0 && windowOpacity() > 0) {
        // While this is set, UpdateInfoMessageSlot does not delete the notice. Without it the
        // object could be freed while this function is still running.
        Fading = true;
        QElapsedTimer clock;
        clock.start();
        int alpha = TargetAlpha;
        while (alpha > 0 && Fading) {
            // The opacity follows the clock, not the number of rounds. With a target of 255 and
            // 100 ms, 40 ms gives 255 - 102 = 153; from 100 ms on the minimum makes it exactly 0,
            // which ends the loop.
            alpha = TargetAlpha - std::min<qint64>(TargetAlpha, clock.elapsed() * TargetAlpha / FadeDuration);
            setWindowOpacity(alpha / 255.0);
            // Painting and timers go on during the fade, but clicks and keys wait, so the user
            // cannot start anything in the middle of it.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        }
        setWindowOpacity(0);
        Fading = false;
    }
    QWidget::hideEvent(event);
}

// Controls meant for the bottom panel must be in it, with their widths set, before this runs,
// since their widths count towards that of the notice.
void TfrmInfoMessage::LayOut(const QString& caption, const QString& text, const QSize& screen) {
    CaptionText = caption;
    BodyText = text;
    // The caption: bold italics, its panel 30 to 48 px high, the close icon square inside it.
    const QString line = QStringLiteral("  ") + caption;
    QFont captionFont = FText->font();
    captionFont.setBold(true);
    captionFont.setItalic(true);
    const QFontMetrics cm(captionFont);
    // A font 15 px high gives 21, raised to 30, and so a close icon of 24 px.
    const int captionHeight = std::clamp(cm.height() + 6, 30, 48);
    const int iconSize = captionHeight - 6;
    FCaption->setFont(captionFont);
    FCaption->setText(line);
    FCaption->setToolTip(line);
    FCaptionPanel->setFixedHeight(captionHeight);
    FCloseIcon->setFixedSize(iconSize, iconSize);
    FCaption->setGeometry(0, 0, captionHeight, captionHeight);
    // The row is built on the first call and reused afterwards, so a notice can be laid out again
    // without adding its widgets twice.
    auto* captionRow = FCaptionPanel->layout() ? FCaptionPanel->layout() : new QHBoxLayout(FCaptionPanel);
    captionRow->setContentsMargins(0, 3, 3, 3);
    if (captionRow->indexOf(FCaption) < 0) {
        captionRow->addWidget(FCaption);
        static_cast<QHBoxLayout*>(captionRow)->addStretch(1);
        captionRow->addWidget(FCloseIcon);
    }

    // Room for the bottom controls, 7 px apart: two of 80 and 100 px need 13 + 87 + 107 = 207,
    // which the minimum of 300 then overrides.
    int width = 13;
    const QList<QWidget*> extras =
        FBottomPanel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : extras)
        width += 7 + w->width();
    width = std::max({width, InfoMessageMinWidth, cm.horizontalAdvance(line) + 2 * iconSize});

    TInfoMessageFit fit;
    fit.Width = width;
    fit.Height = FBottomPanel->height() + 100;
    fit.FixedWidth = 2 * BorderMargin + StatusIconWidth + SpacerWidth + TextMargin;
    // With a 30 px caption and a 2 px bottom panel this is 6 + 30 + 22 + 2 = 60, which leaves 42
    // of the starting height of 102 for the text.
    fit.FixedHeight = 2 * BorderMargin + captionHeight + 2 * TextMargin + FBottomPanel->height();
    const QFontMetrics tm(FText->font());
    // The widest of its lines: a text of several paragraphs is no wider than its widest.
    for (const QString& l : text.split(QLatin1Char('\n')))
        fit.OneLineWidth = std::max(fit.OneLineWidth, tm.horizontalAdvance(l));
    fit.BottomHeight = FBottomPanel->height();
    // isHidden() is asked because isVisible() is false for every child as long as the notice
    // itself is not on screen.
    fit.BottomVisible = !FBottomPanel->isHidden();
    fit.Screen = screen;
    const QSize size = FitInfoMessage(fit, [&](int w) {
        // The rectangle only sets the wrapping width; its height is far larger than needed so that
        // it does not limit the result. The width is kept at 1 or more.
        return tm.boundingRect(QRect(0, 0, std::max(1, w), 100000), Qt::TextWordWrap, text).height();
    });
    FText->setText(text);
    setFixedSize(size);
}

QPoint InfoMessagePosition(int placement, const QSize& size, int x, int y, const QSize& screen,
                           const QPoint& current) {
    const int w = size.width(), h = size.height();
    switch (placement) {
    case 0:
        return {int(std::floor(screen.width() / 2.0 - w / 2.0)),
                int(std::floor(screen.height() / 2.0 - h / 2.0))};
    case 1:
        return {int(std::floor(x - w / 2.0)), int(std::floor(y - h / 2.0))};
    case 2:
        return {x, y};
    case 3:
        // The + 1 puts the last pixel row on y itself: y 500 and height 102 give a top of 399, and
        // 399 + 101 = 500. The other corner cases work the same way.
        return {x, y - h + 1};
    case 4:
        return {x - w + 1, y};
    case 5:
        return {x - w + 1, y - h + 1};
    default:
        return current;
    }
}

// Widens first, then either grows in height or narrows again. Example: width 300, 98 of it fixed,
// and a line of 500 px need 300 + 500 - 202 = 598. The functions passed in make it independent of
// real widgets.
QSize FitInfoMessage(const TInfoMessageFit& in, const std::function<int(int width)>& textHeight) {
    int width = in.Width;
    int height = in.Height;
    const int startWidth = width;
    const int room = height - in.FixedHeight; // the height left for the text
    auto textWidth = [&](int w) { return w - in.FixedWidth; };
    // On a screen 1920 px wide, 80 percent is 1536, so the limit is 1024.
    const int maxWidth = std::min(int(std::lround(in.Screen.width() * 0.8)), 1024);
    // A text wider than its room on one line widens the notice, up to the limit.
    if (in.OneLineWidth > textWidth(width))
        width = std::max(width, std::min(width + in.OneLineWidth - textWidth(width), maxWidth));
    int label = textHeight(textWidth(width));
    if (label > room) {
        const int margin = in.BottomVisible && in.BottomHeight >= 10 ? 9 : 16;
        const int maxHeight = std::min(int(std::lround(in.Screen.height() * 0.6)), 600) + in.BottomHeight;
        // Adds what is lacking plus a margin: a text of 90 px in a room of 42 gives 102 + 48 + 16
        // = 166. On a screen 1080 px high with a 2 px bottom panel the cap is 600 + 2 = 602.
        height = std::min(height + label - room + margin, maxHeight);
        return {width, height};
    }
    // Narrow back towards the starting width while the text still fits, so lines come out balanced.
    int step = int(std::ceil((width - InfoMessageMinWidth) / 2.0));
    while (step > 0 && width > startWidth) {
        if (label < room) {
            const int narrower = std::max(startWidth, width - step);
            const int h = textHeight(textWidth(narrower));
            // A narrower width is taken only if it changes the wrapped height and still fits. From
            // 598 with step 149, 15 px lines and room 42, width 449 gives two lines and is taken;
            // 300 would need three lines, 45 px, and is refused.
            if (h != label && h <= room) {
                width = narrower;
                label = h;
                continue;
            }
        }
        // Reached after a refused try, or when the text fills the room exactly; smaller steps
        // follow until none is left, which ends the loop.
        step -= 20;
    }
    return {width, height};
}

TfrmInfoMessage* InfoMessageSlot(int slot) {
    return slot >= 0 && slot < InfoMessageSlotCount ? Slots[size_t(slot)] : nullptr;
}

void SetInfoMessageSlot(int slot, TfrmInfoMessage* notice) {
    // Does not delete a notice already in the slot, so ask for a free slot first. The notice must
    // be created with new, since the table deletes it later.
    if (slot >= 0 && slot < InfoMessageSlotCount) Slots[size_t(slot)] = notice;
}

void UpdateInfoMessageSlot(int slot) {
    TfrmInfoMessage* notice = InfoMessageSlot(slot);
    if (!notice) return;
    try {
        if (notice->State == imsClosed) {
            // Its hide is still fading it out (and letting events run): freed on a later search.
            if (notice->Fading) return;
            // The slot is emptied before the delete, so nothing reached from the destructor finds
            // the dying notice in the table.
            Slots[size_t(slot)] = nullptr;
            delete notice;
        } else if (notice->State == imsCreated) {
            notice->State = imsClosing;
            notice->CloseTimer()->setInterval(200);
        } else if (notice->State == imsShown) {
            notice->update();
            // May hide the notice and run its fade before returning. The slot stays taken until a
            // later update finds the state closed.
            notice->CloseCheck(false);
        }
    } catch (...) {
        qWarning("A notice failed and was dropped");
        Slots[size_t(slot)] = nullptr;
        delete notice;
    }
}

int FindFreeInfoMessageSlot() {
    // The update pass comes first because it frees the notices that closed earlier. Those it
    // closes itself still hold their slots in the second loop, so a full table can give -1 even
    // though notices have just gone.
    for (int i = 0; i < InfoMessageSlotCount; ++i)
        UpdateInfoMessageSlot(i);
    for (int i = 0; i < InfoMessageSlotCount; ++i)
        if (!Slots[size_t(i)]) return i;
    return -1;
}

void FreeInfoMessages() {
    for (TfrmInfoMessage*& slot : Slots) {
        TfrmInfoMessage* notice = slot;
        slot = nullptr;
        delete notice;
    }
}

void SetInfoMessageCloseDelay(TfrmInfoMessage* notice, int ms) {
    // Negative states are closing and closed; such a notice keeps its timing.
    if (!notice || notice->State < 0) return;
    notice->CloseDelay = ms;
    // On a running timer this starts the new delay from now.
    notice->CloseTimer()->setInterval(ms);
}

void SetInfoMessageAlpha(TfrmInfoMessage* notice, int value) {
    if (!notice) return;
    notice->TargetAlpha = std::clamp(value, 0, 255);
    // For a notice not yet on screen the value is only stored, and showEvent applies it. A target
    // of 0 also makes hideEvent skip the fade.
    if (notice->isVisible()) notice->setWindowOpacity(notice->TargetAlpha / 255.0);
}

void SetInfoMessageIcon(TfrmInfoMessage* notice, const QPixmap& icon) {
    if (notice && !icon.isNull()) notice->StatusIcon()->setPixmap(icon);
}

void ShowInfoMessage(TfrmInfoMessage* notice, const QString& caption, const QString& text, int placement,
                     int x, int y) {
    if (!notice) return;
    // Almost transparent but not 0: the window does not flash up before it is in place, and
    // showEvent still recognises it as one to be made visible.
    notice->setWindowOpacity(1 / 255.0);
    notice->CloseTimer()->stop();
    QScreen* screen = notice->screen() ? notice->screen() : QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->geometry().size() : QSize(1024, 768);
    // Must come before the move, because the position is worked out from the final size.
    notice->LayOut(caption, text, screenSize);
    notice->move(InfoMessagePosition(placement, notice->size(), x, y, screenSize, notice->pos()));
    if (notice->State == imsCreated) notice->show();
    // A delay of 0, the default, means that the first check comes after 100 ms.
    notice->CloseTimer()->setInterval(notice->CloseDelay > 0 ? notice->CloseDelay : 100);
    notice->CloseTimer()->start();
    // From here on the mouse can hold the notice open; in the created state CloseCheck would close
    // it regardless.
    notice->State = imsShown;
}
