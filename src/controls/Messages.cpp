/*
 * Builds and runs the modal message boxes, and keeps the user-idle counter, the error log and the
 * start time. MessageDialog is the way in: numbers select buttons and a check box or countdown,
 * the constructor turns them into widgets, and the size is fitted to the text before the box runs.
 * Button clicks, the close box, Escape and the countdown end in the same closing method, whose
 * result goes back to the caller. Idle counting is separate: an application-wide event filter
 * resets a tick counter that is compared with a limit.
 */
#include "controls/Messages.h"

#include "common/LanguageTexts.h"
#include "controls/ColorBevel.h"
#include "controls/FormLocalize.h"
#include "controls/Glyphs.h"
#include "platform/imaging/ImagingDebug.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMoveEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>

Q_LOGGING_CATEGORY(lcApp, "ostrevan.app")

std::vector<TMessageData> DeferredMessages;
// When set, it gets the finished box instead of exec() and its return value becomes the answer, so
// no window has to be shown.
std::function<int(TGJMessage&)> MessageDialogHook;
int UserIdleTicks = 0;
// 0 switches idle detection off: nothing is counted and the user counts as active.
int UserIdleLimit = 0;
// Milliseconds per countdown step; a smaller value makes the countdown run faster than real
// seconds.
int TGJMessage::CountdownIntervalMs = 1000;

namespace {
const int IconButtonSize = 54;
const int IconSize = 48;
const int ButtonHeight = 30;
const int BevelHeight = 2;
double ProgramStartTime = 0;

QWidget* MessageOwner() {
    // An open modal dialog comes first, so that a box raised from it belongs to it and not to the
    // main window behind. The result can be null when no window is active.
    if (QWidget* w = QApplication::activeModalWidget()) return w;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
    return QApplication::activeWindow();
}
} // namespace

// Each entry holds the caption key, hint key, glyph number (-1 for none) and modal result. Results
// belong to their set: the cancel caption answers 7 in sets 25, 27, 29 and 31 but 2 in the others,
// so a caller must test for the values of the set it asked for. An unknown set gives a box without
// buttons.
TMsgButtons GetMessageButtonSet(int buttonSet) {
    const QString ok = "ALS_MESSAGE_BUTTON_OK", cancel = "ALS_MESSAGE_BUTTON_CANCEL";
    switch (buttonSet) {
    case 1:
        return {{ok, "", 4, 1}};
    case 2:
        return {{ok, "", 4, 1}, {cancel, "", 1, 2}};
    case 3:
        return {{"ALS_MESSAGE_BUTTON_YES", "", 4, 6}, {"ALS_MESSAGE_BUTTON_NO", "", 1, 7}};
    case 22:
        return {{"ALS_TO_CONTINUE", "", 15, 6}, {"ALS_MESSAGE_BUTTON_ABORT", "", 16, 7}};
    case 23:
        return {{"ALS_TO_PROCESS", "", 15, 6}, {cancel, "", 1, 2}};
    case 24:
        return {{"ALS_PROCEED", "", 4, 7}, {"ALS_SAVE", "", 5, 6}, {cancel, "", 1, 2}};
    case 25:
        return {{"ALS_DELETE", "", 26, 6}, {cancel, "", 1, 7}};
    case 26:
        return {{"ALS_SOURCE_IMAGES", "", -1, 6}, {"ALS_OUTPUT_IMAGES", "", -1, 7}, {cancel, "", -1, 2}};
    case 27:
        return {{"DCRAW", "", -1, 6}, {"Adobe RAW/DNG", "", -1, 10}, {cancel, "", -1, 7}};
    case 28:
        return {{"ALS_SAVE", "", 5, 6}, {"ALS_DONT_SAVE", "", -1, 7}, {cancel, "", 1, 2}};
    case 29:
        return {{"ALS_VIEW", "", 17, 6}, {cancel, "", 1, 7}, {"ALS_DOWNLOAD", "", 99, 10}};
    case 30:
        return {{ok, "", 4, 1}, {"ALS_SHOW_QUEUE", "", -1, 7}};
    case 31:
        return {{"ALS_DOWNLOAD", "", 99, 6}, {cancel, "", 1, 7}};
    case 32:
        return {{"ALS_CROP_MARGINS", "", -1, 6}, {"ALS_DONT_CROP", "", -1, 7}, {cancel, "", -1, 2}};
    case 33:
        return {{"ALS_MESSAGE_BUTTON_ABORT", "", 16, 7}};
    case 34:
        return {{"ALS_SAVE", "", 5, 6}, {"ALS_DONT_SAVE", "", -1, 7}};
    case 40:
        return {{"ALS_TUTORIAL_ONLINE", "ALS_TUTORIAL_ONLINE_TT", -1, 6},
                {"ALS_TUTORIAL_OFFLINE", "ALS_TUTORIAL_OFFLINE_TT", -1, 10},
                {cancel, "", -1, 2}};
    case 47:
        return {{"ALS_RESTART", "", -1, 6}, {cancel, "", -1, 2}};
    case 49:
        return {{"ALS_CURRENT_VIEW", "", -1, 6}, {"ALS_APPLY_TO_ALL", "", -1, 10}, {cancel, "", -1, 2}};
    case 50:
        return {{"ALS_CHECK_SOLUTION", "ALS_CHECK_SOLUTION", 126, 6}, {cancel, "", 1, 2}};
    default:
        return {};
    }
}

