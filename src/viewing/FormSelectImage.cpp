/*
 * Runs a modal dialog in which the user browses folders and picks files, a folder or a name to
 * save under. SelectFilesBrowserForm drives it: it makes the dialog, prepares it in three steps,
 * runs it and copies the answers into the caller's info. Tree, thumbnail browser and source check
 * box all lead to OnSetImageBrowserFolder, which empties the selection and sets FBrowsedFolder.
 * Selection changes go into FInit.Selected, and single-shot timers then refresh title, hint and
 * information panel. FClosing shuts out late events once closing has begun; FSyncingTree and
 * FSelectingByProgram keep the program's own changes from being taken for the user's.
 */
#include "viewing/FormSelectImage.h"

#include "browser/database/DataBaseService.h"
#include "browser/strip/StripView.h"
#include "browser/tree/ShellTree.h"
#include "common/AppFolders.h"
#include "common/FileRoutines.h"
#include "common/ImageLoading.h"
#include "common/LanguageTexts.h"
#include "common/StartupParams.h"
#include "controls/ColorBevel.h"
#include "controls/FlatLabel.h"
#include "controls/FormLocalize.h"
#include "controls/Glyphs.h"
#include "controls/Messages.h"
#include "platform/imaging/ImagingSession.h"
#include "platform/shell/ShellPaths.h"
#include "viewing/ImageInfo.h"
#include "viewing/InfoFrame.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtDebug>
#include <cmath>
#include <utility>

namespace {
// The dialog now alive, for code that holds no pointer to it. The constructor sets it, and the
// destructor clears it only if it still points to the dialog being destroyed, so a newer one is
// not lost.
TFormSelectImage* gCurrent = nullptr;

// Ends in a slash, like FBrowsedFolder, so a name can be appended directly.
QString FolderOfFile(const QString& file) {
    return IncludeTrailingSlash(QFileInfo(file).absolutePath());
}

// An icon missing from the theme is replaced by one of the widget style, so the button does not
// stay blank on a system with a sparse theme.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    InitIconTheme();
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
    return icon.isNull() ? QApplication::style()->standardIcon(fallback) : icon;
}

// Lays out a panel below the browser: a separator line on top (hidden with the panel), then its controls.
void WithTopLine(QWidget* panel, const char* lineName, QLayout* controls) {
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    // The controls keep the spacing of the look; a nested layout would take the column's.
    controls->setSpacing(column->spacing());
    column->setSpacing(0);
    column->addWidget(NewSeparatorLine(panel, QString::fromLatin1(lineName)));
    column->addLayout(controls);
}

QToolButton* MakeToolButton(QWidget* parent, const char* name, const QIcon& icon, const QString& hint,
                            bool checkable) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(icon);
    b->setIconSize(QSize(20, 20));
    b->setToolTip(hint);
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    b->setFixedSize(30, 30);
    return b;
}

// A name as it may be typed: none of the characters a file or folder name cannot hold (a paste is refused
// just as well).
QValidator* NameValidator(QObject* parent) {
    // The dot is among the refused characters, so no extension can be typed into the name;
    // SaveFileName adds the one of the chosen type. An empty text matches too, and the callers
    // test for it themselves.
    return new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[^\\\\/:*.?\"<>|\\x00-\\x1f]*")), parent);
}

bool HasCode(const std::vector<int>& codes, int code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

QString WithHintSuffix(const QString& hint, const char* suffix) {
    return hint + QLatin1Char('\n') + QString::fromLatin1(suffix);
}
} // namespace

// Shared by all dialogs of this class. An empty function means that nobody listens, so it is
// tested before each call.
std::function<void()> TFormSelectImage::OnBoundsChanged;

TFormSelectImage* TFormSelectImage::Current() {
    return gCurrent;
}

TFormSelectImage_Init MakeSelectDialogInit(const TFormSelectImage_OwnerInfo& info, const QString& titleKey,
                                           TSelectFilesKind kind) {
    TFormSelectImage_Init init;
    init.Owner = info;
    // SourceFile is set only for a file that exists; an empty one later means that there is no
    // source folder to offer. The source's folder becomes the start only when the caller asks for
    // it.
    if (!info.FileName.isEmpty() && SafeFileExists(info.FileName)) {
        init.SourceFile = info.FileName;
        init.StartFolder = info.GotoSourceFolder ? FolderOfFile(info.FileName) : info.StartFolder;
    } else {
        init.StartFolder = info.StartFolder;
    }
    if (kind == sfkSave) {
        init.SaveName = info.SaveName;
        bool ok = false;
        const int session = info.PreviewSession.trimmed().toInt(&ok);
        // A text that is not a number gives session 0, which PreviewPicture takes as no picture.
        init.PreviewSession = ok ? session : 0;
    }
    // The caller's own title wins over the one looked up by key. With neither, the title stays
    // empty and InitDialog puts in one that fits the kind.
    init.Title = !info.Title.isEmpty() ? info.Title
                 : titleKey.isEmpty()  ? QString()
                                       : GetLanguageTextCap(titleKey);
    init.Kind = kind;
    init.FilterIndex = info.FilterIndex;
    return init;
}

// The results are emptied first, so an empty list tells the caller that the user cancelled, that
// nothing valid was chosen or that the dialog failed. The info is both input and output.
void SelectFilesBrowserForm(TFormSelectImage_OwnerInfo& info, const QString& titleKey, QStringList& results,
                            TSelectFilesKind kind) {
    results.clear();
    // The dialog may be destroyed while exec runs its own event loop, for example together with
    // its owner. The QPointer is then null, and the test after exec returns before the dead object
    // is touched.
    QPointer<TFormSelectImage> dialog;
    try {
        dialog = new TFormSelectImage(info.Owner, MakeSelectDialogInit(info, titleKey, kind));
        // The order matters: InitDialog sets the button texts for the kind of dialog, and
        // ArrangeBottomBar measures those texts to size the buttons.
        dialog->InitDialog();
        dialog->FillFileTypeLists();
        dialog->ArrangeBottomBar();
        BeforeModalDialog(dialog);
        const int answer = dialog->exec();
        AfterModalDialog(dialog);
        if (!dialog) return;
        if (answer == QDialog::Accepted) {
            QStringList chosen;
            if (kind == sfkSelectFolder)
                chosen << dialog->BrowsedFolder();
            else if (kind == sfkSave)
                chosen << dialog->SaveFileName();
            else
                chosen = dialog->Selection();
            // BrowsedFolder and SaveFileName can give an empty text when there is no valid answer.
            // It is removed so that the caller gets an empty list and not a list holding an empty
            // name.
            chosen.removeAll(QString());
            // The dialog is hidden again by now, so isVisible would be false for all its controls;
            // isVisibleTo tells whether the box was on offer. A box that was not offered leaves
            // the caller's setting as it was.
            if (dialog->cbGotoSourceFolder->isVisibleTo(dialog))
                info.GotoSourceFolder = dialog->cbGotoSourceFolder->isChecked();
            if (kind == sfkSave) {
                if (dialog->cbEncrypt->isVisibleTo(dialog))
                    info.SaveEncrypted = dialog->cbEncrypt->isChecked();
                if (dialog->cbRemoveMetadata->isVisibleTo(dialog))
                    info.RemoveMetadata = dialog->cbRemoveMetadata->isChecked();
                // Type and quality are packed into one number: type 2 with quality 3 gives 203,
                // which InitDialog takes apart again. An empty list has index -1 and counts as 0.
                info.FilterIndex = std::max(0, dialog->cmbSaveType->currentIndex()) * 100 +
                                   std::max(0, dialog->cmbJpegQuality->currentIndex());
            } else if (dialog->ChosenFileType() >= 0) {
                info.FilterIndex = dialog->ChosenFileType();
            }
            results = chosen;
        }
        // Also after Cancel: where the user was.
        const QString shown = dialog->BrowsedFolder();
        // A folder that has gone meanwhile is returned as empty, and the next dialog then falls
        // back on its stored folder.
        info.StartFolder =
            !shown.isEmpty() && SafeDirectoryExists(shown) ? IncludeTrailingSlash(shown) : QString();
        // Like the folder, this is taken over after Cancel as well. An entry whose data is not a
        // number of 0 or more leaves the caller's value alone.
        if (dialog->cmbStereo->count() > 0) {
            bool ok = false;
            const int value = dialog->cmbStereo->currentData().toString().toInt(&ok);
            if (ok && value >= 0) info.StereoValue = value;
        }
    } catch (const std::exception& e) {
        // Half a list is no choice: it counts as cancelled.
        qWarning("The select dialog failed: %s", e.what());
        results.clear();
    }
    if (info.Owner) info.Owner->update();
    // If the constructor threw, the pointer was never set, and deleting null does nothing.
    delete dialog;
}

// ---- Creation ----

TFormSelectImage::TFormSelectImage(QWidget* owner, const TFormSelectImage_Init& init)
    : TFrmBase(owner), FInit(init) {
    setObjectName("FormSelectImage");
    setModal(true);
    setMinimumSize(SelectDialogMinWidth, SelectDialogMinHeight);
    // Keeps the window invisible while it is laid out and filled; FirstActivation makes it opaque.
    setWindowOpacity(0);
    gCurrent = this;
    FIniFile =
        init.SettingsFile.isEmpty() ? SelectDialogIniPath(init.Owner.SettingsFolder) : init.SettingsFile;
    FSrgbProfile = SrgbProfilePath;

    auto timer = [this](const char* name, int ms) {
        auto* t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(ms);
        // Starting a single-shot timer that already runs begins its wait again, so a burst of
        // changes leads to one tick after the last of them.
        t->setSingleShot(true);
        return t;
    };
    TimerStartApp = timer("TimerStartApp", 200);
    TimerInfo = timer("TimerInfo", 200);
    TimerThumbSize = timer("TimerThumbSize", 100);
    TimerInfoHint = timer("TimerInfoHint", 500);
    TimerSelection = timer("TimerSelection", 50);
    connect(TimerStartApp, &QTimer::timeout, this, &TFormSelectImage::TimerStartAppTick);
    connect(TimerInfo, &QTimer::timeout, this, &TFormSelectImage::TimerInfoTick);
    connect(TimerThumbSize, &QTimer::timeout, this, &TFormSelectImage::ThumbRepeatTick);
    connect(TimerInfoHint, &QTimer::timeout, this, &TFormSelectImage::TimerInfoHintTick);
    connect(TimerSelection, &QTimer::timeout, this, &TFormSelectImage::TimerSelectionTick);

    // The order is fixed: the browser needs the controls, and the settings need both, since they
    // move the splitters, set buttons and fall back on the cell width that SetUpBrowser gave.
    BuildControls();
    SetUpBrowser();
    LoadDialogSettings();

    const QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    std::vector<QRect> monitors;
    for (const QScreen* s : QGuiApplication::screens())
        monitors.push_back(s->geometry());
    // Without any screen a plain 1280 x 1024 area is used, so the placing rule still has something
    // to work with.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    setGeometry(PlaceSelectDialog(FStored, area, monitors));

    PrepareForm(this);
    tbCancel->setToolTip(WithHintSuffix(tbCancel->toolTip(), "(Esc)"));
    tbShowInfo->setToolTip(WithHintSuffix(tbShowInfo->toolTip(), "(Ctrl + I)"));
    tbBiggerThumb->setToolTip(WithHintSuffix(tbBiggerThumb->toolTip(), "(Shift + Num+)"));
    tbSmallerThumb->setToolTip(WithHintSuffix(tbSmallerThumb->toolTip(), "(Shift + Num-)"));
    SetUpTree();
    SetUpInfoFrame();
    // A filter on the whole application sees a key before the focused control does, so the
    // shortcuts work wherever the focus is. It also sees the events of other windows, which
    // eventFilter has to sort out.
    qApp->installEventFilter(this);
}

