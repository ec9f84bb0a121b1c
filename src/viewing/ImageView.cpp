/*
 * Checks and loads a picture file into an imaging session, and shows such a session in a window
 * with an information panel beside it. The constructor builds the widgets and FormCreate places
 * them from the stored settings; the window stays transparent until FormActivate has drawn the
 * first picture. ShowImage takes a session that the caller owns, while stepping through the file
 * list loads sessions that the form itself frees. The tag property of btShowInfo holds whether the
 * panel is wanted, and PendingInfoFile holds a file whose information is read when the panel is
 * opened. Closing runs FormCloseQuery, which stores the bounds, then FormClose, which releases the
 * display windows before the sessions go.
 */
#include "viewing/ImageView.h"

#include "browser/strip/StripView.h"
#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "common/FileRoutines.h"
#include "common/ImageLoading.h"
#include "common/LanguageTexts.h"
#include "common/SessionHelpers.h"
#include "common/StartupParams.h"
#include "controls/ControlLook.h"
#include "controls/FormLocalize.h"
#include "controls/Messages.h"
#include "controls/RollPanel.h"
#include "platform/imaging/ImageBudget.h"
#include "viewing/ImageInfo.h"
#include "viewing/ImgContainer.h"
#include "viewing/InfoFrame.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {
// The form's own colour and the view's background.
const QColor FormColor(0x33, 0x33, 0x33);
// Used both as the panel's minimum width in the splitter and as the floor for a stored or computed
// panel width, so the two cannot disagree.
constexpr int SplitterMinSize = 300;
constexpr int PreviewSide = 300;

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int Round(double v) {
    return int(std::nearbyint(v));
}

// A plain widget does not paint its palette's Window colour by itself, so the automatic background
// fill is switched on along with the colour.
void SetPanelColor(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}
} // namespace

// The cheap checks come before the session is created, so their early returns have nothing to
// free. From then on each path either returns the session or frees it. On success errorKey stays
// empty.
ImageSession* LoadViewerImage(const QString& fileName, QString& errorKey,
                              const QlProgressCallback& progress) {
    errorKey.clear();
    if (!SafeFileExists(fileName)) {
        errorKey = QStringLiteral("ER_FILE_NOT_FOUND");
        return nullptr;
    }
    if (!IsLoadableImageFile(fileName, false)) {
        errorKey = QStringLiteral("ER_DATA_NOT_SUPPORTED");
        return nullptr;
    }
    ImageSession* session = NewImageSession();
    ql_cSetAutoRotate(session, true);
    // The defaults stay in raw, and the file is read into a second record. When LoadRawSettings
    // reports failure, whatever it had already written to stored is dropped and the defaults are
    // used unmixed.
    TRawSettings raw;
    InitRawSettings(raw);
    const QString rawIni = CommonPath.isEmpty() ? QString() : CommonPath + QStringLiteral("qraw.ini");
    if (!rawIni.isEmpty() && QFileInfo::exists(rawIni)) {
        TRawSettings stored;
        InitRawSettings(stored);
        if (LoadRawSettings(rawIni, stored)) raw = stored;
    }
    int failedMethod = -1;
    bool previewOnly = false;
    bool ok = false;
    // An exception leaves ok false, so it ends in the same unload and error path as a load that
    // reports failure.
    try {
        ok = LoadImageIntoSession(session, fileName, CommonPath, raw, progress, failedMethod, previewOnly,
                                  false, 0, false);
    } catch (const std::exception& e) {
        qWarning() << "Viewer load failed:" << fileName << e.what();
    }
    // The load error is asked for before the unload, while it still belongs to this load.
    const bool tooLarge = !ok && ql_GetLastLoadError() == TQlLoadError::TooLarge;
    if (!ok) ql_cUnload(session);
    // An empty session decides the failure, not ok alone: a load that reports success but leaves
    // no picture is refused as well.
    if (IsSessionEmpty(session)) {
        FreeImageSession(session);
        errorKey = tooLarge ? QStringLiteral("ER_IMAGE_TOO_LARGE") : QStringLiteral("ER_Q_CANNOT_LOAD");
        return nullptr;
    }
    return session;
}