TMsgCheckBox GetMessageCheckBox(int checkKind) {
    TMsgCheckBox c;
    switch (checkKind) {
    case 1:
        c.CaptionKey = "ALS_MESSAGE_CHECKBOX_DONTSHOW";
        break;
    case 2:
        c.CaptionKey = "ALS_THIS_ACTION_FOR_OTHER";
        break;
    case 3:
        c.CaptionKey = "ALS_DONTSHOW_THIS_SESSION";
        break;
    case 4:
        c.CaptionKey = "ALS_REMEMBER_CHOICE";
        break;
    default:
        // An unknown kind, 0 included, returns before Shown is set, and the constructor then adds
        // no check box.
        return c;
    }
    c.Shown = true;
    return c;
}

TMsgLabel GetMessageCountdown(int checkKind) {
    TMsgLabel l;
    // The same number selects the check box when positive and the countdown when negative: -30
    // means 30 seconds. A box therefore cannot have both.
    if (checkKind >= 0) return l;
    l.HintKey = "ALS_TIME_REMAINING_TT";
    l.Shown = true;
    l.Seconds = -checkKind;
    return l;
}

QString GetMessageCaptionKey(const QString& caption, int msgType) {
    // A caller's caption wins over the one for the type and goes through the same language lookup.
    if (!caption.isEmpty()) return caption;
    switch (msgType) {
    case mtQuestion:
        return "ALS_QUESTION";
    case mtWarning:
        return "ALS_WARNING";
    case mtError:
        return "ALS_ERROR";
    case mtInformation:
    case mtNone:
        return "ALS_INFORMATION";
    default:
        return QString();
    }
}

QString GetMessageCaption(const QString& caption, int msgType) {
    const QString key = GetMessageCaptionKey(caption, msgType);
    return key.isEmpty() ? key : GetLanguageTextCap(key);
}