TFormSelectImage::~TFormSelectImage() {
    // Comes first, so that the application no longer sends events here while the parts are taken
    // down.
    qApp->removeEventFilter(this);
    for (QTimer* t : {TimerStartApp, TimerInfo, TimerThumbSize, TimerInfoHint, TimerSelection})
        t->stop();
    // The tree's worker and the browser's loaders are joined before the controls they report to go.
    // Each pointer is cleared before its control goes: the event filter is still called while it is
    // destroyed.
    delete std::exchange(ShellTree, nullptr);
    if (InfoFrame) InfoFrame->Preview = QImage();
    delete std::exchange(InfoFrame, nullptr);
    if (ImageBrowser) ImageBrowser->viewport()->removeEventFilter(this);
    delete std::exchange(ImageBrowser, nullptr);
    // Override cursors are a stack, so the busy cursor set in done has to be taken off exactly
    // once. It stays on until here and so covers the teardown too.
    if (FCursorSet) QApplication::restoreOverrideCursor();
    if (gCurrent == this) gCurrent = nullptr;
}

// The splitters are nested: SplitterLeft holds the tree (index 0) and Panel1 (index 1), and
// SplitterRight inside Panel1 holds the browser (0) and the information panel (1).
// ApplyPanelLimits, SplitterLeftMoved and LoadDialogSettings address the parts by these positions,
// so the order of creation must stay.
void TFormSelectImage::BuildControls() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    PanelCenter = new QWidget(this);
    PanelCenter->setObjectName("PanelCenter");
    auto* centre = new QHBoxLayout(PanelCenter);
    centre->setContentsMargins(0, 0, 0, 0);
    SplitterLeft = new QSplitter(Qt::Horizontal, PanelCenter);
    SplitterLeft->setObjectName("SplitterLeft");
    // Together with the minimum widths of the panels this keeps the user from dragging one of them
    // away to nothing.
    SplitterLeft->setChildrenCollapsible(false);
    centre->addWidget(SplitterLeft);
    PanelTree = new QWidget(SplitterLeft);
    PanelTree->setObjectName("PanelTree");
    PanelTree->setMinimumWidth(SelectSplitterMin);
    new QVBoxLayout(PanelTree);
    PanelTree->layout()->setContentsMargins(0, 0, 0, 0);
    Panel1 = new QWidget(SplitterLeft);
    Panel1->setObjectName("Panel1");
    auto* panel1 = new QVBoxLayout(Panel1);
    panel1->setContentsMargins(0, 0, 0, 0);
    SplitterRight = new QSplitter(Qt::Horizontal, Panel1);
    SplitterRight->setObjectName("SplitterRight");
    SplitterRight->setChildrenCollapsible(false);
    panel1->addWidget(SplitterRight);
    // When the dialog is resized the added width goes to the right part and the tree keeps its
    // own; in the inner splitter it goes to the browser in the same way.
    SplitterLeft->setStretchFactor(0, 0);
    SplitterLeft->setStretchFactor(1, 1);

    PanelCenterBrowser = new QWidget(SplitterRight);
    PanelCenterBrowser->setObjectName("PanelCenterBrowser");
    PanelCenterBrowser->setMinimumWidth(SelectSplitterMin);
    auto* browser = new QVBoxLayout(PanelCenterBrowser);
    browser->setContentsMargins(0, 0, 0, 0);
    browser->setSpacing(0);
    ImageBrowser = new TStripView(PanelCenterBrowser);
    ImageBrowser->setObjectName("ImageBrowser");
    browser->addWidget(ImageBrowser, 1);
    PanelBottomBrowser = new QWidget(PanelCenterBrowser);
    PanelBottomBrowser->setObjectName("PanelBottomBrowser");
    auto* types = new QHBoxLayout;
    types->setContentsMargins(11, 5, 9, 5);
    WithTopLine(PanelBottomBrowser, "BevelFileType", types);
    // Flat when disabled: the panel is off while no folder is browsed.
    Label25 = new TFlatLabel(GetLanguageTextCap("ALS_FILE_TYPE") + QLatin1Char(':'), PanelBottomBrowser);
    Label25->setObjectName("Label25");
    cmbFileType = new QComboBox(PanelBottomBrowser);
    cmbFileType->setObjectName("cmbFileType");
    cmbFileType->setMaxVisibleItems(40);
    cmbFileType->setMinimumWidth(80);
    cmbFileType->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cbGotoSourceFolder = new QCheckBox(GetLanguageTextCap("ALS_GOTO_SOURCE_FOLDER"), PanelBottomBrowser);
    cbGotoSourceFolder->setObjectName("cbGotoSourceFolder");
    types->addWidget(Label25);
    types->addWidget(cmbFileType);
    types->addSpacing(11);
    types->addWidget(cbGotoSourceFolder);
    types->addStretch(1);
    browser->addWidget(PanelBottomBrowser);
    // Both lower panels are made for every kind of dialog, and InitDialog then hides what does not
    // apply. Other methods can thus use the controls of either without testing for null.
    BuildSavePanel();
    browser->addWidget(PanelBottomBrowser_Save);

    PanelFileInfo = new QWidget(SplitterRight);
    PanelFileInfo->setObjectName("PanelFileInfo");
    PanelFileInfo->setMinimumWidth(SelectSplitterMin);
    auto* info = new QVBoxLayout(PanelFileInfo);
    info->setContentsMargins(0, 0, 0, 0);
    PanelFileInfoCaption = new QLabel(PanelFileInfo);
    PanelFileInfoCaption->setObjectName("PanelFileInfoCaption");
    PanelFileInfoCaption->setAlignment(Qt::AlignCenter);
    PanelFileInfoCaption->setWordWrap(true);
    PanelFileInfoCaption->hide();
    info->addWidget(PanelFileInfoCaption);
    SplitterRight->setStretchFactor(0, 1);
    SplitterRight->setStretchFactor(1, 0);
    outer->addWidget(PanelCenter, 1);

    BuildSubfolderPanel();
    outer->addWidget(PanelSubfolder);
    BuildBottomBar();
    outer->addWidget(PanelBottom);

    connect(SplitterLeft, &QSplitter::splitterMoved, this, &TFormSelectImage::SplitterLeftMoved);
    // The activated signal of a combo box and the clicked signal of a check box come from the user
    // and not from setCurrentIndex or setChecked. Presetting them in code therefore does not
    // browse a folder.
    connect(cmbFileType, qOverload<int>(&QComboBox::activated), this, &TFormSelectImage::FileTypeChanged);
    connect(cbGotoSourceFolder, &QCheckBox::clicked, this, &TFormSelectImage::GotoSourceClicked);
}

void TFormSelectImage::BuildSubfolderPanel() {
    PanelSubfolder = new QWidget(this);
    PanelSubfolder->setObjectName("PanelSubfolder");
    auto* row = new QHBoxLayout(PanelSubfolder);
    row->setContentsMargins(11, 7, 11, 0);
    // Flat when disabled: the panel is off while the browsed folder does not exist.
    LabelSubfolder =
        new TFlatLabel(GetLanguageTextCap("ALS_NEW_FOLDER_NAME") + QLatin1Char(':'), PanelSubfolder);
    LabelSubfolder->setObjectName("LabelSubfolder");
    EditSubfolderName = new QLineEdit(PanelSubfolder);
    EditSubfolderName->setObjectName("EditSubfolderName");
    EditSubfolderName->setValidator(NameValidator(EditSubfolderName));
    // 255 is the usual limit for one name on common file systems.
    EditSubfolderName->setMaxLength(255);
    sbCreateSubfolder = new QToolButton(PanelSubfolder);
    sbCreateSubfolder->setObjectName("sbCreateSubfolder");
    sbCreateSubfolder->setIcon(ThemeIcon("dialog-ok-apply", QStyle::SP_DialogApplyButton));
    sbCreateSubfolder->setToolTip(GetLanguageTextCap("ALS_CREATE_FOLDER"));
    sbCreateSubfolder->setEnabled(false);
    sbHideNewSubfolder = new QToolButton(PanelSubfolder);
    sbHideNewSubfolder->setObjectName("sbHideNewSubfolder");
    sbHideNewSubfolder->setIcon(ThemeIcon("dialog-cancel", QStyle::SP_DialogCancelButton));
    sbHideNewSubfolder->setToolTip(GetLanguageTextCap("hint_cancel"));
    row->addWidget(LabelSubfolder);
    row->addWidget(EditSubfolderName, 1);
    row->addWidget(sbCreateSubfolder);
    row->addWidget(sbHideNewSubfolder);
    PanelSubfolder->hide();
    PanelSubfolder->setEnabled(false);
    // Blank text counts as empty here just as in CreateSubfolder. HandleShortcutKey reads this
    // enabled state to decide whether Enter makes the folder.
    connect(EditSubfolderName, &QLineEdit::textChanged, this,
            [this](const QString& text) { sbCreateSubfolder->setEnabled(!text.trimmed().isEmpty()); });
    connect(sbCreateSubfolder, &QToolButton::clicked, this, &TFormSelectImage::CreateSubfolder);
    connect(sbHideNewSubfolder, &QToolButton::clicked, this, [this] { ShowSubfolderPanel(false); });
}