// ---- Form ----

TFormImageView::TFormImageView(QWidget* owner) : TFrmBase(owner) {
    // The widgets come first because FormCreate sets captions, geometry, splitter sizes and
    // container modes on them. The shortcuts are added last.
    setObjectName(QStringLiteral("FormImageView"));
    setWindowTitle(QStringLiteral("ALS_FILE_INFO"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setMinimumSize(600, 300);
    SetPanelColor(this, FormColor);
    setSizeGripEnabled(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    AdvSplitter1 = new QSplitter(Qt::Horizontal, this);
    AdvSplitter1->setObjectName(QStringLiteral("AdvSplitter1"));
    // Dragging the splitter cannot squeeze either side to nothing, so the panel disappears through
    // hide() alone and the button's state stays true.
    AdvSplitter1->setChildrenCollapsible(false);
    AdvSplitter1->setOpaqueResize(true);
    AdvSplitter1->setHandleWidth(5);
    AdvSplitter1->setStyleSheet(QStringLiteral("QSplitter::handle { background: black; }"));
    column->addWidget(AdvSplitter1, 1);

    PanelImage = new QWidget(AdvSplitter1);
    PanelImage->setObjectName(QStringLiteral("PanelImage"));
    auto* imageLayout = new QVBoxLayout(PanelImage);
    imageLayout->setContentsMargins(0, 0, 0, 0);
    ImageContainer = new TImageContainer(PanelImage);
    ImageContainer->setObjectName(QStringLiteral("ImageContainer"));
    imageLayout->addWidget(ImageContainer);
    // The label is a child of PanelImage but not part of its layout, because it has to lie over
    // the container. ShowLoadFailure and eventFilter therefore set its geometry by hand.
    FileMessage = new QLabel(PanelImage);
    FileMessage->setObjectName(QStringLiteral("FileMessage"));
    FileMessage->setAlignment(Qt::AlignCenter);
    FileMessage->setWordWrap(true);
    FileMessage->setStyleSheet(QStringLiteral("color: #c8c8c8; background: transparent;"));
    FileMessage->setProperty("tag", -1000);
    FileMessage->hide();
    PanelImage->installEventFilter(this);
    AdvSplitter1->addWidget(PanelImage);

    PanelImageInfo = new QWidget(AdvSplitter1);
    PanelImageInfo->setObjectName(QStringLiteral("PanelImageInfo"));
    PanelImageInfo->setMinimumWidth(SplitterMinSize);
    auto* infoLayout = new QVBoxLayout(PanelImageInfo);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    AdvSplitter1->addWidget(PanelImageInfo);
    // Width gained or lost when the window is resized goes to the picture, while the panel keeps
    // its own.
    AdvSplitter1->setStretchFactor(0, 1);
    AdvSplitter1->setStretchFactor(1, 0);

    PanelBottom = new QWidget(this);
    PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
    PanelBottom->installEventFilter(this);
    column->addWidget(PanelBottom);
    btCancel = new QPushButton(QStringLiteral("ALS_OK"), PanelBottom);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setToolTip(QStringLiteral("ALS_MCNAME_CANCEL_TT"));
    btCancel->setCursor(Qt::PointingHandCursor);
    btCancel->setDefault(true);
    connect(btCancel, &QPushButton::clicked, this, &TFormImageView::btCancelClick);
    btShowInfo = new QPushButton(PanelBottom);
    btShowInfo->setObjectName(QStringLiteral("btShowInfo"));
    btShowInfo->setToolTip(QStringLiteral("ALS_IMAGE_INFO_TT"));
    btShowInfo->setCursor(Qt::PointingHandCursor);
    // Without auto-default, Enter keeps going to btCancel even while this button has the focus.
    btShowInfo->setAutoDefault(false);
    connect(btShowInfo, &QPushButton::clicked, this, &TFormImageView::btShowInfoClick);

    ImageContainer->OnMouseMove = [this](Qt::KeyboardModifiers, int, int) {
        // The wheel reaches the picture without a click.
        if (!ImageContainer->hasFocus()) ImageContainer->FocusContainer();
    };
    FormCreate();
    AddKeys();
}

// A form destroyed without passing through done() still gets its closing hook here. The container
// drops the session before FOwnSession is freed, because its display windows were made from that
// session.
TFormImageView::~TFormImageView() {
    if (!FClosed) FormClose();
    ImageContainer->SetSession(nullptr);
    if (FOwnSession) FreeImageSession(FOwnSession);
    FOwnSession = nullptr;
}

// The steps depend on each other: the tag is set before the caption is made from it, the window
// bounds before the panel width is derived from them, and the container is set up before its
// colour is copied to the panel.
void TFormImageView::FormCreate() {
    DisplayProfileName.clear();
    setWindowOpacity(0); // opaque once the first picture is drawn
    PrepareForm(this);
    SetButtonGlyph(btCancel, 4);
    // UpdateShowInfoCaption writes the setting back from this tag, so the tag has to take the
    // stored value first.
    btShowInfo->setProperty("tag", Settings.ViewerInfoVisible != 0 ? 1 : 0);
    UpdateShowInfoCaption();
    ArrangeBottomBar();

    const QSize screen =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize();
    const int sw = ScreenWidth > 0 ? ScreenWidth : screen.width();
    const int sh = ScreenHeight > 0 ? ScreenHeight : screen.height();
    // The default size is 70 percent of the screen, not below the window's minimum. A 1920 x 1080
    // screen gives 1344 x 756.
    const int h = std::max(300, Round(0.7 * sh));
    const int w = std::max(600, Round(0.7 * sw));
    DefaultBounds = QRect(580, 263, w, h);
    QRect bounds = DefaultBounds;
    // Left, top, width and height are taken over one by one. A value below its limit counts as not
    // stored, so a stored width of 700 leaves the default width in place while a stored left is
    // still used.
    if (Settings.ViewerLeft >= -31999) bounds.moveLeft(Settings.ViewerLeft);
    if (Settings.ViewerTop >= -31999) bounds.moveTop(Settings.ViewerTop);
    if (Settings.ViewerWidth >= 800) bounds.setWidth(Settings.ViewerWidth);
    if (Settings.ViewerHeight >= 700) bounds.setHeight(Settings.ViewerHeight);
    // Stored bounds that lie on no current monitor, for instance after a screen was unplugged, are
    // given up as a whole, and the default size is centred on the primary screen.
    Centred = !IsWindowRectOnMonitor(bounds.left(), bounds.top(), bounds.width(), bounds.height());
    if (Centred) bounds = DefaultBounds;
    // At its first opening the window is meant to be seen whole: the designed place only when it fits there.
    const bool storedPlace = Settings.ViewerLeft >= -31999 || Settings.ViewerTop >= -31999;
    QScreen* screenOf = QGuiApplication::primaryScreen();
    // On a 1366 x 768 screen the default is 956 x 538 at 580, 263. Its right edge would lie near
    // 1536, beyond the screen, so the window is centred instead.
    if (!Centred && !storedPlace && screenOf && !screenOf->availableGeometry().contains(bounds))
        Centred = true;
    if (Centred && screenOf) bounds.moveCenter(screenOf->availableGeometry().center());
    // Kept before the window may be maximised, because these are the bounds that FormCloseQuery
    // stores for a maximised window.
    NormalBounds = bounds;
    setGeometry(bounds);
    if (Settings.ViewerMaximized == 1) setWindowState(windowState() | Qt::WindowMaximized);

    // A stored width of 0 means none yet, and the panel takes 30 percent of the window. For a
    // width of 1344 that is 403, which leaves 936 for the picture after the handle's 5.
    const int infoWidth = Settings.ViewerInfoWidth != 0
                              ? std::max(SplitterMinSize, int(Settings.ViewerInfoWidth))
                              : std::max(SplitterMinSize, Round(0.3 * bounds.width()));
    AdvSplitter1->setSizes(
        {std::max(1, bounds.width() - infoWidth - AdvSplitter1->handleWidth()), infoWidth});

    CreateInfoFrame();
    SetupContainer();
    SetPanelColor(PanelImageInfo, ImageContainer->Color());
    PendingInfoFile.clear();
    Closing = false;
    Shown = false;
}

// The empty file name clears the frame's content. No session is shown yet, so no preview is
// rendered here.
void TFormImageView::CreateInfoFrame() {
    InfoFrame = CreateWindowInfoFrame(PanelImageInfo, false, SettingsPath);
    InfoFrame->AppName = QStringLiteral("Import");
    LoadInfoPreview(QString());
    PrepareForm(InfoFrame);
}

// The right button drags the picture and the left one shows the lens, so the two do not compete
// for a press. The window is not visible yet, and the setters therefore only mark the picture as
// outdated.
void TFormImageView::SetupContainer() {
    ImageContainer->SetShowScrollBars(true);
    ImageContainer->DragByMouse = dbmRight;
    ImageContainer->ShowMagnifyingLens = dbmLeft;
    ImageContainer->SetResampleModel(rmQualityAdaptive, false);
    ImageContainer->SetScaleMode(stFitWindow);
    ImageContainer->StereoMode = icsmNone;
    ImageContainer->MagnifyingLensSize = 300;
    ImageContainer->DragAccelerator = 3.0;
    ImageContainer->TransparencyMode = 0x2000000;
}

void TFormImageView::AddKeys() {
    // Stepping through the files and zooming; shortcuts, so a focused button does not take the arrows.
    auto key = [this](const QKeySequence& seq, std::function<void()> action) {
        auto* s = new QShortcut(seq, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, std::move(action));
    };
    for (const QKeySequence& k :
         {QKeySequence(Qt::Key_Right), QKeySequence(Qt::Key_PageDown), QKeySequence(Qt::Key_Space)})
        key(k, [this] { StepFile(1); });
    for (const QKeySequence& k :
         {QKeySequence(Qt::Key_Left), QKeySequence(Qt::Key_PageUp), QKeySequence(Qt::Key_Backspace)})
        key(k, [this] { StepFile(-1); });
    // An index of -1, meaning no place in the list, fails this test and the one for End, so both
    // keys do nothing without a valid list position.
    key(QKeySequence(Qt::Key_Home), [this] {
        if (FileIndex > 0) ShowFileAt(0);
    });
    key(QKeySequence(Qt::Key_End), [this] {
        if (FileIndex >= 0 && FileIndex < Files.size() - 1) ShowFileAt(int(Files.size()) - 1);
    });
    // Plus and Equal share a key on many keyboards, so both are bound and zooming in works without
    // Shift.
    for (const QKeySequence& k : {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal),
                                  QKeySequence(Qt::ControlModifier | Qt::Key_Plus),
                                  QKeySequence(Qt::ControlModifier | Qt::Key_Equal)})
        key(k, [this] { ImageContainer->ZoomInStep(); });
    for (const QKeySequence& k :
         {QKeySequence(Qt::Key_Minus), QKeySequence(Qt::ControlModifier | Qt::Key_Minus)})
        key(k, [this] { ImageContainer->ZoomOutStep(); });
    for (const QKeySequence& k : {QKeySequence(Qt::Key_0), QKeySequence(Qt::ControlModifier | Qt::Key_0)})
        key(k, [this] { ImageContainer->ZoomToFitWindow(); });
    key(QKeySequence(Qt::Key_1), [this] { ImageContainer->ZoomToActualSize(); });
}

// ---- Showing files ----

void TFormImageView::SetCaption(const QString& fileName, bool fileNameOnly) {
    // Spaces are trimmed before the length is measured, and only a caption of more than 200
    // characters goes through ShortenText.
    QString caption = fileNameOnly ? QFileInfo(fileName).fileName() : fileName;
    caption = caption.trimmed();
    if (caption.size() > 200) caption = ShortenText(caption, 200, true);
    setWindowTitle(caption);
}

// ShownSession is set before the information is loaded, because LoadInfoPreview renders its
// miniature from that field. With the panel hidden the work is put off: the name waits in
// PendingInfoFile until btShowInfoClick.
void TFormImageView::ShowImage(const QString& fileName, ImageSession* session, bool fileNameOnly) {
    ShownSession = session;
    ShownFile = fileName;
    FFileNameOnly = fileNameOnly;
    FileMessage->hide();
    // From here on the container no longer uses the session it showed before, which lets
    // ShowFileAt free that one afterwards.
    ImageContainer->SetSession(session);
    SetCaption(fileName, fileNameOnly);
    if (btShowInfo->property("tag").toInt() == 1) {
        PendingInfoFile.clear();
        LoadInfoPreview(fileName);
    } else {
        PendingInfoFile = fileName;
        PanelImageInfo->hide();
    }
}

// MonitorProfileName is read at this moment, so the owner has to set it first. A repeated call
// with the same display profile returns early and would not pass on a changed one.
void TFormImageView::SetDisplayProfile(const QString& profileName) {
    if (profileName == DisplayProfileName) return;
    DisplayProfileName = profileName;
    ImageContainer->SetMonitorProfiles(profileName, MonitorProfileName);
}

// An index outside the list becomes -1, and StepFile then refuses to move.
void TFormImageView::SetFileList(const QStringList& files, int index) {
    Files = files;
    FileIndex = index >= 0 && index < files.size() ? index : -1;
}

// Any direction that is not negative steps forward. The list does not wrap: with three files and
// index 2, a step of +1 gives 3 and returns false.
bool TFormImageView::StepFile(int direction) {
    const int index = FileIndex + (direction < 0 ? -1 : 1);
    if (FileIndex < 0 || index < 0 || index >= Files.size()) return false;
    return ShowFileAt(index);
}

// Loads the file and swaps the sessions. The busy hook is switched off again before the result is
// looked at, so a failed load clears it too.
bool TFormImageView::ShowFileAt(int index) {
    if (index < 0 || index >= Files.size()) return false;
    const QString path = Files[index];
    if (OnBusy) OnBusy(true);
    QString error;
    ImageSession* session = LoadViewerImage(path, error);
    if (OnBusy) OnBusy(false);
    // The position moves even when the load failed, so the next key press goes past an unreadable
    // file instead of trying it again.
    FileIndex = index;
    ImageSession* previous = FOwnSession;
    if (!session) {
        ShowLoadFailure(path, error);
    } else {
        // Each new picture starts fitted to the window, whatever zoom the one before it had.
        ImageContainer->SetScaleMode(stFitWindow);
        ShowImage(path, session, FFileNameOnly);
        // Taken over after ShowImage has moved the container to the new session, so that the
        // previous one is no longer in use when it is freed below.
        FOwnSession = session;
        ImageContainer->RedrawNow();
    }
    // The container has let go of the picture it showed before.
    if (previous && previous != FOwnSession) {
        if (ShownSession == previous) ShownSession = nullptr;
        FreeImageSession(previous);
        if (!session) FOwnSession = nullptr;
    }
    return session != nullptr;
}

// Empties the container and puts the translated reason with the bare file name in its place. With
// ShownSession null the panel can still list the file's information, but without a miniature.
void TFormImageView::ShowLoadFailure(const QString& fileName, const QString& errorKey) {
    ImageContainer->SetSession(nullptr);
    ShownSession = nullptr;
    ShownFile = fileName;
    SetCaption(fileName, FFileNameOnly);
    FileMessage->setText(GetLanguageText(errorKey, true) + QStringLiteral("\n\n") +
                         QFileInfo(fileName).fileName());
    FileMessage->setGeometry(PanelImage->rect().adjusted(20, 20, -20, -20));
    FileMessage->show();
    // The label and the container are siblings, so the label has to be raised to lie on top.
    FileMessage->raise();
    if (btShowInfo->property("tag").toInt() == 1)
        LoadInfoPreview(fileName);
    else
        PendingInfoFile = fileName;
}

// Fills the panel for a file, or clears it when the name is empty or the file is gone. The
// miniature comes from the session already loaded, so the file is not decoded a second time here.
void TFormImageView::LoadInfoPreview(const QString& fileName) {
    if (!InfoFrame) return;
    // Cleared first, so a file without a usable session does not keep the miniature of the one
    // before.
    InfoFrame->Preview = QImage();
    if (!fileName.isEmpty() && SafeFileExists(fileName)) {
        int w = 0, h = 0;
        if (ShownSession && GetSessionSize(ShownSession, w, h)) {
            // The longer side becomes 300: 6000 x 4000 gives 300 x 200, and a small picture is
            // enlarged in the same way. The floor of 1 keeps very narrow pictures valid, since
            // 6000 x 10 would otherwise round to a height of 0.
            const double k = double(PreviewSide) / std::max(w, h);
            QImage preview(std::max(1, Round(w * k)), std::max(1, Round(h * k)), QImage::Format_RGB32);
            const QColor background = PanelImageInfo->palette().color(QPalette::Window);
            preview.fill(background);
            HQliw window = nullptr;
            // A window of its own, freed below, so the container's windows and their state are not
            // touched by the miniature.
            CreateSessionWindow(ShownSession, window);
            if (window) {
                QLIW_SetTransparency(window, 0);
                // The monitor profile is applied just for this drawing, and each apply needs the
                // matching restore after it.
                if (Browser) Browser->ApplyMonitorProfile();
                QPainter p(&preview);
                DrawSessionWindow(window, p, preview.rect(), background, 0, 3, 0, 0, 0);
                p.end();
                if (Browser) Browser->RestoreMonitorProfile();
                FreeSessionWindow(window);
            }
            InfoFrame->Preview = preview;
        }
        InfoFrame->rpHistogramResize();
        InfoFrame->FileName = fileName;
        InfoFrame->SetScrollBarVisible(true);
    } else {
        InfoFrame->FileName.clear();
    }
    // A hidden frame is refreshed before it is shown, so it does not appear with the previous
    // file's values.
    if (InfoFrame->isVisible())
        InfoFrame->RefreshInfo();
    else {
        InfoFrame->RefreshInfo();
        InfoFrame->show();
    }
    PanelImageInfo->update();
}

// ---- Bottom bar and the information button ----

void TFormImageView::UpdateShowInfoCaption() {
    // The caption names what a click will do, so a visible panel gets the text for hiding. The
    // setting is updated here too, which is why each change of the tag is followed by this call.
    const bool shown = btShowInfo->property("tag").toInt() == 1;
    btShowInfo->setText(GetLanguageTextCap(shown ? "ALS_IMAGE_INFO_HIDE" : "ALS_IMAGE_INFO_SHOW"));
    Settings.ViewerInfoVisible = btShowInfo->property("tag").toInt() > 0 ? 1 : 0;
}

// The information button is as wide as the longer of its two captions plus 40, so it keeps its
// size when toggled. The bar leaves 11 pixels above and below: buttons 28 high give a bar of 50.
void TFormImageView::ArrangeBottomBar() {
    btCancel->adjustSize();
    const int buttonHeight = std::max(btCancel->sizeHint().height(), 28);
    btCancel->resize(std::max(btCancel->sizeHint().width() + 24, 90), buttonHeight);
    PanelBottom->setFixedHeight(buttonHeight + 22);
    btCancel->move(btCancel->x(), 11);
    const QFontMetrics fm(btShowInfo->font());
    const int text = std::max(fm.horizontalAdvance(GetLanguageTextCap("ALS_IMAGE_INFO_SHOW")),
                              fm.horizontalAdvance(GetLanguageTextCap("ALS_IMAGE_INFO_HIDE")));
    btShowInfo->setGeometry(btShowInfo->x(), 11, text + 40, buttonHeight);
    PanelBottomResize();
}

// The buttons are aligned from the right, and btCancel goes first because the other is placed from
// it. In a bar of 900, a btCancel 90 wide lands at 799, and a btShowInfo 120 wide lands at 672.
void TFormImageView::PanelBottomResize() {
    btCancel->move(PanelBottom->width() - btCancel->width() - 11, btCancel->y());
    btShowInfo->move(btCancel->x() - btShowInfo->width() - 7, btShowInfo->y());
}

// The button is disabled while the information loads, so a second click cannot toggle the tag
// halfway. PendingInfoFile is emptied after loading, and hiding and showing the panel again does
// not repeat the work.
void TFormImageView::btShowInfoClick() {
    const bool show = btShowInfo->property("tag").toInt() != 1;
    btShowInfo->setProperty("tag", show ? 1 : 0);
    btShowInfo->setEnabled(false);
    if (show) {
        if (!PendingInfoFile.isEmpty()) {
            if (OnBusy) OnBusy(true);
            LoadInfoPreview(PendingInfoFile);
            if (OnBusy) OnBusy(false);
            PendingInfoFile.clear();
        }
        PanelImageInfo->show();
    } else {
        PanelImageInfo->hide();
    }
    UpdateShowInfoCaption();
    btShowInfo->setEnabled(true);
}

// In a dialog reject() leads to done(), where the settings are stored and the session's windows
// released.
void TFormImageView::btCancelClick() {
    reject();
}

// One of five points, the centre or a corner, is enough. For a 1920 x 1080 monitor at 0, 0 the
// accepted range is 100 to 1819 across and 100 to 979 down. A 1344 x 756 window at -800, 200
// passes through its top right corner at 543, 200.
bool TFormImageView::IsWindowRectOnMonitor(int left, int top, int width, int height) {
    try {
        const QPoint points[] = {{left + width / 2, top + height / 2},
                                 {left, top},
                                 {left + width - 1, top},
                                 {left, top + height - 1},
                                 {left + width - 1, top + height - 1}};
        for (QScreen* screen : QGuiApplication::screens()) {
            const QRect g = screen->geometry();
            // Edges included: the classic rectangle's right and bottom count as inside.
            const int l = g.left() + 100, t = g.top() + 100;
            const int r = g.left() + g.width() - 101, b = g.top() + g.height() - 101;
            for (const QPoint& p : points)
                if (p.x() >= l && p.x() <= r && p.y() >= t && p.y() <= b) return true;
        }
    } catch (...) {
    }
    return false;
}

// ---- Life cycle ----

void TFormImageView::showEvent(QShowEvent* event) {
    // The event can come more than once, for example after the window was hidden, and FActivated
    // keeps the later ones from repeating the first activation.
    TFrmBase::showEvent(event);
    if (!FActivated && OnFormShow) OnFormShow();
    // Some window managers never activate a window; the first draw must not wait for it.
    QTimer::singleShot(50, this, [this] { FormActivate(); });
}

bool TFormImageView::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) FormActivate();
    return TFrmBase::event(e);
}