// Settles the width first, then the height that goes with it. It sees only numbers and a height
// function, so it can be tried without a window. The result holds the client width, the client
// height and the width left for the text column.
TMessageFitResult FitMessageBox(const TMessageFitInput& in) {
    const int sides = in.LeftColumn + in.RightColumn;
    int formW = sides + in.CentreColumn;
    bool grew = false;
    if (in.OneLineTextWidth > in.CentreColumn) {
        // Widens by exactly what the longest unbreakable piece lacks: 420 px in a column of 350
        // adds 70.
        formW += in.OneLineTextWidth - in.CentreColumn;
        grew = true;
    }
    auto textBottom = [&](int w) {
        // A missing height function counts as a text of height 0.
        return in.TopSpacer + (in.TextHeightForWidth ? in.TextHeightForWidth(w - sides) : 0);
    };
    const int B = in.ButtonsBottom;
    int bottom = textBottom(formW);
    if (bottom > B) {
        int remembered = formW;
        int previous = bottom;
        // The text reaches below the buttons, so the box widens in steps of 20 until it fits or
        // comes to 90 percent of the monitor.
        while (bottom > B && formW < 0.9 * in.MonitorWidth) {
            formW += 20;
            bottom = textBottom(formW);
            if (bottom < previous) {
                // Keeps the last width that saved a line, plus one step. With side columns of 258,
                // a start of 608 and a limit of 66, a bottom that falls from 88 to 72 at 648 and
                // to 56 at 708 ends at 728. Widening that brought nothing is dropped again.
                remembered = formW + 20;
                previous = bottom;
            }
        }
        formW = remembered;
        // Measured again because the remembered width can differ from the last one tried.
        bottom = textBottom(formW);
    } else if (bottom < B && !grew) {
        // Takes back spare width, but not below a text column of 350. FitToText passes a column of
        // 350, so for its boxes this loop does not run.
        while (bottom < B && formW - sides > 350) {
            formW -= 2;
            bottom = textBottom(formW);
        }
    }
    // Height: the columns stand above the bottom strip; T is the bottom of the text's lower spacer.
    int clientH = in.StartHeight;
    const int T = bottom + 11;
    auto columns = [&] { return clientH - in.BottomStrip; };
    if (columns() > B && T < columns()) {
        // Shrinks until the columns meet the buttons or the text, whichever comes first. From 120
        // with B 66 and T 35 they stop at 66.
        while (columns() > B && T < columns())
            clientH -= 2;
    } else {
        // Grows until both fit: from 120 with T 150 it takes three steps of 10.
        while (columns() < B || columns() < T)
            clientH += 10;
    }
    // Spare room at the bottom, added in both cases; the two examples end at 86 and 170. It also
    // covers the pixel that the steps of 2 may take too much.
    clientH += 20;
    return {formW, clientH, formW - sides};
}

// Moves the rectangle and leaves its size alone. The right and bottom checks come last, so a box
// larger than the area lines up with those edges and sticks out at the left and top.
QRect KeepMessageInside(const QRect& proposed, const QRect& inside) {
    QRect r = proposed;
    if (r.left() < inside.left()) r.moveLeft(inside.left());
    if (r.top() < inside.top()) r.moveTop(inside.top());
    if (r.right() > inside.right()) r.moveRight(inside.right());
    if (r.bottom() > inside.bottom()) r.moveBottom(inside.bottom());
    return r;
}

// Works on its own copy of the palette; roles not named here keep the caller's colours.
QPalette DarkBoxPalette(QPalette pal, const QColor& base) {
    pal.setColor(QPalette::Window, ColorFromBgr(0x333333));
    pal.setColor(QPalette::WindowText, ColorFromBgr(0xEFEFEF));
    pal.setColor(QPalette::Button, ColorFromBgr(0x4A4A4A));
    pal.setColor(QPalette::ButtonText, ColorFromBgr(0xEFEFEF));
    pal.setColor(QPalette::Base, base);
    pal.setColor(QPalette::Text, ColorFromBgr(0xEFEFEF));
    return pal;
}