void TFormSelectImage::BuildSavePanel() {
    PanelBottomBrowser_Save = new QWidget(PanelCenterBrowser);
    PanelBottomBrowser_Save->setObjectName("PanelBottomBrowser_Save");
    auto* grid = new QGridLayout;
    grid->setContentsMargins(11, 5, 9, 5);
    WithTopLine(PanelBottomBrowser_Save, "BevelSave", grid);
    EditSaveName = new QLineEdit(PanelBottomBrowser_Save);
    EditSaveName->setObjectName("EditSaveName");
    // InitDialog cuts the suggested name to the same length.
    EditSaveName->setMaxLength(1000);
    EditSaveName->setValidator(NameValidator(EditSaveName));
    cmbSaveType = new QComboBox(PanelBottomBrowser_Save);
    cmbSaveType->setObjectName("cmbSaveType");
    cmbJpegQuality = new QComboBox(PanelBottomBrowser_Save);
    cmbJpegQuality->setObjectName("cmbJpegQuality");
    cmbStereo = new QComboBox(PanelBottomBrowser_Save);
    cmbStereo->setObjectName("cmbStereo");
    cbEncrypt = new QCheckBox(GetLanguageTextCap("ALS_ENCRYPT"), PanelBottomBrowser_Save);
    cbEncrypt->setObjectName("cbEncrypt");
    cbRemoveMetadata = new QCheckBox(GetLanguageTextCap("ALS_REMOVE_METADATA"), PanelBottomBrowser_Save);
    cbRemoveMetadata->setObjectName("cbRemoveMetadata");
    sbCalculateSize = new QPushButton(GetLanguageTextCap("ALS_CALCULATE_SIZE"), PanelBottomBrowser_Save);
    sbCalculateSize->setObjectName("sbCalculateSize");
    sbCalculateSize->setToolTip(GetLanguageTextCap("ALS_CALCULATE_SIZE_TT"));
    grid->addWidget(
        new QLabel(GetLanguageTextCap("ALS_FILE_NAME") + QLatin1Char(':'), PanelBottomBrowser_Save), 0, 0);
    grid->addWidget(EditSaveName, 0, 1, 1, 3);
    grid->addWidget(
        new QLabel(GetLanguageTextCap("ALS_FILE_TYPE") + QLatin1Char(':'), PanelBottomBrowser_Save), 1, 0);
    grid->addWidget(cmbSaveType, 1, 1);
    grid->addWidget(cmbJpegQuality, 1, 2);
    grid->addWidget(cmbStereo, 1, 3);
    grid->addWidget(cbEncrypt, 2, 1);
    grid->addWidget(cbRemoveMetadata, 2, 2);
    grid->addWidget(sbCalculateSize, 2, 3);
    grid->setColumnStretch(1, 1);
    PanelBottomBrowser_Save->hide();
    connect(EditSaveName, &QLineEdit::textChanged, this, &TFormSelectImage::SaveOptionsChanged);
    // Unlike activated, this signal also comes when code changes the index or adds the first
    // entry, so InitDialog blocks it while it fills the lists.
    for (QComboBox* c : {cmbSaveType, cmbJpegQuality, cmbStereo})
        connect(c, qOverload<int>(&QComboBox::currentIndexChanged), this,
                &TFormSelectImage::SaveOptionsChanged);
    for (QCheckBox* c : {cbEncrypt, cbRemoveMetadata})
        connect(c, &QCheckBox::toggled, this, &TFormSelectImage::SaveOptionsChanged);
    connect(sbCalculateSize, &QPushButton::clicked, this, &TFormSelectImage::CalculateSize);
}

void TFormSelectImage::BuildBottomBar() {
    PanelBottom = new QWidget(this);
    PanelBottom->setObjectName("PanelBottom");
    auto* bar = new QHBoxLayout(PanelBottom);
    bar->setContentsMargins(11, 7, 11, 7);
    bar->setSpacing(4);
    tbSmallerThumb =
        MakeToolButton(PanelBottom, "tbSmallerThumb", ThemeIcon("zoom-out", QStyle::SP_ArrowDown),
                       GetLanguageTextCap("ALS_SMALLER_THUMBS"), false);
    tbBiggerThumb = MakeToolButton(PanelBottom, "tbBiggerThumb", ThemeIcon("zoom-in", QStyle::SP_ArrowUp),
                                   GetLanguageTextCap("ALS_BIGGER_THUMBS"), false);
    tbShowFileNames = MakeToolButton(PanelBottom, "tbShowFileNames",
                                     ThemeIcon("edit-rename", QStyle::SP_FileDialogListView),
                                     GetLanguageTextCap("ALS_SHOW_FILE_NAMES"), true);
    tbShowInfo =
        MakeToolButton(PanelBottom, "tbShowInfo", ThemeIcon("documentinfo", QStyle::SP_FileDialogInfoView),
                       GetLanguageTextCap("ALS_SHOW_FILE_INFO"), true);
    // Set before the toggled signals are connected below, so that neither SetThumbWidth nor
    // ToggleInfoPanel runs while the dialog is still being built.
    tbShowFileNames->setChecked(true);
    tbShowInfo->setChecked(true);
    PanelFileName = new QLabel(PanelBottom);
    PanelFileName->setObjectName("PanelFileName");
    // Without this a label guesses the format, and a file name with something like a tag in it
    // would be shown as rich text.
    PanelFileName->setTextFormat(Qt::PlainText);
    // With the ignored width a long path is cut off at the label's edge instead of widening the
    // dialog.
    PanelFileName->setMinimumWidth(1);
    PanelFileName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    tbCreateFolder = new QPushButton(ThemeIcon("folder-new", QStyle::SP_FileDialogNewFolder),
                                     GetLanguageTextCap("ALS_CREATE_FOLDER"), PanelBottom);
    tbCreateFolder->setObjectName("tbCreateFolder");
    tbOk = new QPushButton(GetLanguageTextCap("ALS_OK"), PanelBottom);
    tbOk->setObjectName("tbOk");
    tbOk->setDefault(true);
    // Stays off until a folder is browsed, a file is chosen or a full save name exists, depending
    // on the kind.
    tbOk->setEnabled(false);
    tbCancel = new QPushButton(GetLanguageTextCap("hint_cancel"), PanelBottom);
    tbCancel->setObjectName("tbCancel");
    tbCancel->setToolTip(GetLanguageTextCap("hint_cancel"));
    for (QWidget* w : {static_cast<QWidget*>(tbSmallerThumb), static_cast<QWidget*>(tbBiggerThumb),
                       static_cast<QWidget*>(tbShowFileNames), static_cast<QWidget*>(tbShowInfo)})
        bar->addWidget(w);
    bar->addSpacing(11);
    bar->addWidget(tbCreateFolder);
    bar->addWidget(PanelFileName, 1);
    bar->addSpacing(11);
    bar->addWidget(tbOk);
    bar->addWidget(tbCancel);
    // The buttons are 30 high, and the bar's margins add 7 above and 7 below, which makes 44. A
    // change to the margins or the button height has to be made here as well.
    PanelBottom->setFixedHeight(30 + 2 * 7);

    for (QToolButton* b : {tbSmallerThumb, tbBiggerThumb}) {
        // A press with the left button, or with no mouse button at all as from the keyboard, takes
        // one step at once. The timer then adds more steps for as long as the button is held.
        connect(b, &QToolButton::pressed, this, [this, b] {
            if (!(QApplication::mouseButtons() & Qt::LeftButton) &&
                QApplication::mouseButtons() != Qt::NoButton)
                return;
            FThumbBigger = b == tbBiggerThumb;
            FThumbStep = 0;
            StepThumbSize(FThumbBigger, FThumbStep);
            TimerThumbSize->start(ThumbRepeatFirstMs);
        });
        // The release ends the repeat even when a tick is already due.
        connect(b, &QToolButton::released, TimerThumbSize, &QTimer::stop);
    }
    // The width stays the same; the call is made because cell height and captions depend on
    // whether the names are shown.
    connect(tbShowFileNames, &QToolButton::toggled, this, [this] { SetThumbWidth(ThumbWidth()); });
    connect(tbShowInfo, &QToolButton::toggled, this, &TFormSelectImage::ToggleInfoPanel);
    connect(tbCreateFolder, &QPushButton::clicked, this, [this] { ShowSubfolderPanel(true); });
    connect(tbOk, &QPushButton::clicked, this, &TFormSelectImage::PressOk);
    connect(tbCancel, &QPushButton::clicked, this, &TFormSelectImage::PressCancel);
}

void TFormSelectImage::SetUpBrowser() {
    TStripView& b = *ImageBrowser;
    ApplyStripConfiguration(b, srSelectDialog);
    // Off until FirstActivation, so nothing is loaded for a dialog that is not on the screen yet.
    // While it is off, OnSetImageBrowserFolder loads nothing either.
    b.SetWorkEnabled(false);
    b.Model().SetShowHiddenElements(true);
    b.Model().VisibleFolders = true;
    b.Model().DrawCheckBox = false;
    b.Model().IgnoredExtensions = {QStringLiteral(".db"), QStringLiteral(".thm")};
    // Encoded files stay in view although they cannot be shown as pictures; ShowInfoFor has a
    // caption of its own for them.
    b.Model().NonIgnoredExtensions = {QStringLiteral(".enc")};
    b.LoadAllImages = true;
    b.CheckType = ectNone;
    // The width is also the fallback of LoadDialogSettings when no thumbnail width is stored.
    b.SetCellSize(QSize(130, 149));
    b.MultiSelect = FInit.Kind == sfkOpenMultiple;
    // A catalogue that cannot be opened costs only the use of the catalogue; the failure is logged
    // and the dialog goes on.
    try {
        // The same catalogue as the main window's strips: a read-only or locked one is not written to.
        const QString file = CatalogueFileForThumbnails();
        if (!file.isEmpty()) b.SetDatabaseFile(file);
    } catch (const std::exception& e) {
        qWarning("The select dialog's thumbnails have no catalogue: %s", e.what());
    }
    b.OnCanItemClick = [this](bool& cancel) { cancel = FClosing; };
    // ItemClicked leaves FClickedItem empty for a file that is no loadable picture, so a double
    // click on such a file is cancelled here.
    b.OnCanItemDblClick = [this](bool& cancel) { cancel = FClosing || FClickedItem.isEmpty(); };
    connect(&b, &TStripView::ItemClicked, this, &TFormSelectImage::ItemClicked);
    connect(&b, &TStripView::AfterItemDblClick, this, &TFormSelectImage::ItemDoubleClicked);
    connect(&b, &TStripView::SelectionChanged, this, &TFormSelectImage::SelectionChanged);
    // The label follows the mouse. An index outside the list means that no item is under it and
    // empties the label. A folder is shown with its path, a file by its name alone.
    connect(&b, &TStripView::ItemHotTrack, this, [this](int index) {
        if (FClosing) return;
        const TStripModel& m = ImageBrowser->Model();
        if (index < 0 || index >= m.Count()) {
            PanelFileName->clear();
            return;
        }
        const TStripItemDataObj& d = *m.Data(index);
        PanelFileName->setText(d.IsFolder ? d.FullPath : QFileInfo(d.FullPath).fileName());
    });
    connect(&b.Model(), &TStripModel::LoadFromFolder, this, &TFormSelectImage::BrowserLoaded);
    b.Model().OnScanContent = [this](const QString& what, bool&) {
        // The end of a folder's scan opens its node in the tree.
        if (what != QLatin1String("finish") || FClosing || !ShellTree) return;
        if (QTreeWidgetItem* item = ShellTree->TreeView()->currentItem()) item->setExpanded(true);
    };
    b.viewport()->installEventFilter(this);
}

