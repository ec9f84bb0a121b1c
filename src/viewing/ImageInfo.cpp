/*
 * Fills an information panel with one file's data and picture, and runs the modal window that
 * holds such a panel. A picture comes from the browser's thumbnail store or from a short-lived
 * image session drawn into a bitmap; it is placed in the frame's Preview first, then the file name
 * is set and RefreshInfo called. The window builds its button bar before its panel, starts
 * transparent, and turns opaque on its first activation. FShown and FActivated make the work of
 * the first show and first activation run once, and FShown also ties OnFormClose to an earlier
 * show.
 */
#include "viewing/ImageInfo.h"

#include "browser/strip/StripView.h"
#include "common/AppFolders.h"
#include "common/FileRoutines.h"
#include "common/ImageLoading.h"
#include "common/LanguageTexts.h"
#include "common/SessionHelpers.h"
#include "controls/ControlLook.h"
#include "controls/FormLocalize.h"
#include "controls/Messages.h"
#include "controls/RollPanel.h"
#include "viewing/InfoFrame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {
constexpr int WindowWidth = 640;
// BottomExtra is twice ButtonTop, so the button has equal space above and below: a 28 pixel button
// gives a 50 pixel panel with 11 on either side. Change the two together.
constexpr int ButtonTop = 11;
constexpr int BottomExtra = 22;

// The file named in the frame, its scroll bar on and the frame shown; none clears it. Then the frame shows
// what it holds.
void ShowInfoFrameFile(TfrInfo* frame, const QString& fileName) {
    if (!fileName.isEmpty()) {
        frame->FileName = fileName;
        frame->SetScrollBarVisible(true);
        if (frame->isHidden()) frame->show();
    } else {
        frame->FileName.clear();
    }
    // The refresh follows the name change, and callers set Preview before they come here, so the
    // frame is brought up to date once for both.
    frame->RefreshInfo();
    if (QWidget* parent = frame->parentWidget()) parent->update();
}

void TakePreview(TfrInfo* frame, const QImage& picture) {
    frame->Preview = picture;
    // While the histogram panel is hidden its resize handler is called directly, after the new
    // picture is in place.
    if (frame->rpHistogram->isHidden()) frame->rpHistogramResize();
}

bool ExistingFile(const QString& fileName) {
    return !fileName.isEmpty() && SafeFileExists(fileName);
}
} // namespace

// A screen 1080 high gives a window 972 high; a negative height counts as 0.
QSize ImageInfoWindowSize(int screenHeight) {
    return {WindowWidth, int(std::lround(0.9 * std::max(0, screenHeight)))};
}

// A window 972 high gives 194.4, rounded to 194.
int ImageInfoPictureSize(int windowHeight) {
    return int(std::lround(0.2 * std::max(0, windowHeight)));
}

bool RenderImageFileToBitmap(const QString& fileName, QImage& bitmap, int pictureSize) {
    if (pictureSize <= 0) return false;
    ImageSession* session = nullptr;
    bool ok = false;
    try {
        // The same bound for width and height fits the thumbnail into a square. The bitmap then
        // takes the size the session reports, not pictureSize.
        if (LoadThumbnailIntoSession(session, fileName, pictureSize, pictureSize)) {
            int w = 0, h = 0;
            if (GetSessionSize(session, w, h) && w > 0 && h > 0) {
                const QColor grey = QColor::fromRgb(InfoPreviewBackground);
                bitmap = QImage(w, h, QImage::Format_RGB888);
                bitmap.fill(grey);
                // Set before drawing: once the session has a size the call succeeds, and if
                // drawing throws, the caller gets the plain grey picture and a warning is logged.
                ok = true;
                try {
                    HQliw window = nullptr;
                    CreateSessionWindow(session, window);
                    if (window) {
                        QLIW_SetTransparency(window, 0);
                        QPainter p(&bitmap);
                        DrawSessionWindow(window, p, bitmap.rect(), grey, 0, 3, 0, 0, 0);
                        p.end();
                        FreeSessionWindow(window);
                    }
                } catch (const std::exception& e) {
                    qWarning("RenderImageFileToBitmap: cannot draw %s: %s", qUtf8Printable(fileName),
                             e.what());
                }
            }
        }
    } catch (const std::exception& e) {
        qWarning("RenderImageFileToBitmap: cannot load %s: %s", qUtf8Printable(fileName), e.what());
        ok = false;
    }
    // Reached after success, a failed load and a caught exception alike, so the session never
    // outlives the call.
    FreeImageSession(session);
    return ok;
}