// Reached from the activation event and from the timer in showEvent; whichever comes first does
// the work and the other returns at the flag.
void TFormImageView::FormActivate() {
    if (FActivated || Closing) return;
    FActivated = true;
    if (InfoFrame && InfoFrame->isVisible()) {
        // Laid out for the size the window took; the file was read when it was shown.
        InfoFrame->RelayoutInfo();
        // The histogram takes the size the layout gave it.
        InfoFrame->rpHistogramResize();
    }
    const QColor view =
        DesignColors.ViewBackgroundColor.isValid() ? DesignColors.ViewBackgroundColor : FormColor;
    SetPanelColor(PanelImage, view);
    ImageContainer->SetColor(view);
    // The picture is drawn and the pending events are handled while the window is still
    // transparent, so the user does not see an empty frame before it turns opaque.
    ImageContainer->RedrawNow();
    QApplication::processEvents();
    setWindowOpacity(1);
    QApplication::processEvents();
    if (btCancel->isEnabled() && btCancel->isVisible()) btCancel->setFocus();
    // From now on TrackBounds records moves and sizes. Those before this point come from placing
    // the window, not from the user.
    Shown = true;
    update();
}

void TFormImageView::changeEvent(QEvent* event) {
    TFrmBase::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) TrackBounds();
}