void TFormSelectImage::SetUpTree() {
    // A failure is logged and the dialog can still be used through the browser. The other methods
    // therefore test ShellTree before they use it.
    try {
        ShellTree = new TFrShellTree(PanelTree);
        ShellTree->setObjectName("ShellTree");
        ShellTree->SetNodeHeight(QFontMetrics(UIFont.family().isEmpty() ? font() : UIFont).height() + 5);
        ShellTree->ShowHiddenFolders = true;
        ShellTree->ExpandSelected = false;
        ShellTree->TreeView()->setDragEnabled(false);
        ShellTree->OnFolderChanged = [this](const QString& path, const TExtNodeData* data, bool byProgram) {
            // The tree follows the browser by program; only the user's choice is browsed.
            if (FClosing || FSyncingTree || byProgram || !data || !data->IsFolder()) return;
            OnSetImageBrowserFolder(path);
        };
        ShellTree->Initialize(PanelTree);
    } catch (const std::exception& e) {
        qWarning("The select dialog's folder tree could not be made: %s", e.what());
    }
}

void TFormSelectImage::SetUpInfoFrame() {
    // The field lists are the main window's, in the common folder.
    InfoFrame = CreateWindowInfoFrame(PanelFileInfo, false, CommonPath);
    InfoFrame->setObjectName("InfoFrame");
    // Made after the dialog was prepared: it takes the look of the program's panels itself, as in the viewer
    // (without it the picture panel's colour stays white, and the histogram is added onto white).
    PrepareForm(InfoFrame);
    InfoFrame->AppName = QStringLiteral("Ostrevan");
    InfoFrame->FileName.clear();
    InfoFrame->RefreshInfo();
}

// ---- "SelImage.ini" ----

void TFormSelectImage::LoadDialogSettings() {
    FStored = LoadSelectDialogSettings(FIniFile, Mode());
    // The second number only stands for the rest: a splitter fits the given sizes to the width it
    // really has. The stored width is raised to the minimum, so a missing or tiny value still
    // gives a usable panel.
    SplitterLeft->setSizes({std::max(SelectSplitterMin, FStored.TreeWidth), 800});
    SplitterRight->setSizes({800, std::max(SelectSplitterMin, FStored.InfoWidth)});
    if (!FStored.InfoVisible) {
        tbShowInfo->setChecked(false);
        PanelFileInfo->hide();
    }
    {
        // Without the block the change would run SetThumbWidth with the old width, just before the
        // call below runs it with the stored one.
        const QSignalBlocker block(tbShowFileNames);
        tbShowFileNames->setChecked(FStored.FileNamesVisible);
    }
    SetThumbWidth(FStored.ThumbWidth > 0 ? FStored.ThumbWidth : ImageBrowser->CellSize().width());
}

void TFormSelectImage::SaveDialogSettings() {
    // Starts from what was loaded, so a setting that this method does not write keeps its value.
    TSelectDialogSettings s = FStored;
    // For a maximised window this is the place it returns to. Storing the maximised size would
    // lose the size the user had chosen.
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    s.Left = r.left();
    s.Top = r.top();
    s.Width = r.width();
    s.Height = r.height();
    s.TreeWidth = PanelTree->width();
    // A hidden panel has no meaningful width of its own, so the stored one is kept for the next
    // time it is shown.
    s.InfoWidth = PanelFileInfo->isHidden() ? FStored.InfoWidth : PanelFileInfo->width();
    s.InfoVisible = tbShowInfo->isChecked();
    s.FileNamesVisible = tbShowFileNames->isChecked();
    s.ThumbWidth = ThumbWidth();
    s.StartDir = FBrowsedFolder;
    // value(0) gives an empty text when nothing is selected, where first() would not be allowed.
    s.LastFile = FInit.Selected.value(0);
    s.LastFolder = Kind() == sfkSelectFolder ? FBrowsedFolder : QString();
    // InitDialog hides the button where there is no picture to describe. Such a run then does not
    // count as the user's choice about the panel.
    const bool writeInfo = ImageMode() && !tbShowInfo->isHidden();
    if (!SaveSelectDialogSettings(FIniFile, Mode(), s, writeInfo))
        qWarning("%s could not be written", qUtf8Printable(FIniFile));
}

// ---- Set-up ----

void TFormSelectImage::InitDialog() {
    // The start folder is settled in steps: the caller's if it exists, else the stored one if it
    // exists, else the pictures folder. FStored must have been loaded before, which the
    // constructor does.
    const TSelectFilesKind kind = FInit.Kind;
    FInit.StartFolder = !FInit.StartFolder.isEmpty() && SafeDirectoryExists(FInit.StartFolder)
                            ? IncludeTrailingSlash(FInit.StartFolder)
                            : QString();
    if (FInit.StartFolder.isEmpty()) {
        const QString stored = FStored.StartDir.isEmpty() ? MyPicturesFolder() : FStored.StartDir;
        FInit.StartFolder = SafeDirectoryExists(stored) ? IncludeTrailingSlash(stored) : MyPicturesFolder();
    }
    ImageBrowser->MultiSelect = kind == sfkOpenMultiple;

    if (kind == sfkSelectFolder)
        FTitle = GetLanguageTextCap("ALS_SELECT_DIR");
    else if (kind == sfkSave)
        FTitle = GetLanguageTextCap("ALS_SAVE_TO_DISK");
    else
        FTitle = FInit.Title.isEmpty() ? GetLanguageTextCap("ALS_OPEN_NEW_IMAGE") : FInit.Title;
    // With a limit of 5, a text such as "not more than %d" becomes "not more than 5" in brackets
    // after the title. A translation without "%d" gets the number appended, so the limit is shown
    // either way.
    if (kind == sfkOpenMultiple && FInit.Owner.MaxFiles > 0) {
        QString limit = GetLanguageText("ALS_NOT_MORE");
        const QString number = QString::number(FInit.Owner.MaxFiles);
        if (limit.contains(QLatin1String("%d")))
            limit.replace(limit.indexOf(QLatin1String("%d")), 2, number);
        else
            limit += QLatin1Char(' ') + number;
        FTitle = QStringLiteral("%1 (%2)").arg(FTitle, limit);
    }
    setWindowTitle(FTitle);

    if (kind == sfkOpen || kind == sfkOpenMultiple) {
        PanelBottomBrowser_Save->hide();
        const QString hint = FInit.Title.isEmpty() ? tbOk->text() : FInit.Title;
        FHintPattern = MakeHintPattern(hint);
        tbOk->setToolTip(hint + QStringLiteral("\n(Enter)"));
        tbCreateFolder->hide();
    } else if (kind == sfkSelectFolder) {
        PanelBottomBrowser_Save->hide();
        const auto& types = FInit.Owner.FileTypes;
        // With no file types, or with "*.*" as the only one, there is nothing to choose, so the
        // row is hidden. ChosenFileType then gives -1 and the caller's filter index stays
        // unchanged.
        if (types.empty() || (types.size() == 1 && types.front().second.trimmed() == QLatin1String("*.*")))
            PanelBottomBrowser->hide();
        tbOk->setText(GetLanguageTextCap("ALS_SELECT"));
        tbOk->setProperty("helpContext", QStringLiteral("#ALS_SELECT"));
        QString hint;
        if (!FInit.Title.isEmpty()) {
            FTitle = FInit.Title;
            setWindowTitle(FTitle);
            hint = FInit.Title;
        } else {
            hint = tbOk->text();
        }
        FHintPattern = MakeHintPattern(hint);
        tbOk->setToolTip(hint + QStringLiteral("\n(Enter)"));
        // Enter still confirms, because HandleShortcutKey calls PressOk itself.
        tbOk->setDefault(false);
        tbOk->setAutoDefault(false);
    } else {
        PanelBottomBrowser->hide();
        PanelBottomBrowser_Save->show();
        tbOk->setText(GetLanguageTextCap("ALS_SAVE"));
        tbOk->setProperty("helpContext", QStringLiteral("#ALS_SAVE_AS"));
        FHintPattern = MakeHintPattern(tbOk->text());
        tbOk->setToolTip(tbOk->text() + QStringLiteral("\n(Enter)"));
        {
            // Each added entry would otherwise run SaveOptionsChanged on half-filled lists. It is
            // called once at the end of this branch, when all values stand.
            const QSignalBlocker a(EditSaveName), b(cmbSaveType), c(cmbJpegQuality), d(cmbStereo);
            EditSaveName->setText(FInit.SaveName.trimmed().left(1000));
            // The entry carries its row number in SaveFormats as data. In a row, element 0 is the
            // key of the text, 1 the format code and 2 the extension; SaveFileName and
            // SaveOptionsChanged look the row up again through that number.
            for (size_t i = 0; i < FInit.Owner.SaveFormats.size(); ++i)
                cmbSaveType->addItem(GetLanguageText(FInit.Owner.SaveFormats[i][0]), int(i));
            for (const auto& q : FInit.Owner.JpegQualities)
                cmbJpegQuality->addItem(GetLanguageText(q[0]), q[1]);
            for (const auto& o : FInit.Owner.StereoOptions)
                cmbStereo->addItem(GetLanguageText(o.first), o.second);
            // The reverse of the packing in SelectFilesBrowserForm: 203 gives type 2 and quality
            // 3. A number outside its list is ignored, and the first entry stays chosen.
            const int type = FInit.FilterIndex / 100, quality = FInit.FilterIndex % 100;
            if (type >= 0 && type < cmbSaveType->count()) cmbSaveType->setCurrentIndex(type);
            if (quality >= 0 && quality < cmbJpegQuality->count()) cmbJpegQuality->setCurrentIndex(quality);
        }
        cmbStereo->setVisible(cmbStereo->count() > 0);
        cbEncrypt->setVisible(FInit.Owner.EncryptionAllowed && ImageMode());
        cbEncrypt->setChecked(FInit.Owner.SaveEncrypted);
        cbRemoveMetadata->setVisible(ImageMode());
        cbRemoveMetadata->setChecked(FInit.Owner.RemoveMetadata);
        SaveOptionsChanged();
    }

    {
        const QSignalBlocker block(cbGotoSourceFolder);
        cbGotoSourceFolder->setChecked(FInit.Owner.GotoSourceFolder);
    }
    cbGotoSourceFolder->setVisible(!FInit.SourceFile.isEmpty() && SafeFileExists(FInit.SourceFile) &&
                                   kind != sfkSave);
    // Saving something that has no file yet leaves nothing to describe, so both the panel and its
    // button go.
    const bool noInfo = !ImageMode() || (kind == sfkSave && !SafeFileExists(FInit.SourceFile));
    if (noInfo) {
        tbShowInfo->hide();
        PanelFileInfo->hide();
    }
}