// The order matters: fixed widgets first, then the translation walk over them, then the texts and
// buttons looked up one by one, and the fitting last because it measures all of them.
TGJMessage::TGJMessage(QWidget* owner, const QString& text, const QString& caption, quint8 msgType,
                       quint8 buttonSet, quint8 defaultButton, int checkKind)
    : TFrmBase(owner) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setObjectName("GJMessage");
    setModal(true);
    setPalette(DarkBoxPalette(palette(), ColorFromBgr(0x2A2A2A)));
    setAutoFillBackground(true);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);

    FLeft = new QWidget(this);
    FLeft->setObjectName("Panel3");
    FIcon = new QLabel(FLeft);
    FIcon->setObjectName("btnMessageType");
    FIcon->setAlignment(Qt::AlignCenter);
    FCentre = new QWidget(this);
    FCentre->setObjectName("Panel4");
    FText = new QLabel(FCentre);
    FText->setObjectName("lblText");
    FText->setWordWrap(true);
    FText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FText->setTextFormat(Qt::PlainText);
    // A text the user may need elsewhere (an address, a file name) can be selected and copied.
    FText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FRight = new QWidget(this);
    FRight->setObjectName("Panel2");
    FBottom = new QWidget(this);
    FBottom->setObjectName("PanelBottomCheckBox");
    FBevel = new TColorBevel(FBottom);
    FBevel->setObjectName("Bevel1");
    FBevel->SetShape(TColorBevel::bsTopLine);
    FBevel->SetBgColor(ColorFromBgr(0x333333));
    FCheck = new QCheckBox(FBottom);
    FCheck->setObjectName("CheckBox");
    FRemaining = new QLabel(FBottom);
    FRemaining->setObjectName("lblTextRemaining");
    FRemaining->hide();
    FTimer = new QTimer(this);
    FTimer->setObjectName("msgTimer");
    FTimer->setInterval(CountdownIntervalMs);
    connect(FTimer, &QTimer::timeout, this, [this] { CountdownStep(true); });

    // The buttons do not exist yet at this point, so BuildMessageButtons translates their captions
    // and hints itself.
    PrepareForm(this, true, false);

    const TMsgCheckBox check = GetMessageCheckBox(checkKind);
    const TMsgLabel countdown = GetMessageCountdown(checkKind);
    const TMsgButtons buttons = GetMessageButtonSet(buttonSet);

    // Icon column.
    const int m = std::max(0, IconButtonSize - IconSize - 1);
    FIcon->setGeometry(11 - m, 11 - m, IconButtonSize, IconButtonSize);
    if (msgType == mtNone) {
        // Without an icon the column shrinks to a plain left margin.
        FLeft->setFixedWidth(11);
        FIcon->hide();
    } else {
        FLeft->setFixedWidth(IconButtonSize + 22);
    }

    // Bottom strip: check box or countdown line.
    const int checkHeight = std::max(FCheck->sizeHint().height(), FCheck->fontMetrics().height() + 7);
    FBottom->setFixedHeight(BevelHeight + checkHeight + 27);
    FBevel->setGeometry(0, 0, 10, BevelHeight);
    FCheck->move(10, BevelHeight + 11);
    // The answer when the time runs out, unless a valid default button replaces it below.
    FCountdownResult = mrCancel;
    if (countdown.Shown) {
        FCheck->hide();
        // Disabled as well as hidden, because CheckBoxTicked reports a disabled box as not ticked.
        FCheck->setEnabled(false);
        FRemaining->move(11, BevelHeight + 11);
        FRemaining->setText(QString());
        FRemaining->setToolTip(GetLanguageTextCap(countdown.HintKey));
        FRemaining->show();
        FCounter = countdown.Seconds;
        FRemainingTemplate = GetLanguageTextCap("ALS_TIME_REMAINING");
        // Writes the starting number without using up a second.
        CountdownStep(false);
    } else if (check.Shown && !check.CaptionKey.isEmpty()) {
        FCheck->setText(GetLanguageTextCap(check.CaptionKey));
        if (!check.HintKey.isEmpty()) FCheck->setToolTip(GetLanguageTextCap(check.HintKey));
        FCheck->setChecked(false);
    } else {
        FCheck->setEnabled(false);
        FBottom->hide();
        // Hidden alone would be enough for FitToText, which counts a hidden strip as 0; the fixed
        // height is cleared to match.
        FBottom->setFixedHeight(0);
    }

    if (msgType <= mtError) FIcon->setPixmap(DialogTypeIcon(msgType).pixmap(IconSize, IconSize));
    setWindowTitle(GetMessageCaption(caption, msgType));

    BuildMessageButtons(buttons, defaultButton);
    // The default button is counted from 1. With 0 or a number beyond the set, the countdown keeps
    // answering Cancel.
    if (defaultButton >= 1 && defaultButton <= buttons.size())
        FCountdownResult = buttons[defaultButton - 1].ModalResult;

    FText->setText(GetLanguageTextCap(text).trimmed());
    FitToText();
}