void TFormImageView::moveEvent(QMoveEvent* event) {
    TFrmBase::moveEvent(event);
    TrackBounds();
}

void TFormImageView::resizeEvent(QResizeEvent* event) {
    TFrmBase::resizeEvent(event);
    TrackBounds();
}

// Records the bounds of the normal state alone. A maximised, minimised or full-screen size would
// otherwise replace the one the window should return to.
void TFormImageView::TrackBounds() {
    if (Closing || !Shown ||
        windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        return;
    NormalBounds = geometry();
    Settings.ViewerWidth = NormalBounds.width();
    Settings.ViewerHeight = NormalBounds.height();
    Settings.ViewerLeft = NormalBounds.left();
    Settings.ViewerTop = NormalBounds.top();
}

// The events are passed on to the base in every case, so the watched panels still handle their own
// resizing.
bool TFormImageView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == PanelBottom) PanelBottomResize();
        if (watched == PanelImage && !Closing) {
            FileMessage->setGeometry(PanelImage->rect().adjusted(20, 20, -20, -20));
            // Draws that are already queued run now instead of at the next timer tick, which keeps
            // the picture in step with the splitter.
            ImageContainer->FlushJobs(false, false);
        }
    }
    return TFrmBase::eventFilter(watched, event);
}

// Closing is set first, which stops TrackBounds from writing during the rest of the closing. A
// maximised window stores its last normal bounds, and a minimised one leaves the values that
// TrackBounds wrote last.
void TFormImageView::FormCloseQuery() {
    Closing = true;
    const Qt::WindowStates state = windowState();
    Settings.ViewerMaximized = state & Qt::WindowMaximized ? 1 : 0;
    if (state & Qt::WindowMaximized) {
        Settings.ViewerWidth = NormalBounds.width();
        Settings.ViewerHeight = NormalBounds.height();
        Settings.ViewerLeft = NormalBounds.left();
        Settings.ViewerTop = NormalBounds.top();
    } else if (!(state & Qt::WindowMinimized)) {
        const QRect g = geometry();
        Settings.ViewerWidth = g.width();
        Settings.ViewerHeight = g.height();
        Settings.ViewerLeft = g.left();
        Settings.ViewerTop = g.top();
    }
    // The panel keeps the width the user gave it.
    if (PanelImageInfo->isVisible() && PanelImageInfo->width() >= SplitterMinSize)
        Settings.ViewerInfoWidth = PanelImageInfo->width();
}

// FClosed keeps done() and the destructor from both running this. The display windows go here,
// while the sessions they were made from still exist.
void TFormImageView::FormClose() {
    FClosed = true;
    if (OnFormClose) OnFormClose();
    ImageContainer->ReleaseDisplayWindows();
}

void TFormImageView::done(int result) {
    // A conversion of the next picture (dcraw) ends with the window instead of at its time limit.
    StopRunningProcesses();
    // Has to run before the base hides the window: a child of a hidden window reports that it is
    // not visible, and the panel's width would then not be stored.
    if (!Closing) FormCloseQuery();
    if (!FClosed) FormClose();
    TFrmBase::done(result);
}