void LoadInfoFramePreview(TfrInfo* frame, const QString& fileName, int pictureSize) {
    if (!frame) return;
    // Cleared first, so a failed rendering leaves no picture rather than that of the previous
    // file.
    frame->Preview = QImage();
    const bool exists = ExistingFile(fileName);
    if (exists) {
        try {
            QImage bitmap;
            // Rendering goes into a local bitmap; Preview changes only when it succeeds.
            if (RenderImageFileToBitmap(fileName, bitmap, pictureSize)) TakePreview(frame, bitmap);
        } catch (const std::exception& e) {
            qWarning("LoadInfoFramePreview: %s: %s", qUtf8Printable(fileName), e.what());
        }
    }
    ShowInfoFrameFile(frame, exists ? fileName : QString());
}

void ShowFileInInfoFrame(TfrInfo* frame, TStripView* browser, const QString& fileName, int pictureSize) {
    if (!frame) return;
    frame->Preview = QImage();
    const bool exists = ExistingFile(fileName);
    if (exists) {
        const QImage stored = browser ? browser->GetThumbnail(fileName, true, true) : QImage();
        if (stored.isNull()) {
            // The rendered picture is shown the way the browser shows its thumbnails.
            if (browser) browser->ApplyMonitorProfile();
            // This call clears, renders and shows the file itself, so the function returns
            // afterwards instead of refreshing the frame a second time. It catches standard
            // exceptions from rendering, which lets the monitor profile be restored after them.
            LoadInfoFramePreview(frame, fileName, pictureSize);
            if (browser) browser->RestoreMonitorProfile();
            return;
        }
        TakePreview(frame, stored);
    }
    ShowInfoFrameFile(frame, exists ? fileName : QString());
}

TfrInfo* CreateWindowInfoFrame(QWidget* panel, bool picturePanel, const QString& fieldListFolder) {
    auto* frame = new TfrInfo(panel);
    if (panel && panel->layout()) panel->layout()->addWidget(frame);
    AdaptInfoFrameToFont(frame);
    frame->SetImagePanelVisible(picturePanel);
    frame->LoadFieldLists(fieldListFolder.isEmpty()
                              ? QString()
                              : IncludeTrailingSlash(fieldListFolder) + QStringLiteral("InfoRecs.ini"));
    frame->OnTranslate = [](QString& text) { text = GetLanguageText(text, true); };
    frame->OnEditFormCreated = [](QWidget* form) {
        if (form) PrepareForm(form);
    };
    frame->OnShowMessage = [](int kind, const QString& caption, const QString& text, int& result) {
        // The answer is set before the kind is looked at, so kinds that show no box still return
        // 2.
        result = 2;
        if (kind == 1) MessageDialog(text, caption, mtNone, 1, 1);
    };
    // Comes after OnTranslate is assigned, so the text lookup is in place when the captions are
    // translated.
    frame->TranslateCaptions();
    return frame;
}

// ---- The window ----