void TFormSelectImage::FillFileTypeLists() {
    cmbFileType->clear();
    // FMasks runs parallel to the entries of the combo box: entry i uses mask i. Both are emptied
    // and filled together, and for saving both stay empty.
    FMasks.clear();
    if (Kind() == sfkSave) return;
    int widest = 0;
    const QFontMetrics fm(cmbFileType->font());
    for (const TSelectFileType& type : FInit.Owner.FileTypes) {
        const QString entry = FileTypeEntryText(FileTypeNameText(type.first), type.second);
        cmbFileType->addItem(entry);
        FMasks << type.second;
        widest = std::max(widest, fm.horizontalAdvance(entry));
    }
    const int index = PreselectedTypeIndex(FInit.FilterIndex, cmbFileType->count());
    // An unusable index falls back on the first entry, and an empty list gives -1, which means no
    // choice.
    cmbFileType->setCurrentIndex(index >= 0 ? index : (cmbFileType->count() > 0 ? 0 : -1));
    FTypeWidth = widest;
    // The widest entry sets the limit, with 70 pixels for what surrounds the text; 80 is the
    // minimum width given to the box when it was made.
    if (widest > 0) cmbFileType->setMaximumWidth(std::max(80, widest + 70));
    // Only the filter is set, without browsing: no folder is shown yet, and the first load will
    // use it.
    if (cmbFileType->currentIndex() >= 0)
        ImageBrowser->Model().ExtensionsFilter = MaskExtensions(FMasks.value(cmbFileType->currentIndex()));
}

void TFormSelectImage::ArrangeBottomBar() {
    // All widths come from the texts in the current language, so the texts must be final by now.
    const QFontMetrics fm(font());
    const int ok = fm.horizontalAdvance(tbOk->text());
    const int cancel = fm.horizontalAdvance(tbCancel->text());
    const int create = fm.horizontalAdvance(tbCreateFolder->text());
    int buttons = std::max(ok, cancel);
    // If OK or Cancel needs 50 and the folder button 65, all three take 65, since 65 is below 1.4
    // * 50 = 70. If it needs 100, it gets that width alone and the other two stay at 50.
    if (create > buttons && create < 1.4 * buttons) buttons = create;
    tbOk->setFixedWidth(buttons + 80);
    tbCancel->setFixedWidth(buttons + 80);
    tbCreateFolder->setFixedWidth(std::max(buttons, create) + 80 + tbCreateFolder->iconSize().width());
    for (QPushButton* b : {tbOk, tbCancel, tbCreateFolder})
        b->setFixedHeight(30);
}

// ---- Start and closing ----

void TFormSelectImage::showEvent(QShowEvent* event) {
    TFrmBase::showEvent(event);
    // Activation is not reported on every platform; the first show stands in for it.
    QTimer::singleShot(0, this, &TFormSelectImage::FirstActivation);
}

void TFormSelectImage::FirstActivation() {
    // The dialog may be shown more than once, but the start below must run a single time and not
    // at all once it is closing.
    if (FActivated || FClosing) return;
    FActivated = true;
    if (InfoFrame) InfoFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    if (ShellTree) ShellTree->SetRepaintActive(true);
    setWindowOpacity(1);
    // Has to be on before the start timer fires, because its tick browses the first folder and
    // nothing is loaded while work is off.
    ImageBrowser->SetWorkEnabled(true);
    TimerStartApp->start();
}

void TFormSelectImage::TimerStartAppTick() {
    if (FClosing) return;
    QString start = FInit.StartFolder;
    // The folder was tested in InitDialog, but it may have gone since. The tree's own folder is
    // tried next, then the pictures folder.
    if (start.isEmpty() || !SafeDirectoryExists(start)) {
        start = ShellTree ? ShellTree->GetSelectedFolder() : QString();
        if (start.isEmpty() || !SafeDirectoryExists(start)) start = MyPicturesFolder();
    }
    if (ShellTree) {
        // Selecting the node would otherwise call OnFolderChanged and browse the folder a second
        // time, next to the direct call below.
        FSyncingTree = true;
        ShellTree->SelectFolder(start, true, true);
        FSyncingTree = false;
    }
    OnSetImageBrowserFolder(start);
    // Folder dialogs and file dialogs remember different things. The remembered item is used only
    // if it still exists, and not when saving.
    const QString last = Kind() == sfkSelectFolder ? FStored.LastFolder : FStored.LastFile;
    const bool known = Kind() == sfkSelectFolder ? SafeDirectoryExists(last) : SafeFileExists(last);
    if (Kind() != sfkSave && !last.isEmpty() && known) {
        // Shown and focused where the user was, but not chosen again.
        FSelectingByProgram = true;
        if (ImageBrowser->SelectFile(last, false)) ImageBrowser->Model().ClearSelection();
        ImageBrowser->viewport()->update();
        FSelectingByProgram = false;
    }
    if (InfoFrame) {
        // The preview is set once, here; ShowInfoFor keeps it in save mode while no file is given.
        const QImage preview = Kind() == sfkSave ? PreviewPicture() : QImage();
        InfoFrame->Preview = preview;
        InfoFrame->SetImagePanelVisible(!preview.isNull());
        if (!preview.isNull()) InfoFrame->RefreshInfo();
    }
}

// Also called by the Enter key and by a double click, which do not go through the button, so the
// enabled state is checked here too.
void TFormSelectImage::PressOk() {
    if (!tbOk->isEnabled() || FClosing) return;
    // The folder may have gone since the button was enabled; the dialog then stays open.
    if (Kind() == sfkSave && SaveFileName().isEmpty()) return;
    tbOk->setEnabled(false);
    done(QDialog::Accepted);
}

void TFormSelectImage::PressCancel() {
    if (FClosing) return;
    tbCancel->setEnabled(false);
    done(QDialog::Rejected);
}

// QDialog ends here for Escape and for the window's close button as well, so the clean-up sits
// here and not in PressOk or PressCancel. The part in the block runs once, whatever number of
// calls follow.
void TFormSelectImage::done(int result) {
    if (!FClosing) {
        for (QTimer* t : {TimerStartApp, TimerInfo, TimerThumbSize, TimerInfoHint, TimerSelection})
            t->stop();
        if (!FCursorSet) {
            QApplication::setOverrideCursor(Qt::BusyCursor);
            FCursorSet = true;
        }
        // From here on the slots return at once, and SaveFileName reads the stored name instead of
        // the edit, which is emptied below.
        FClosing = true;
        // The name stays for SaveFileName once the edits are emptied.
        FInit.SaveName = EditSaveName->text().trimmed();
        {
            const QSignalBlocker a(EditSaveName), b(EditSubfolderName);
            EditSaveName->clear();
            EditSubfolderName->clear();
        }
        // Settings that cannot be written are logged and must not keep the dialog from closing.
        try {
            SaveDialogSettings();
        } catch (const std::exception& e) {
            qWarning("SelImage.ini: %s", e.what());
        }
        ImageBrowser->SetWorkEnabled(false);
    }
    TFrmBase::done(result);
}

// ---- Browsing ----

void TFormSelectImage::OnSetImageBrowserFolder(const QString& folderRef, const QString& shellItem,
                                               bool loaded) {
    // The central step of browsing: it drops the old selection, loads the folder unless the
    // browser is already there, and then brings buttons, title and check box into line with the
    // result.
    if (FClosing) return;
    // A copy: the caller may pass the browsed folder itself, which is cleared below.
    const QString folder = folderRef;
    // The model is cleared without running SelectionChanged, which would start the timers. The
    // stored selection and the information panel are emptied by hand right after, and in the open
    // dialogs this switches OK off.
    FSelectingByProgram = true;
    ImageBrowser->Model().ClearSelection();
    FSelectingByProgram = false;
    FClickedItem.clear();
    StoreSelection({});
    ShowInfoFor(QString());

    ImageBrowser->setToolTip(QString());
    // Empty until a folder is really shown, so a failed load leaves no stale path for OK, for
    // saving or for a new sub-folder.
    FBrowsedFolder.clear();
    if (ImageBrowser->WorkEnabled()) {
        if (!loaded) {
            // Tells BrowserLoaded that this load was asked for here; without it the signal would
            // lead back into this method.
            FBrowsing = true;
            ImageBrowser->LoadFolder(shellItem.isEmpty() ? IncludeTrailingSlash(folder) : shellItem);
            FBrowsing = false;
            // The browser is asked where it ended up instead of taking the requested path for
            // granted.
            FBrowsedFolder = ImageBrowser->GetFolderPath();
        } else if (SafeDirectoryExists(folder)) {
            FBrowsedFolder = IncludeTrailingSlash(folder);
        }
    }
    const bool exists = !FBrowsedFolder.isEmpty() && SafeDirectoryExists(FBrowsedFolder);
    if (Kind() == sfkSelectFolder) {
        tbOk->setEnabled(exists);
        UpdateOkHint(exists ? QStringLiteral(":\n") + FBrowsedFolder : QString());
        setWindowTitle(exists ? QStringLiteral("%1 - %2").arg(FTitle, FBrowsedFolder) : FTitle);
    }
    if (Kind() == sfkSelectFolder || Kind() == sfkSave) {
        PanelSubfolder->setEnabled(exists);
        // While the panel for the new name is open, its button stays off.
        tbCreateFolder->setEnabled(exists && PanelSubfolder->isHidden());
    }
    if (Kind() == sfkSave) SaveOptionsChanged();
    // The box means "at the source's folder", so it is unticked as soon as another folder is
    // shown. The signals are blocked because this is not the user's click.
    if (!cbGotoSourceFolder->isHidden() && cbGotoSourceFolder->isChecked() &&
        !SamePath(FBrowsedFolder, FolderOfFile(FInit.SourceFile))) {
        const QSignalBlocker block(cbGotoSourceFolder);
        cbGotoSourceFolder->setChecked(false);
    }
    PanelBottomBrowser->setEnabled(exists);
}