// Stacks the buttons in the right column and notes where the stack ends, which FitToText takes as
// the least height of the columns. The default button gets the focus when the box is shown.
void TGJMessage::BuildMessageButtons(const TMsgButtons& buttons, quint8 defaultButton) {
    FButtonsBottom = 11;
    if (buttons.empty()) {
        FRight->hide();
        FRight->setFixedWidth(0);
        return;
    }
    QFontMetrics fm(font());
    int widest = 0;
    for (const TMsgButton& b : buttons)
        widest = std::max(widest, fm.horizontalAdvance(GetLanguageTextCap(b.CaptionKey)));
    // All buttons share one width: a widest caption of 100 px gives 140 + 30 = 170, and one of 80
    // px gives 142, raised to 160.
    FButtonWidth = std::max(160, int(std::nearbyint(1.4 * widest)) + 30);
    FRight->setFixedWidth(FButtonWidth + 22);
    // An invalid default number puts the focus on the first button, although the countdown result
    // stays Cancel in that case.
    const int focusIndex = (defaultButton >= 1 && defaultButton <= buttons.size()) ? defaultButton - 1 : 0;
    int bottom = 11;
    for (size_t i = 0; i < buttons.size(); ++i) {
        const TMsgButton& b = buttons[i];
        auto* btn = new QPushButton(GetLanguageTextCap(b.CaptionKey), FRight);
        btn->setObjectName(QStringLiteral("MessageBut%1").arg(i));
        // Rows are 37 px apart, so the tops are 11, 48, 85 and so on.
        btn->setGeometry(11, int(i) * (ButtonHeight + 7) + 11, FButtonWidth, ButtonHeight);
        btn->setCursor(Qt::PointingHandCursor);
        btn->setProperty("modalResult", b.ModalResult);
        if (!b.HintKey.isEmpty()) btn->setToolTip(GetLanguageTextCap(b.HintKey));
        const QIcon icon = GlyphIcon(b.Glyph);
        if (!icon.isNull()) {
            btn->setIcon(icon);
            btn->setIconSize(QSize(22, 22));
        }
        btn->setAutoDefault(true);
        // Copied for the lambda, since the reference to the entry ends with this round of the
        // loop.
        const int result = b.ModalResult;
        connect(btn, &QPushButton::clicked, this, [this, result] { done(result); });
        if (int(i) == focusIndex) {
            FFocusButton = btn;
            btn->setDefault(true);
        }
        // QRect::bottom() is the last pixel row inside the button, hence the + 1.
        bottom = btn->geometry().bottom() + 1;
    }
    // One button ends at 41 + 11 = 52, less than the icon's 2 * 6 + 54 = 66, so 66 counts; three
    // buttons reach 126. The icon must still be at its first position here, as FitToText may move
    // it down.
    FButtonsBottom = std::max(bottom + 11, 2 * FIcon->y() + FIcon->height());
}