TFormImageInfo::TFormImageInfo(QWidget* owner) : TFrmBase(owner) {
    setObjectName(QStringLiteral("FormImageInfo"));
    setWindowTitle(QStringLiteral("ALS_FILE_INFO"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setMinimumSize(480, 200);
    setSizeGripEnabled(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    PanelCenter = new QWidget(this);
    PanelCenter->setObjectName(QStringLiteral("PanelCenter"));
    auto* centre = new QVBoxLayout(PanelCenter);
    centre->setContentsMargins(0, 0, 0, 0);
    column->addWidget(PanelCenter, 1);
    PanelBottom = new QWidget(this);
    PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
    // The button is in no layout; the filter tells the window when the panel changes size so that
    // it can centre the button again.
    PanelBottom->installEventFilter(this);
    column->addWidget(PanelBottom);
    btCancel = new QPushButton(QStringLiteral("ALS_OK"), PanelBottom);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setToolTip(QStringLiteral("ALS_MCNAME_CANCEL_TT"));
    btCancel->setDefault(true);
    connect(btCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    PrepareForm(this);
    SetButtonImage(btCancel, 4, bil24);
    // Measured after PrepareForm and SetButtonImage, because text and picture affect the size
    // hint. A hint 60 wide gives 84, raised to 90; a hint 80 wide gives 104.
    const int buttonHeight = std::max(btCancel->sizeHint().height(), 28);
    btCancel->resize(std::max(btCancel->sizeHint().width() + 24, 90), buttonHeight);
    PanelBottom->setFixedHeight(buttonHeight + BottomExtra);
    btCancel->move(0, ButtonTop);

    const QWidget* place = owner ? owner : parentWidget();
    const QScreen* screen = place && place->screen() ? place->screen() : QGuiApplication::primaryScreen();
    // Without any screen a height of 800 is assumed, which gives a window 720 high. On very low
    // screens the minimum height of 200 wins.
    const QSize size = ImageInfoWindowSize(screen ? screen->geometry().height() : 800);
    resize(size.width(), std::max(minimumHeight(), size.height()));
    CreateInfoFrame();
    // Transparent until it first comes to the front.
    setWindowOpacity(0);
}

void TFormImageInfo::CreateInfoFrame() {
    InfoFrame = CreateWindowInfoFrame(PanelCenter, true, SettingsPath);
    InfoFrame->setObjectName(QStringLiteral("InfoFrame"));
    InfoFrame->AppName.clear();
    // The constructor prepared the window before this frame existed, so the frame needs its own
    // pass. Each call adds another frame to PanelCenter and repoints InfoFrame, so call it once
    // per window.
    PrepareForm(InfoFrame);
}

int TFormImageInfo::PictureSize() const {
    // Read from the current height, so after the user resizes the window the next file shown is
    // rendered at a matching size.
    return ImageInfoPictureSize(height());
}

void TFormImageInfo::ShowFileInfo(const QString& fileName) {
    // Showing a file refreshes the frame already.
    if (ExistingFile(fileName)) {
        ShowFileInInfoFrame(InfoFrame, Browser, fileName, PictureSize());
        return;
    }
    // Picture and name are both emptied before the refresh, so nothing of the previous file stays
    // visible.
    InfoFrame->Preview = QImage();
    InfoFrame->FileName.clear();
    InfoFrame->RefreshInfo();
}

void TFormImageInfo::PanelBottomResize() {
    // A panel 640 wide with a button 90 wide puts the button at 275.
    btCancel->move((PanelBottom->width() - btCancel->width()) / 2, ButtonTop);
}

bool TFormImageInfo::eventFilter(QObject* watched, QEvent* event) {
    // The resize is only observed; the event still goes on to the base class.
    if (watched == PanelBottom && event->type() == QEvent::Resize) PanelBottomResize();
    return TFrmBase::eventFilter(watched, event);
}

void TFormImageInfo::showEvent(QShowEvent* event) {
    TFrmBase::showEvent(event);
    // Later shows stop here, so the window keeps the position the user gave it and OnFormShow is
    // not called again.
    if (FShown) return;
    FShown = true;
    if (OnFormShow) OnFormShow();
    // Centred over the parent's top-level window only while that is visible; otherwise the
    // position is left alone.
    if (QWidget* main = parentWidget() ? parentWidget()->window() : nullptr; main && main->isVisible())
        move(main->geometry().center() - QPoint(width() / 2, height() / 2));
    raise();
    activateWindow();
    // Not every platform reports the activation; the first turn of the event loop stands in for it.
    QTimer::singleShot(0, this, &TFormImageInfo::FirstActivation);
}

bool TFormImageInfo::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) FirstActivation();
    return TFrmBase::event(event);
}

void TFormImageInfo::FirstActivation() {
    // Both the activation event and the timer lead here; whichever comes first does the work, and
    // later activations change nothing.
    if (FActivated) return;
    FActivated = true;
    InfoFrame->update();
    setWindowOpacity(1);
    raise();
}

void TFormImageInfo::done(int result) {
    // Called only if the window was shown, so it pairs with OnFormShow, and before the base class
    // closes the dialog. Clearing it afterwards keeps a second done from calling it again.
    if (OnFormClose && FShown) {
        OnFormClose();
        OnFormClose = nullptr;
    }
    TFrmBase::done(result);
}