void TFormSelectImage::BrowserLoaded(const QString& dataPath, const QString& name) {
    // Our own loads are handled where they are asked for; this is the browser going into a folder item.
    if (FBrowsing || FClosing) return;
    // The name is preferred, and the data path is used when there is none. The third argument
    // below says that the folder is already loaded, so it is not loaded again.
    const QString folder = !name.isEmpty() ? name : dataPath;
    OnSetImageBrowserFolder(folder, QString(), true);
    // The tree is moved only if it stands elsewhere, and under the flag, so that it does not ask
    // for the folder in return.
    if (ShellTree && !folder.isEmpty() && !SamePath(ShellTree->GetSelectedFolder(), folder)) {
        FSyncingTree = true;
        ShellTree->SelectFolder(folder, false, true);
        FSyncingTree = false;
    }
}

void TFormSelectImage::GotoSourceClicked(bool checked) {
    // Unticking the box leads nowhere; the user stays in the shown folder.
    if (!checked || FClosing) return;
    const QString source = FolderOfFile(FInit.SourceFile);
    if (!SafeDirectoryExists(source) || SamePath(source, FBrowsedFolder)) return;
    OnSetImageBrowserFolder(source);
    {
        // Browsing can untick the box when the shown folder turns out to be another one, so the
        // user's tick is put back.
        const QSignalBlocker block(cbGotoSourceFolder);
        cbGotoSourceFolder->setChecked(true);
    }
    if (ShellTree) {
        FSyncingTree = true;
        ShellTree->SelectFolder(source, false, true);
        FSyncingTree = false;
    }
}

void TFormSelectImage::FileTypeChanged(int index) {
    if (FClosing || index < 0 || index >= FMasks.size()) return;
    // Taken before browsing, which empties FInit.Selected. Only a single file is carried over to
    // the new filter.
    const QString single = FInit.Selected.size() == 1 ? FInit.Selected.first() : QString();
    ImageBrowser->Model().ExtensionsFilter = MaskExtensions(FMasks[index]);
    // The same folder is loaded again, now with the new filter in place.
    OnSetImageBrowserFolder(FBrowsedFolder);
    // A file that the new filter hides is not found by SelectFile and stays unselected.
    // SelectionChanged is called by hand to fill the stored selection and switch OK on again.
    if (!single.isEmpty() && SafeFileExists(single) && ImageBrowser->SelectFile(single, false))
        SelectionChanged();
}

// -1 stands for no choice, both when saving and when the row of types is hidden, and it keeps the
// caller from changing its filter index.
int TFormSelectImage::ChosenFileType() const {
    if (Kind() == sfkSave || PanelBottomBrowser->isHidden()) return -1;
    return cmbFileType->currentIndex();
}

// ---- Selection and OK ----

void TFormSelectImage::ItemClicked(int index, Qt::MouseButton button) {
    if (FClosing || index < 0 || index >= ImageBrowser->Model().Count()) return;
    const TStripItemDataObj& d = *ImageBrowser->Model().Data(index);
    if (d.IsFolder) {
        // The word is a mark and not a path: ItemDoubleClicked and TimerInfoTick compare with it
        // to tell a folder from a file.
        FClickedItem = QStringLiteral("folder");
        return;
    }
    FClickedItem = d.FullPath;
    if (Kind() == sfkSave) {
        // Blocked because SaveOptionsChanged is called right after and would otherwise run twice.
        const QSignalBlocker block(EditSaveName);
        // Only the last extension goes: "a.b.jpg" gives "a.b". The one of the chosen save type is
        // added later.
        EditSaveName->setText(QFileInfo(d.FullPath).completeBaseName());
        SaveOptionsChanged();
    }
    // Emptied for a file that cannot be loaded as a picture, which makes the double click a no-op
    // and leaves the information panel of a folder dialog empty.
    if (ImageMode() && !IsLoadableImageFile(d.FullPath, true)) FClickedItem.clear();
    // In a folder dialog a file cannot stay selected, so the information panel learns of it
    // through FClickedItem and not through the selection.
    if (Kind() == sfkSelectFolder && button == Qt::LeftButton) TimerInfo->start();
}

void TFormSelectImage::ItemDoubleClicked(bool handled) {
    // A double click on a folder belongs to the browser, which goes into it. Here only files
    // count, and only in the two open dialogs.
    if (handled || FClosing || FClickedItem.isEmpty() || FClickedItem == QLatin1String("folder")) return;
    if (Kind() != sfkOpen && Kind() != sfkOpenMultiple) return;
    if (QApplication::mouseButtons() & ~Qt::LeftButton) return;
    if (!SafeFileExists(FClickedItem)) return;
    if (ImageMode() && !IsLoadableImageFile(FClickedItem, true)) return;
    // That one file, at once.
    FInit.Selected = {FClickedItem};
    // PressOk refuses while the button is off, which it may be when the earlier selection was
    // empty or too large.
    tbOk->setEnabled(true);
    PressOk();
}

void TFormSelectImage::SelectionChanged() {
    // Our own changes to the model end here; the code that makes them sets the stored selection
    // itself where that is needed.
    if (FClosing || FSelectingByProgram) return;
    TStripModel& m = ImageBrowser->Model();
    QStringList selection;
    bool filesRefused = false;
    // The selection is gathered anew from the model in list order, so the first file in it is the
    // topmost and not the one clicked first.
    for (int i = 0; i < m.Count(); ++i) {
        if (!m.Item(i).Selected) continue;
        const TStripItemDataObj& d = *m.Data(i);
        if (Kind() == sfkSelectFolder) {
            if (!d.IsFolder) {
                filesRefused = true;
                continue;
            }
            // The link to the parent folder is no choice, and a folder that has gone since it was
            // listed is left out.
            if (!d.IsParentLink && d.Caption != QLatin1String("..") && SafeDirectoryExists(d.FullPath))
                selection << d.FullPath;
        } else if (!d.IsFolder) {
            selection << d.FullPath;
        }
    }
    if (filesRefused) {
        // A file is never chosen where a folder is asked for.
        FSelectingByProgram = true;
        // A second pass, so the items are not changed while they are being read. The flag keeps
        // the changes from calling this method again.
        for (int i = 0; i < m.Count(); ++i)
            if (m.Item(i).Selected && !m.Data(i)->IsFolder) m.SetSelected(i, false);
        ImageBrowser->viewport()->update();
        FSelectingByProgram = false;
    }
    if (Kind() == sfkOpen || Kind() == sfkOpenMultiple) {
        const QString lower = GetLanguageTextLower("ALS_SELECTION");
        UpdateOkHint(selection.size() == 1 ? QStringLiteral(":\n") + selection.first()
                     : selection.isEmpty()
                         ? QString()
                         : QStringLiteral(":\n%1 %2").arg(QString::number(selection.size()), lower));
    }
    StoreSelection(selection);
    // Both timers begin again with each change, so a quick run through many files reads details
    // only for the one where the user stops.
    TimerInfo->start();
    TimerSelection->start();
}

void TFormSelectImage::StoreSelection(const QStringList& selection) {
    FInit.Selected = selection;
    if (Kind() != sfkOpen && Kind() != sfkOpenMultiple) return;
    const int n = int(selection.size());
    const int most = FInit.Owner.MaxFiles;
    // With a limit of 5, five files keep OK on and six switch it off. A limit of 0 or less means
    // none, and a dialog for one file does not look at it.
    tbOk->setEnabled(n >= 1 && (Kind() != sfkOpenMultiple || most <= 0 || n <= most));
}

void TFormSelectImage::UpdateOkHint(const QString& text) {
    tbOk->setToolTip(FillHintPattern(FHintPattern, text));
}

// Refines what SelectionChanged showed at once: the title gets the file name, with extra details
// where there are any, or the number of files.
void TFormSelectImage::TimerSelectionTick() {
    if (FClosing || (Kind() != sfkOpen && Kind() != sfkOpenMultiple)) return;
    const QStringList& files = FInit.Selected;
    QString hint;
    if (files.isEmpty()) {
        setWindowTitle(FTitle);
    } else if (files.size() == 1) {
        // Giving both texts in one call fills both places in one pass, so a "%1" or "%2" inside a
        // title or file name is left as it is.
        QString caption = QStringLiteral("%1 - %2").arg(FTitle, QFileInfo(files.first()).fileName());
        // Asked after the short wait and not on each change, so files that are only passed over
        // are not looked up.
        const QString info = getMyFileExtraInfo(files.first());
        if (!info.isEmpty()) caption = QStringLiteral("%1 (%2)").arg(caption, info);
        setWindowTitle(caption);
        hint = QStringLiteral(":\n") + files.first();
    } else {
        const QString lower = GetLanguageTextLower("ALS_SELECTION");
        setWindowTitle(QStringLiteral("%1 - %2 %3").arg(FTitle, QString::number(files.size()), lower));
        hint = QStringLiteral(":\n%1 %2").arg(QString::number(files.size()), lower);
    }
    UpdateOkHint(hint);
}

// ---- The information panel ----

void TFormSelectImage::TimerInfoTick() {
    // In save mode the panel keeps showing the preview of the picture to be saved.
    if (FClosing || Kind() == sfkSave) return;
    QString file;
    if (Kind() == sfkSelectFolder) {
        if (FClickedItem != QLatin1String("folder")) file = FClickedItem;
    } else {
        // The first selected file that still exists is described; those deleted since are passed
        // over.
        for (const QString& s : FInit.Selected)
            if (SafeFileExists(s)) {
                file = s;
                break;
            }
    }
    // Nothing of the selection is left on disk: title, hint and selection go back to the empty
    // state, which also switches OK off.
    if (file.isEmpty() && (Kind() == sfkOpen || Kind() == sfkOpenMultiple)) {
        setWindowTitle(FTitle);
        UpdateOkHint(QString());
        StoreSelection({});
    }
    ShowInfoFor(file);
}