// Measures the finished parts, lets FitMessageBox choose the size and places everything by hand,
// as there is no layout. isHidden() is used throughout because the children are not visible before
// the box is shown.
void TGJMessage::FitToText() {
    TMessageFitInput in;
    in.LeftColumn = FLeft->width();
    in.RightColumn = FRight->isHidden() ? 0 : FRight->width();
    in.CentreColumn = 350;
    in.ButtonsBottom = FButtonsBottom;
    const QFontMetrics fm(FText->font());
    // The space the font itself leaves above and below its letters. A 13 px font 16 px high gives
    // 3, so the spacer shrinks from 11 to 8 and the visible margin stays about the same.
    const int d = std::max(0, fm.height() - std::abs(FText->font().pixelSize()));
    in.TopSpacer = std::max(1, 11 - d);
    in.BottomStrip = FBottom->isHidden() ? 0 : FBottom->height();
    in.StartHeight = 120 + in.BottomStrip;
    const QScreen* screen = (parentWidget() ? parentWidget()->screen() : nullptr);
    if (!screen) screen = QGuiApplication::primaryScreen();
    in.MonitorWidth = screen ? screen->geometry().width() : 1920;
    // A word-wrapped label only outgrows its column by a word that cannot be broken.
    in.OneLineTextWidth = 0;
    for (const QString& word : FText->text().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
        in.OneLineTextWidth = std::max(in.OneLineTextWidth, fm.horizontalAdvance(word) + 1);
    // Called only while FitMessageBox runs, so capturing this object is enough.
    in.TextHeightForWidth = [this](int w) { return FText->heightForWidth(w); };
    const TMessageFitResult r = FitMessageBox(in);

    const int columnsH = r.ClientHeight - in.BottomStrip;
    FLeft->setGeometry(0, 0, in.LeftColumn, columnsH);
    FCentre->setGeometry(in.LeftColumn, 0, r.CentreColumn, columnsH);
    FText->setGeometry(0, in.TopSpacer, r.CentreColumn, FText->heightForWidth(r.CentreColumn));
    FRight->setGeometry(in.LeftColumn + r.CentreColumn, 0, in.RightColumn, columnsH);
    if (!FBottom->isHidden()) {
        FBottom->setGeometry(0, columnsH, r.ClientWidth, in.BottomStrip);
        FBevel->setGeometry(0, 0, r.ClientWidth, BevelHeight);
        // The left offset is taken off twice, which leaves an equal margin on the right.
        FCheck->resize(r.ClientWidth - 2 * FCheck->x(), FCheck->sizeHint().height());
        FRemaining->resize(r.ClientWidth - 2 * FRemaining->x(), FRemaining->sizeHint().height());
    }
    // Centre the icon vertically unless that would move it up.
    const int iconTop = std::max(FIcon->y(), (columnsH - FIcon->height()) / 2);
    FIcon->move(FIcon->x(), iconTop);
    // The fitted size is final; the user cannot resize the box.
    setFixedSize(r.ClientWidth, r.ClientHeight);
}

void TGJMessage::showEvent(QShowEvent* e) {
    TFrmBase::showEvent(e);
    // Centring, focus and the start of the countdown belong to the first show only; showing the
    // box again must not restart the countdown.
    if (FFitted) return;
    FFitted = true;
    if (const QScreen* s = (parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())) {
        const QRect g = s->availableGeometry();
        move(g.center() - QPoint(width() / 2, height() / 2));
    }
    // Starts here and not in the constructor, so the time before the box appears is not counted.
    if (FCounter > 0) FTimer->start(CountdownIntervalMs);
    if (FFocusButton) FFocusButton->setFocus();
    raise();
    activateWindow();
}

// With 3 seconds the line reads 3, then 2, 1 and 0, and the third tick closes the box. Passing
// false only refreshes the text.
void TGJMessage::CountdownStep(bool count) {
    if (count) --FCounter;
    // A translation without "%d" leaves the line empty, but the countdown still runs.
    if (FRemainingTemplate.contains("%d")) {
        QString t = FRemainingTemplate;
        FRemaining->setText(t.replace("%d", QString::number(FCounter)));
    }
    if (count && FCounter <= 0) {
        FTimer->stop();
        done(FCountdownResult);
    }
}

bool TGJMessage::CheckBoxTicked() const {
    // Still correct after the box has closed, because done() disables the push buttons and leaves
    // the check box alone.
    return FCheck->isEnabled() && FCheck->isChecked();
}

void TGJMessage::reject() {
    // QDialog calls this for the Escape key, so Escape answers Cancel even in sets that have no
    // such button.
    done(mrCancel);
}

void TGJMessage::closeEvent(QCloseEvent* e) {
    // The close box answers Cancel whatever the button set.
    e->ignore();
    // The event was refused above, so the dialog ends through done() with a result instead of
    // merely being closed.
    done(mrCancel);
}

void TGJMessage::moveEvent(QMoveEvent* e) {
    TFrmBase::moveEvent(e);
    // Only X11 lets a window learn and set its own position; elsewhere the box goes where it is put.
    QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    if (!main || !isVisible() || QGuiApplication::platformName() != QLatin1String("xcb") || !main->screen())
        return;
    const QSize monitor = main->screen()->geometry().size();
    const QRect inside(main->x() + 10, main->y() + 10, monitor.width() - 20, monitor.height() - 20);
    const QRect kept = KeepMessageInside(frameGeometry(), inside);
    // Moving causes another move event; the comparison ends that once the box is where it should
    // be.
    if (kept.topLeft() != frameGeometry().topLeft()) move(kept.topLeft());
}

void TGJMessage::done(int r) {
    // Without this a late tick could answer a second time after the user has chosen.
    FTimer->stop();
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setEnabled(false);
    TFrmBase::done(r);
}

// Returns the modal result of the chosen button, or Cancel if building or running the box throws.
// checkState may be null; otherwise it is set to 1 or 0 on both paths.
int MessageDialog(const QString& text, const QString& caption, quint8 msgType, quint8 buttonSet,
                  quint8 defaultButton, int checkKind, qint32* checkState) {
    int result = mrCancel;
    try {
        TGJMessage box(MessageOwner(), text, caption, msgType, buttonSet, defaultButton, checkKind);
        if (MessageDialogHook) {
            result = MessageDialogHook(box);
        } else {
            // Draws attention to the program in the task bar when the user is working in another
            // one.
            if (QGuiApplication::applicationState() != Qt::ApplicationActive) QApplication::alert(&box);
            BeforeModalDialog(&box);
            result = box.exec();
            AfterModalDialog(&box);
        }
        // Must be read inside the block, as the box is destroyed at its end.
        if (checkState) *checkState = box.CheckBoxTicked() ? 1 : 0;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("MessageDialog: %1").arg(e.what()));
        if (checkState) *checkState = 0;
    }
    return result;
}

void ShowErrorMessage(const QString& text, const QString& caption) {
    // An empty text means there is nothing to report, so no box appears.
    if (text.isEmpty()) return;
    MessageDialog(text, caption, mtError, 1, 1, 0, nullptr);
}

void ShowDeferredMessages() {
    // The list is taken over before the first box opens. A box runs the event loop, and a message
    // deferred meanwhile lands in the emptied list and waits for the next call instead of
    // disturbing this loop.
    const std::vector<TMessageData> queue = std::move(DeferredMessages);
    DeferredMessages.clear();
    for (const TMessageData& m : queue) {
        // Kind 0 is shown as a warning and 1 as an error; other kinds are dropped without a box.
        if (m.Kind == 0)
            MessageDialog(m.Text, "ALS_WARNING", mtWarning, 1, 1, 0, nullptr);
        else if (m.Kind == 1)
            MessageDialog(m.Text, "ALS_ERROR", mtError, 1, 1, 0, nullptr);
    }
}

void ResetUserIdle() {
    UserIdleTicks = 0;
}

void CountUserIdleTick() {
    // Stops at the limit, so the counter cannot overflow however long the user is away.
    if (UserIdleLimit > 0 && UserIdleTicks < UserIdleLimit) ++UserIdleTicks;
}

bool IsUserActive(int) {
    // With a limit of 5 the user counts as inactive after five ticks without input, and as active
    // again after the next reset. The argument is not used.
    return UserIdleLimit == 0 || UserIdleTicks < UserIdleLimit;
}

namespace {
class TUserIdleFilter : public QObject {
public:
    using QObject::QObject;
    // Only watches: the events go on to their receivers. Since it sits on the application object,
    // it sees input to any of the program's windows.
    bool eventFilter(QObject* obj, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseMove:
            ResetUserIdle();
            break;
        case QEvent::MouseButtonPress: {
            const auto b = static_cast<QMouseEvent*>(e)->button();
            // Other buttons, such as the middle one, do not count as activity.
            if (b == Qt::LeftButton || b == Qt::RightButton) ResetUserIdle();
            break;
        }
        case QEvent::Wheel:
            // Turning the wheel with a mouse button held down is not counted.
            if (static_cast<QWheelEvent*>(e)->buttons() == Qt::NoButton) ResetUserIdle();
            break;
        default:
            break;
        }
        return QObject::eventFilter(obj, e);
    }
};
// Becomes null by itself when the application object deletes the filter as its child, so a later
// removal finds nothing to do.
QPointer<TUserIdleFilter> IdleFilter;
} // namespace

void InstallUserIdleFilter() {
    // A second call changes nothing, and without an application object there is nothing to watch.
    if (IdleFilter || !qApp) return;
    IdleFilter = new TUserIdleFilter(qApp);
    qApp->installEventFilter(IdleFilter);
}

void RemoveUserIdleFilter() {
    if (!IdleFilter) return;
    qApp->removeEventFilter(IdleFilter);
    // The guarded pointer turns null here, so the filter can be installed again.
    delete IdleFilter;
}

// Exceptions caught around the program end here; they are logged rather than dropped.
void LogError(const QString& text) {
    // noquote() keeps Qt from putting the text in quotation marks and escaping its special
    // characters.
    qCWarning(lcApp).noquote() << text;
}
void LogErrorEx(const QString& text, int code) {
    qCWarning(lcApp).noquote() << text << code;
}

void StoreStartTime() {
    ProgramStartTime = GetExactTime();
}
double StartTime() {
    // Gives 0 until StoreStartTime has been called.
    return ProgramStartTime;
}

// Both do nothing at present. MessageDialog calls them around exec(), but not when the hook
// answers instead.
void BeforeModalDialog(QWidget*) {}
void AfterModalDialog(QWidget*) {}