// Three cases: an encoded file gets a caption in place of the details, no file empties the frame,
// and any other file is described. The last is skipped while the panel is hidden, and
// ToggleInfoPanel makes up for it when the panel comes back.
void TFormSelectImage::ShowInfoFor(const QString& file) {
    if (!InfoFrame) return;
    if (!file.isEmpty() && QFileInfo(file).suffix().toLower() == QLatin1String("enc")) {
        PanelFileInfoCaption->setText(GetLanguageText("ALS_ENCODED_FILE"));
        PanelFileInfoCaption->show();
        InfoFrame->hide();
        InfoFrame->FileName.clear();
    } else if (file.isEmpty()) {
        PanelFileInfoCaption->clear();
        PanelFileInfoCaption->hide();
        InfoFrame->FileName.clear();
        // In save mode the preview is kept: it belongs to the picture being saved and not to a
        // file in the browser.
        InfoFrame->Preview = Kind() == sfkSave ? InfoFrame->Preview : QImage();
        if (InfoFrame->isHidden()) InfoFrame->show();
        InfoFrame->RefreshInfo();
    } else if (!PanelFileInfo->isHidden()) {
        // Set before the refresh below, which should find the picture and the file name together.
        InfoFrame->Preview = ImageBrowser->GetThumbnail(file, true, true);
        PanelFileInfoCaption->clear();
        PanelFileInfoCaption->hide();
        InfoFrame->FileName = file;
        InfoFrame->SetScrollBarVisible(true);
        if (InfoFrame->isHidden()) InfoFrame->show();
        InfoFrame->RefreshInfo();
    }
    PanelFileInfo->update();
}

void TFormSelectImage::ToggleInfoPanel(bool show) {
    if (FClosing) return;
    PanelFileInfo->setVisible(show);
    if (show) {
        // The dialog may have become narrower while the panel was hidden, so its old width is
        // limited first. The timer then fills in the file chosen meanwhile.
        ApplyPanelLimits();
        TimerInfo->start();
    }
}

// ---- Thumbnail size ----

void TFormSelectImage::SetThumbWidth(int requested) {
    // One rule decides width, cell height, captions and which buttons are usable, so they cannot
    // disagree. The request is first raised to the browser's minimum.
    const TSelectThumbSize s = SelectThumbSizeRule(std::max(requested, ImageBrowser->GetMinThumbSize()),
                                                   tbShowFileNames->isChecked());
    ImageBrowser->SetCellSize(QSize(s.Width, s.CellHeight));
    ImageBrowser->SetCaptionsVisible(s.CaptionsShown);
    tbSmallerThumb->setEnabled(s.SmallerEnabled);
    tbBiggerThumb->setEnabled(s.BiggerEnabled);
    tbShowFileNames->setEnabled(s.CaptionsButtonEnabled);
    // A held button that can go no further stops repeating.
    if (!(FThumbBigger ? s.BiggerEnabled : s.SmallerEnabled)) TimerThumbSize->stop();
}

int TFormSelectImage::ThumbWidth() const {
    return ImageBrowser->CellSize().width();
}

void TFormSelectImage::StepThumbSize(bool bigger, int step) {
    FThumbBigger = bigger;
    // Each step starts from the width really in use, so a step that was limited does not pile up a
    // hidden remainder.
    SetThumbWidth(ThumbStepWidth(ThumbWidth(), step, bigger));
}

void TFormSelectImage::ThumbRepeatTick() {
    QToolButton* held = FThumbBigger ? tbBiggerThumb : tbSmallerThumb;
    // Stops by not starting the timer again: the button may have been released, or it was switched
    // off because the last size is reached.
    if (FClosing || !held->isDown() || !held->isEnabled()) return;
    // The press itself was step 0, so the first repeat is step 1. The timer is single-shot and is
    // started again for each further step, with its own interval in place of the longer first
    // wait.
    StepThumbSize(FThumbBigger, ++FThumbStep);
    if (held->isEnabled()) TimerThumbSize->start(ThumbRepeatMs);
}

// ---- New sub-folder ----

void TFormSelectImage::ShowSubfolderPanel(bool show) {
    if (show) {
        tbCreateFolder->hide();
        PanelSubfolder->show();
        PanelSubfolder->setEnabled(SafeDirectoryExists(FBrowsedFolder));
        EditSubfolderName->setFocus();
    } else {
        PanelSubfolder->hide();
        // The open dialogs do not offer new folders, so the button hidden by InitDialog stays
        // hidden there.
        if (Kind() != sfkOpen && Kind() != sfkOpenMultiple) {
            tbCreateFolder->show();
            tbCreateFolder->setEnabled(SafeDirectoryExists(FBrowsedFolder));
        }
    }
}

void TFormSelectImage::CreateSubfolder() {
    if (FClosing || FBrowsedFolder.isEmpty()) return;
    const QString name = EditSubfolderName->text().trimmed();
    if (name.isEmpty()) return;
    // FBrowsedFolder ends in a slash, so the name can follow directly.
    const QString path = FBrowsedFolder + name;
    // One level inside the shown folder: a name that would lead elsewhere is never made.
    if (IsValidSubfolderName(name)) QDir(FBrowsedFolder).mkdir(name);
    // Success is judged by the folder being there and not by the answer of mkdir, so a folder that
    // existed already is simply opened.
    if (IsValidSubfolderName(name) && SafeDirectoryExists(path)) {
        // The tree has to learn of the new folder first, or the selection below would have no node
        // to go to.
        if (ShellTree) ShellTree->UpdateFolderNodes();
        EditSubfolderName->clear();
        OnSetImageBrowserFolder(path);
        if (ShellTree) {
            FSyncingTree = true;
            ShellTree->SelectFolder(path, false, true);
            FSyncingTree = false;
        }
        return;
    }
    ShowErrorMessage(GetLanguageText("ER_CANNOT_CREATE_FOLDER:") + QLatin1Char('\n') +
                     ShortenErrorPath(path));
}

// ---- Save mode ----

QString TFormSelectImage::SaveFileName() const {
    // An empty text means that nothing can be saved yet; SaveOptionsChanged switches OK by it.
    // Once the dialog is closing, the edit is already empty and the stored name is used.
    if (Kind() != sfkSave) return QString();
    const QString name = FClosing ? FInit.SaveName : EditSaveName->text().trimmed();
    if (name.isEmpty() || FBrowsedFolder.isEmpty() || !SafeDirectoryExists(FBrowsedFolder)) return QString();
    const int type = cmbSaveType->currentData().isValid() ? cmbSaveType->currentData().toInt() : -1;
    QString extension;
    if (type >= 0 && type < int(FInit.Owner.SaveFormats.size()))
        extension = FInit.Owner.SaveFormats[size_t(type)][2].trimmed();
    // Leading dots are dropped because one is added below: both "jpg" and ".jpg" turn "tree" into
    // "tree.jpg".
    while (extension.startsWith('.'))
        extension.remove(0, 1);
    QString file = FBrowsedFolder + name;
    // A name that already ends in the extension, in whatever case, stays as it is: "tree.JPG" does
    // not become "tree.JPG.jpg".
    if (!extension.isEmpty() && !name.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive))
        file += QLatin1Char('.') + extension;
    return file;
}

void TFormSelectImage::SaveOptionsChanged() {
    if (Kind() != sfkSave || FClosing) return;
    // The type is the row number kept as item data, and the code is read from that row. With no
    // valid row the code is -1.
    const int type = cmbSaveType->currentData().isValid() ? cmbSaveType->currentData().toInt() : -1;
    const int code = type >= 0 && type < int(FInit.Owner.SaveFormats.size())
                         ? FInit.Owner.SaveFormats[size_t(type)][1].toInt()
                         : -1;
    cmbJpegQuality->setVisible(HasCode(FInit.Owner.SaveQualityTypes, code) && cmbJpegQuality->count() > 0);
    cmbStereo->setEnabled(HasCode(FInit.Owner.StereoTypes, code));
    cbEncrypt->setEnabled(cmbStereo->currentData().toString() != QLatin1String("3"));
    cbRemoveMetadata->setEnabled(code != 0 && code != 2 && code != 11 && code != 111);
    sbCalculateSize->setEnabled(!PreviewPicture().isNull());
    // Depends on the whole path, so an empty name and a folder that has gone both switch the
    // button off.
    tbOk->setEnabled(!SaveFileName().isEmpty());
    // The hint waits until typing pauses instead of being rebuilt for each letter.
    TimerInfoHint->start();
}

void TFormSelectImage::TimerInfoHintTick() {
    if (FClosing || Kind() != sfkSave) return;
    const QString file = SaveFileName();
    UpdateOkHint(file.isEmpty() ? QString() : QStringLiteral(":\n") + file);
}

QImage TFormSelectImage::PreviewPicture() const {
    // Sessions are counted from 1, so 0 means that there is none, and a number above the last slot
    // is refused before it is used.
    if (FInit.PreviewSession <= 0 || FInit.PreviewSession > ImageSessionCount) return QImage();
    ImageSession* session = SessionSlot(FInit.PreviewSession);
    if (!session) return QImage();
    const QImage image = session->image();
    if (image.isNull()) return QImage();
    // The longer side is brought down to 300 with the proportions kept: 6000 x 4000 becomes 300 x
    // 200. A smaller picture is not enlarged.
    const QImage small = std::max(image.width(), image.height()) > 300
                             ? image.scaled(300, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                             : image;
    // Three bytes per pixel without transparency; CalculateSize counts on the 3 for its ratio.
    return small.convertToFormat(QImage::Format_RGB888);
}

// The picture is encoded into memory and nothing is written to disk. If the encoder fails or the
// format is unknown, the button keeps its text.
void TFormSelectImage::CalculateSize() {
    const QImage picture = PreviewPicture();
    const QString file = SaveFileName();
    if (picture.isNull()) return;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The suffix of the save name picks the encoder; without a name yet, JPEG is taken.
    QImageWriter writer(&buffer,
                        QFileInfo(file.isEmpty() ? QStringLiteral("x.jpg") : file).suffix().toLatin1());
    const bool ok = cmbJpegQuality->isVisible();
    // The quality counts only where its list is shown. A text that is not a number gives 0, which
    // is raised to 1.
    if (ok) writer.setQuality(std::clamp(cmbJpegQuality->currentData().toString().toInt(), 1, 100));
    if (!writer.write(picture) || bytes.isEmpty()) return;
    // For 300 x 200 pixels this is 180,000 bytes; an encoded size of 18,000 then reads "10.0:1".
    const double raw = double(picture.width()) * picture.height() * 3;
    // Rounded up to whole kilobytes: 2048 bytes give 2, 2049 give 3, and even one byte gives 1.
    sbCalculateSize->setText(QStringLiteral("%1 %2").arg(QString::number((bytes.size() + 1023) / 1024),
                                                         GetLanguageText("ALS_KB")));
    sbCalculateSize->setToolTip(
        QStringLiteral("%1: %2:1")
            .arg(GetLanguageTextCap("ALS_COMPRESSION"), QString::number(raw / double(bytes.size()), 'f', 1)));
}

// ---- Keys, mouse, layout ----

bool TFormSelectImage::HandleShortcutKey(int key, Qt::KeyboardModifiers modifiers, bool down) {
    if (!down || FClosing) return false;
    // The keypad flag is left out here, so Enter on the keypad works like Return. The zoom keys
    // below look for the flag in the full modifiers.
    const Qt::KeyboardModifiers mods =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(mods & ~Qt::KeypadModifier)) {
        // Enter while typing a folder name makes that folder; elsewhere it confirms the dialog.
        QWidget* focus = QApplication::focusWidget();
        if (!PanelSubfolder->isHidden() && PanelSubfolder->isEnabled() && focus == EditSubfolderName &&
            sbCreateSubfolder->isEnabled()) {
            CreateSubfolder();
            return true;
        }
        if (tbOk->isEnabled()) {
            PressOk();
            return true;
        }
        // With OK off the key is passed on to the focused control.
        return false;
    }
    if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
        if (tbCancel->isEnabled()) PressCancel();
        // Taken even while Cancel is off, so that QDialog does not close the window by its own
        // handling of Escape.
        return true;
    }
    if (key == Qt::Key_A && mods == Qt::ControlModifier) {
        // With the focus in the browser the key is left to it. From anywhere else the focus moves
        // there first.
        if (ImageBrowser->hasFocus()) return false;
        ImageBrowser->setFocus(Qt::OtherFocusReason);
        if (ImageBrowser->MultiSelect) {
            for (int i = 0; i < ImageBrowser->Model().Count(); ++i)
                ImageBrowser->Model().SetSelected(i, true);
            ImageBrowser->viewport()->update();
            // Called once after all items are marked, so the stored selection is gathered a single
            // time.
            SelectionChanged();
        }
        return true;
    }
    if (key == Qt::Key_I && mods == Qt::ControlModifier) {
        if (!tbShowInfo->isHidden() && tbShowInfo->isEnabled()) tbShowInfo->toggle();
        return true;
    }
    // Only the plus and minus of the keypad count, together with Shift. A width of 200 becomes 210
    // or 190, and SetThumbWidth then applies the limits.
    if ((key == Qt::Key_Plus || key == Qt::Key_Minus) && mods == Qt::ShiftModifier &&
        (modifiers & Qt::KeypadModifier)) {
        const bool bigger = key == Qt::Key_Plus;
        if ((bigger ? tbBiggerThumb : tbSmallerThumb)->isEnabled())
            SetThumbWidth(int(std::lround(ThumbWidth() * (bigger ? 1.05 : 0.95))));
        return true;
    }
    return false;
}

bool TFormSelectImage::eventFilter(QObject* watched, QEvent* event) {
    // The filter gets the events of the whole program, so keys are handled only for widgets inside
    // this window. A message box or an open list is a window of its own and keeps its keys.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && isVisible()) {
        auto* w = static_cast<QWidget*>(watched);
        // A key climbs from the focused control to its parents: it is looked at once, where it starts.
        QWidget* focus = QApplication::focusWidget();
        if (w->window() == this && (w == focus || (!focus && w == this))) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (HandleShortcutKey(key->key(), key->modifiers(), true)) return true;
        }
    }
    // The pointer is tested because the destructor clears it before the browser is destroyed. The
    // event is only watched here and still reaches the browser.
    if (ImageBrowser && watched == ImageBrowser->viewport() &&
        (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter))
        FocusBrowserByMouse();
    return TFrmBase::eventFilter(watched, event);
}

// Moving the mouse over the thumbnails gives them the focus, so keys and wheel work there without
// a click. It holds back where that would disturb: with Alt held, while a list is open and while a
// name is being typed.
void TFormSelectImage::FocusBrowserByMouse() {
    if (FClosing || ImageBrowser->hasFocus()) return;
    if (QApplication::keyboardModifiers() & Qt::AltModifier) return;
    for (const QComboBox* c : {cmbFileType, cmbSaveType, cmbJpegQuality, cmbStereo})
        if (c->view() && c->view()->isVisible()) return;
    if (qobject_cast<QLineEdit*>(QApplication::focusWidget())) return;
    ImageBrowser->setFocus(Qt::MouseFocusReason);
}

void TFormSelectImage::resizeEvent(QResizeEvent* event) {
    TFrmBase::resizeEvent(event);
    ApplyPanelLimits();
    // A hidden dialog reports nothing, so the placing done in the constructor does not count as a
    // move by the user.
    if (OnBoundsChanged && isVisible()) OnBoundsChanged();
}

void TFormSelectImage::moveEvent(QMoveEvent* event) {
    TFrmBase::moveEvent(event);
    if (OnBoundsChanged && isVisible()) OnBoundsChanged();
}

void TFormSelectImage::ApplyPanelLimits() {
    // A resize can come before BuildControls has made the splitters.
    if (!SplitterRight || !SplitterLeft) return;
    if (!PanelFileInfo->isHidden()) {
        const QList<int> sizes = SplitterRight->sizes();
        const int info = sizes.value(1);
        const int limited = LimitInfoPanelWidth(info, Panel1->width(), SplitterRight->handleWidth());
        // What one panel loses its neighbour gets, so the sum stays the same: sizes 500 and 400
        // with a limit of 300 become 600 and 300.
        if (limited < info) SplitterRight->setSizes({std::max(0, sizes.value(0) + info - limited), limited});
    }
    if (!PanelTree->isHidden()) {
        const QList<int> sizes = SplitterLeft->sizes();
        const int tree = sizes.value(0);
        // The tree is measured against the whole dialog and the information panel above against
        // Panel1, because the tree's splitter spans the full width.
        const int limited = LimitTreePanelWidth(tree, width());
        if (limited < tree) SplitterLeft->setSizes({limited, sizes.value(1) + tree - limited});
    }
}

void TFormSelectImage::SplitterLeftMoved() {
    const QList<int> sizes = SplitterLeft->sizes();
    const int tree = sizes.value(0);
    const int limited = LimitTreePanelWidth(tree, width());
    if (limited < tree) SplitterLeft->setSizes({limited, sizes.value(1) + tree - limited});
    if (!PanelFileInfo->isHidden()) {
        const QList<int> right = SplitterRight->sizes();
        // What is left for the information panel once the tree, both handles and the browser's
        // minimum are taken off. For example 1000 - 300 - 5 - 5 with a minimum of 100 leaves 590.
        const int room = width() - PanelTree->width() - SplitterLeft->handleWidth() -
                         SplitterRight->handleWidth() - SelectSplitterMin;
        const int info = right.value(1);
        if (info > room) {
            // Not below the panel's own minimum, even when there is less room than that.
            const int narrowed = std::max(SelectSplitterMin, room);
            SplitterRight->setSizes({right.value(0) + info - narrowed, narrowed});
        }
    }
}

// ---- Mounted volumes ----

void TFormSelectImage::RefreshAfterDeviceChange(TFrShellTree* tree, TStripView* browser) {
    // Called without arguments it serves the open dialog, if there is one that is visible and not
    // closing. Otherwise it works on the tree and browser handed in, and own stays null, which
    // later decides how a new folder is shown.
    TFormSelectImage* own = nullptr;
    if (!tree && !browser) {
        own = Current();
        if (!own || !own->isVisible() || own->FClosing) return;
        tree = own->ShellTree;
        browser = own->ImageBrowser;
    }
    if (!tree) return;
    // The folders that hold mount points, before and after the change.
    QStringList holders;
    const QTreeWidget* view = tree->TreeView();
    // The volumes now in the tree stand for the state before the change and VolumeFolders for the
    // state after it. Both are needed, since a card may have come or gone.
    for (int i = 0; i < view->topLevelItemCount(); ++i)
        if (const TExtNodeData* d = TFrShellTree::NodeData(view->topLevelItem(i));
            d->Kind == TShellNodeKind::Volume)
            holders << IncludeTrailingSlash(QFileInfo(ExcludeTrailingSlash(d->Path)).path());
    // The slash is cut off first, as the path of "/media/CARD/" would be the volume itself;
    // without it the parent "/media" comes out. The function may be unset, and then there is
    // nothing to add.
    for (const QString& v : tree->VolumeFolders ? tree->VolumeFolders() : QStringList())
        holders << IncludeTrailingSlash(QFileInfo(ExcludeTrailingSlash(v)).path());

    const TExtNodeData* focused = tree->GetFocusedNodeData();
    const QString path = focused ? focused->Path : QString();
    // A focused node that is not a folder has no directory to lose and counts as still there.
    const bool resolves = focused && (!focused->IsFolder() || SafeDirectoryExists(path));
    if (resolves) {
        // A folder that lists the volumes shows them as they are now.
        if (browser && focused->IsFolder() &&
            std::any_of(holders.begin(), holders.end(),
                        [&path](const QString& h) { return SamePath(h, path); }))
            browser->Reload();
    } else {
        // The card under the shown folder was pulled: the first place that is still there.
        QString fallback;
        // Volumes are passed over, because another one may be on its way out too; the first
        // ordinary folder at the top level that exists is taken.
        for (int i = 0; i < view->topLevelItemCount() && fallback.isEmpty(); ++i) {
            const TExtNodeData* d = TFrShellTree::NodeData(view->topLevelItem(i));
            if (d->IsFolder() && d->Kind != TShellNodeKind::Volume && SafeDirectoryExists(d->Path))
                fallback = d->Path;
        }
        if (!fallback.isEmpty()) {
            // In the dialog the tree is moved under the flag and the folder is browsed explicitly,
            // which also brings the buttons and title up to date. A browser from elsewhere just
            // loads the folder.
            if (own) own->FSyncingTree = true;
            tree->SelectFolder(fallback, true, true);
            if (own) {
                own->FSyncingTree = false;
                own->OnSetImageBrowserFolder(fallback);
            } else if (browser) {
                browser->LoadFolder(fallback);
            }
        }
    }
    // Comes last, since the nodes read above may change with it, and the tree has by then left a
    // folder that is gone if another place was found.
    tree->UpdateFolderNodes();
}
