/*
 * Shows what is known about one file in a column of rolling panels: thumbnail, histogram, rows of
 * facts and tags, and the log of past events. The thumbnail and histogram are painted from the
 * preview image. The rows come from lists of "name=value" lines that are read once per file and
 * then turned into tree items, with each panel's height fixed to fit its rows. The lists of chosen
 * fields, together with a show-all switch per list, decide which rows appear; while a list shows
 * all, clicking a row edits the choice. Whenever rows, roll state or width change, the caption
 * column must be measured again and the panel buttons placed again, since both depend on which
 * panels are open.
 */
#include "viewing/InfoFrame.h"

#include "browser/database/GpsUtils.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "common/SmallTypes.h"
#include "controls/EditBoxes.h"
#include "controls/FormLocalize.h"
#include "controls/Glyphs.h"
#include "controls/Messages.h"
#include "controls/RollPanel.h"
#include "controls/ScrollBox.h"
#include "platform/imaging/ImageDrawing.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {
// The three strings of a row: the caption is the item's text of column 0, the value that of column 1.
constexpr int FieldNameRole = Qt::UserRole + 1;
// The most the user may type into a note.
constexpr int MaxNoteLength = 400;
// Spacing inside a tree cell, each side.
constexpr int CellMargin = 4;

// An icon of the freedesktop theme that stands out on the given background: the dark variant draws light
// lines, which vanish on a light caption band, so a light band takes the light variant's file.
QIcon ThemeIconOn(const char* name, const QColor& background) {
    InitIconTheme();
    // QColor lightness runs from 0 to 255, so 128 is the middle: a band of lightness 200 takes
    // breeze, one of 60 breeze-dark.
    const QString theme =
        background.lightness() >= 128 ? QStringLiteral("breeze") : QStringLiteral("breeze-dark");
    QIcon icon;
    // All sizes found go into one icon, so Qt can pick the one nearest to the size asked for.
    // Sizes that are not installed are skipped.
    for (const QString& root : QIcon::themeSearchPaths())
        for (const char* size : {"16", "22", "24", "32"}) {
            const QString file = root + QLatin1Char('/') + theme + QStringLiteral("/actions/") +
                                 QLatin1String(size) + QLatin1Char('/') + QLatin1String(name) +
                                 QStringLiteral(".svg");
            if (QFileInfo::exists(file))
                icon.addFile(file,
                             QSize(QString::fromLatin1(size).toInt(), QString::fromLatin1(size).toInt()));
        }
    // With no file found the desktop's current theme is asked, whatever its shade. The result can
    // still be empty; FrameIcon then falls back to a picture of the widget style.
    if (icon.isNull()) icon = QIcon::fromTheme(QString::fromLatin1(name));
    return icon;
}

// The frame's button images.
QIcon FrameIcon(int index, const QColor& background) {
    // The position in this table is the image number given to NewButton and FrameIcon, so a new
    // entry belongs at the end: inserting one would shift the pictures of the existing buttons.
    static const struct {
        const char* theme;
        QStyle::StandardPixmap fallback;
    } icons[] = {
        {"view-filter", QStyle::SP_FileDialogListView},           // 0 show the chosen rows
        {"view-list-details", QStyle::SP_FileDialogDetailedView}, // 1 show every row
        {"list-add", QStyle::SP_FileDialogNewFolder},             // 2 add a note
        {"document-edit", QStyle::SP_FileDialogDetailedView},     // 3 edit
        {"document-preview", QStyle::SP_FileDialogContentsView},  // 4 view
        {"color-management", QStyle::SP_DesktopIcon},             // 5 colour histogram
        {"color-mode-black-white", QStyle::SP_ComputerIcon},      // 6 grey histogram
    };
    if (index < 0 || index >= int(std::size(icons))) return QIcon();
    QIcon icon = ThemeIconOn(icons[index].theme, background);
    // The style belongs to the application object, so without one the icon stays empty.
    if (icon.isNull() && qApp) icon = qApp->style()->standardIcon(icons[index].fallback);
    return icon;
}

// Rows of one height with grid lines between the cells.
class TInfoRowDelegate : public QStyledItemDelegate {
public:
    // Keeps the frame rather than a copy of its row height, so that a later change of RowHeight by
    // AdaptInfoFrameToFont is picked up.
    TInfoRowDelegate(const TfrInfo* frame, QObject* parent) : QStyledItemDelegate(parent), FFrame(frame) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // FillTree multiplies the same RowHeight by the number of rows to fix the tree's height.
        // If the two differed, the last rows would be cut off or a gap left below them.
        s.setHeight(FFrame->RowHeight);
        return s;
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        // Only the copy is narrowed. The grid lines below use the full option.rect, so they meet
        // from cell to cell without gaps.
        opt.rect.adjust(CellMargin, 0, -CellMargin, 0);
        // A long value keeps its start and its end (a path's last folder, a name's extension); the hint holds
        // it whole.
        opt.textElideMode = index.column() == 1 ? Qt::ElideMiddle : Qt::ElideRight;
        QStyledItemDelegate::paint(painter, opt, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Midlight));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        if (index.column() == 0) painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->restore();
    }

private:
    const TfrInfo* FFrame;
};

// Builds a two-column list that neither scrolls, selects nor takes the focus. It is meant to stand
// at its full height, set by FillTree, inside the column that does the scrolling.
QTreeWidget* NewTree(TfrInfo* frame, QWidget* parent, const char* name) {
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(name);
    tree->setColumnCount(2);
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(false);
    tree->setIndentation(0);
    // Lets Qt measure a single row for all of them, which holds because the delegate gives each
    // row the same height.
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::NoSelection);
    tree->setFocusPolicy(Qt::NoFocus);
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree->setTextElideMode(Qt::ElideRight);
    // A view does not own its delegate, so the tree is made its parent and deletes it.
    tree->setItemDelegate(new TInfoRowDelegate(frame, tree));
    // Without tracking, mouse moves arrive only while a button is held, and the hover underline of
    // the history rows in eventFilter would not follow the pointer.
    tree->setMouseTracking(true);
    tree->header()->setStretchLastSection(true);
    // The user cannot drag this column; UpdateCaptionWidth sets its width and the value column
    // takes the rest.
    tree->header()->setSectionResizeMode(0, QHeaderView::Fixed);
    tree->setFrameShape(QFrame::StyledPanel);
    tree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return tree;
}

// Adds a panel at the bottom of the column, so the order of the calls is the order on screen. The
// caller puts the body into the panel's own layout; the buttons stay outside that layout.
TZelRollPanel* NewPanel(QWidget* parent, QVBoxLayout* column, const char* name) {
    auto* panel = new TZelRollPanel(parent);
    panel->setObjectName(name);
    panel->SetCaptionHeight(21);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    column->addWidget(panel);
    return panel;
}

// The button joins no layout: PlacePanelButtons moves it into the caption band by hand. Its icon
// is chosen to stand out on that band's colour, and a text set later is not drawn.
QToolButton* NewButton(TZelRollPanel* parent, const char* name, int image) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(FrameIcon(image, parent->CaptionColorFrom()));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return b;
}

// Field names are compared without regard to case, as in TreeRowClicked; the two must agree, or a
// ticked row could not be found again to untick it.
bool ContainsText(const QStringList& list, const QString& text) {
    return list.contains(text, Qt::CaseInsensitive);
}

QString DateText(double date) {
    // The wall clock as it stands: as local time the hour summer time skips would format empty.
    const QDateTime wall = DaysToQDateTime(date);
    // The format holds no "=", which FillTree counts on when it splits a history line at its last
    // "=".
    return QDateTime(wall.date(), wall.time(), Qt::UTC).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}
} // namespace

TfrInfo::TfrInfo(QWidget* owner) : TFrParent(owner) {
    setObjectName("frInfo");
    // These names are the sections under which the chosen fields are loaded and saved. Renaming
    // one would leave a user's saved choice unread and bring back the defaults.
    VisibleFields[ifInfo].Name = QStringLiteral("MAIN_VISIBLE");
    VisibleFields[ifExif].Name = QStringLiteral("EXIF_FIELDS");
    VisibleFields[ifIptc].Name = QStringLiteral("IPTC_FIELDS");

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    ScrollBox = new TpvScrollBox(this);
    ScrollBox->setObjectName("ScrollBox");
    ScrollBox->setFrameShape(QFrame::NoFrame);
    // The column takes the width of the viewport, and its height follows from the panels in it.
    ScrollBox->setWidgetResizable(true);
    ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* columnWidget = new QWidget;
    columnWidget->setObjectName("InfoColumn");
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    ScrollBox->setWidget(columnWidget);
    root->addWidget(ScrollBox);
    lbNoFiles = new QLabel(this);
    lbNoFiles->setObjectName("lbNoFiles");
    lbNoFiles->setAlignment(Qt::AlignCenter);
    lbNoFiles->setWordWrap(true);
    root->addWidget(lbNoFiles);

    rpImage = NewPanel(columnWidget, column, "rpImage");
    ImThumb = new QLabel(rpImage);
    ImThumb->setObjectName("ImThumb");
    ImThumb->setAlignment(Qt::AlignCenter);
    ImThumb->setMinimumSize(1, 1);
    // Together with the minimum of one pixel this stops the pixmap from dictating the label's
    // size. Otherwise a large thumbnail would keep the panel from getting smaller again.
    ImThumb->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    rpImage->setFocusPolicy(Qt::ClickFocus);
    rpImage->layout()->addWidget(ImThumb);
    rpImage->SetPanelHeight(300);
    btnView = NewButton(rpImage, "btnView", 4);

    rpHistogram = NewPanel(columnWidget, column, "rpHistogram");
    ImGistrogram = new QLabel(rpHistogram);
    ImGistrogram->setObjectName("ImGistrogram");
    ImGistrogram->setMinimumSize(1, 1);
    ImGistrogram->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    rpHistogram->layout()->addWidget(ImGistrogram);
    rpHistogram->SetPanelHeight(120);
    btnHistogram = NewButton(rpHistogram, "btnHistogram", 6);

    rpInfo = NewPanel(columnWidget, column, "rpInfo");
    VSTInfo = NewTree(this, rpInfo, "VSTInfo");
    rpInfo->layout()->addWidget(VSTInfo);
    btnShowInfo = NewButton(rpInfo, "btnShowInfo", 0);

    rpExif = NewPanel(columnWidget, column, "rpExif");
    vstExif = NewTree(this, rpExif, "vstExif");
    rpExif->layout()->addWidget(vstExif);
    btnShowExif = NewButton(rpExif, "btnShowExif", 0);

    rpIPTC = NewPanel(columnWidget, column, "rpIPTC");
    vstIptc = NewTree(this, rpIPTC, "vstIptc");
    rpIPTC->layout()->addWidget(vstIptc);
    btnShowIPTC = NewButton(rpIPTC, "btnShowIPTC", 0);
    btnEditIptc = NewButton(rpIPTC, "btnEditIptc", 3);

    rpHistory = NewPanel(columnWidget, column, "rpHistory");
    vstImageLog = NewTree(this, rpHistory, "vstImageLog");
    rpHistory->layout()->addWidget(vstImageLog);
    btnAddHistory = NewButton(rpHistory, "btnAddHistory", 2);
    // The stretch takes the space left over, so that the panels stay together at the top.
    column->addStretch(1);

    for (TZelRollPanel* panel : {rpImage, rpHistogram, rpInfo, rpExif, rpIPTC, rpHistory}) {
        panel->OnChangeRollStatus = [this](TZelRollPanel* p, TRollMode mode) {
            // Rows of a rolled-up panel do not count for the caption width, and several buttons
            // show only on an open panel, so both are worked out again at each change.
            UpdateCaptionWidth();
            PlacePanelButtons();
            // Unrolling the last panel of the column scrolls to the end, where it opens.
            TZelRollPanel* last = rpInfo;
            // Looks from the bottom up for a panel that has not been hidden; the info panel is the
            // answer when all three are. isHidden is used because isVisible would also be false
            // while the frame itself is not on screen.
            for (TZelRollPanel* candidate : {rpHistory, rpIPTC, rpExif})
                if (!candidate->isHidden()) {
                    last = candidate;
                    break;
                }
            if (mode == rmUnroll && p == last)
                ScrollBox->verticalScrollBar()->setValue(ScrollBox->verticalScrollBar()->maximum());
        };
        // The resize events of the panels reach eventFilter this way, which repaints the thumbnail
        // or histogram and moves the buttons.
        panel->installEventFilter(this);
    }
    // The IPTC panel and its buttons are not used by this program; the IPTC field list still lives.
    rpIPTC->hide();
    btnEditIptc->hide();
    btnView->hide();

    // These react to the press, not to the release, so the view changes as soon as the mouse
    // button goes down.
    for (QToolButton* b : {btnHistogram, btnShowInfo, btnShowExif, btnShowIPTC})
        connect(b, &QToolButton::pressed, this, [this, b] { DoPanelButton(b); });
    connect(btnAddHistory, &QToolButton::clicked, this, &TfrInfo::btnAddHistoryClick);
    connect(btnView, &QToolButton::clicked, this, [this] {
        if (OnView) OnView();
    });
    connect(btnEditIptc, &QToolButton::clicked, this, [this] {
        if (OnEditIptc) OnEditIptc();
    });
    // The history tree is left out: its rows are no fields to tick, and a press on them is handled
    // in eventFilter.
    for (QTreeWidget* tree : {VSTInfo, vstExif, vstIptc})
        connect(tree, &QTreeWidget::itemClicked, this,
                [this, tree](QTreeWidgetItem* item, int) { TreeRowClicked(tree, item); });
    // Mouse and wheel events of a tree go to its viewport, so the filter has to sit there and not
    // on the tree.
    for (QTreeWidget* tree : {VSTInfo, vstExif, vstIptc, vstImageLog})
        tree->viewport()->installEventFilter(this);

    // The base from which DrawThumbnail works out a new height for the panel.
    ImagePanelHeight = rpImage->height();
    SizePanelButtons();
    ShowCurrentFile();
}

TfrInfo::~TfrInfo() {
    // Closing the show-all view of the info list does not save, unlike that of the two tag lists,
    // so ticks made there are written here at the latest.
    SaveFieldLists();
}

// ---- Set-up ----

void AdaptInfoFrameToFont(TfrInfo* frame) {
    // Run this before a file is shown, or refresh afterwards: trees already filled keep the height
    // FillTree gave them from the old RowHeight.
    if (!frame) return;
    const int fontHeight = QFontMetrics(UIFont).height();
    // Leaves 12 pixels around the text but at least 30 in all: a font height of 16 gives 30, one
    // of 20 gives 32.
    const int captionHeight = std::max(30, fontHeight + 12);
    for (TZelRollPanel* panel : frame->findChildren<TZelRollPanel*>()) {
        // Measured before the caption changes, so that an open panel keeps its body. A panel of
        // 300 with a caption of 21 has a body of 279 and becomes 309 when the caption grows to 30.
        const int body = panel->height() - panel->CaptionHeight();
        panel->SetCaptionHeight(captionHeight);
        if (panel->RollMode() == rmUnroll) panel->SetPanelHeight(captionHeight + body);
    }
    // Rows can grow here but not shrink: after a large font, a smaller one leaves the height as it
    // was.
    frame->RowHeight = std::max(fontHeight + 5, frame->RowHeight);
    frame->SizePanelButtons();
}

void TfrInfo::SizePanelButtons() {
    // The Exif panel stands for all of them, since their caption heights are set alike. A caption
    // of 30 gives buttons of 24 with icons of 18.
    const int side = std::max(12, rpExif->CaptionHeight() - 6);
    for (QToolButton* b :
         {btnView, btnHistogram, btnShowInfo, btnShowExif, btnShowIPTC, btnEditIptc, btnAddHistory}) {
        b->setFixedSize(side, side);
        b->setIconSize(QSize(side - 6, side - 6));
    }
    PlacePanelButtons();
}

// The owner's handler replaces the text in place. Without a handler the key itself is returned and
// shown.
QString TfrInfo::Translate(const QString& key) const {
    QString text = key;
    if (OnTranslate) OnTranslate(text);
    return text;
}

// Sets the captions of the tree panels without their count of lines; FillTree puts the count back,
// so refill the trees after a change of language.
void TfrInfo::TranslateCaptions() {
    rpImage->SetCaption(Translate("cap_image"));
    rpHistogram->SetCaption(Translate("ALS_HISTOGRAM"));
    rpInfo->SetCaption(Translate("cap_image_info"));
    rpExif->SetCaption(Translate("cap_exif"));
    rpIPTC->SetCaption(Translate("cap_iptc"));
    rpHistory->SetCaption(Translate("ALS_IMAGE_LOG"));
    btnAddHistory->setText(Translate("ALS_ADD_NEW_FILTER"));
    btnView->setText(Translate("ALS_VIEW"));
    btnEditIptc->setText(Translate("ALS_EDIT"));
    const QString showAll = Translate("cap_show_all");
    const QString showHint = Translate("hint_show");
    for (QToolButton* b : {btnShowInfo, btnShowExif, btnShowIPTC}) {
        b->setText(showAll);
        b->setToolTip(showHint);
    }
    lbNoFiles->setText(Translate("cap_no_files_sel"));
    btnView->setToolTip(Translate("hint_view"));
    btnHistogram->setToolTip(Translate("hint_color"));
    btnHistogram->setIcon(FrameIcon(6, rpHistogram->CaptionColorFrom()));
    btnEditIptc->setToolTip(Translate("hint_edit_iptc"));
    btnAddHistory->setToolTip(LookupLangText(CurrentLanguage().get(), "ALS_ADD_USR_DATA"));
}

void TfrInfo::LoadFieldLists(const QString& path) {
    InfoRecsFile = path;
    // One file holds the three lists, each in its own section. An empty path or an empty section
    // gives the defaults, so a list saved with nothing ticked also comes back as the defaults.
    for (int i = 0; i < 3; ++i) {
        TStrPersist persist;
        persist.FileName = path;
        persist.Section = VisibleFields[i].Name;
        persist.Load();
        if (!path.isEmpty() && !persist.List.isEmpty())
            VisibleFields[i].List = persist.List;
        else
            SetDefaultFields(i);
    }
}

void TfrInfo::SetDefaultFields(int list) {
    // The order has to follow ifInfo, ifExif and ifIptc, because the list number is the index. The
    // entries are functions, so a default list is fetched only when it is asked for.
    static const QStringList& (*const defaults[])() = {DefaultInfoFields, DefaultExifFields,
                                                       DefaultIptcFields};
    if (list >= 0 && list < 3) VisibleFields[list].List = defaults[list]();
}

void TfrInfo::SaveFieldLists() {
    // No path means that no file was named in LoadFieldLists, and the choice then lasts as long as
    // the frame.
    if (InfoRecsFile.isEmpty()) return;
    for (const TInfoVisibleFieldItems& fields : VisibleFields) {
        TStrPersist persist;
        persist.FileName = InfoRecsFile;
        persist.Section = fields.Name;
        persist.List = fields.List;
        // A failure is logged and the loop goes on, so one section that cannot be written does not
        // hold back the others.
        if (!persist.Save())
            qWarning("information panel: cannot save the field lists to %s", qUtf8Printable(InfoRecsFile));
    }
}

void TfrInfo::SetImagePanelVisible(bool visible) {
    // The flag is kept as well, because DrawThumbnail decides anew for each file: a panel switched
    // on here is hidden again there if the file has no preview.
    ImagePanelVisible = visible;
    rpImage->setVisible(visible);
}

void TfrInfo::SetInfoPanelVisible(bool visible) {
    // Remembered for FillTree, which shows the panel only if it is switched on and has rows.
    InfoPanelVisible = visible;
    rpInfo->setVisible(visible);
}

void TfrInfo::SetScrollBarVisible(bool visible) {
    ScrollBox->setVerticalScrollBarPolicy(visible ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

// ---- Showing a file ----

void TfrInfo::RefreshInfo() {
    // FKeepRead is set only inside RelayoutInfo, so a plain refresh reads the file again.
    RefreshPanels();
}

// Rebuilds the panels from the data already in memory, for changes that concern the look and not
// the file. If another file has been set since, or the last read failed, the file is read after
// all.
void TfrInfo::RelayoutInfo() {
    // The rollback restores the flag on leaving, also by an exception; left set, it would make
    // later files show the data of this one.
    const QScopedValueRollback keep(FKeepRead, !FileName.isEmpty() && FileName == FReadFile);
    RefreshPanels();
}

void TfrInfo::RefreshPanels() {
    ScrollBox->verticalScrollBar()->setValue(0);
    ShowCurrentFile();
    // For a file that does not exist the two panels keep the state they had.
    if (!FileName.isEmpty() && QFileInfo::exists(FileName)) {
        const bool picture = Preview.width() > 0 && Preview.height() > 0;
        SetRollPanelEnabled(rpHistogram, picture);
        SetRollPanelEnabled(rpImage, picture);
    }
    PlacePanelButtons();
}

// Disables a panel by rolling it up first, and undoes that later. Called for the image and the
// histogram panel, each with its own slot in FDisabledRolled.
void TfrInfo::SetRollPanelEnabled(TZelRollPanel* panel, bool enabled) {
    const int slot = panel == rpImage ? 0 : 1;
    if (!enabled) {
        if (panel->RollMode() == rmUnroll) {
            const bool animate = panel->Animate;
            // Without animation the panel is rolled up before it is disabled, not left part-way.
            // The user's setting is put back right after.
            panel->Animate = false;
            panel->SetRollMode(rmRoll);
            panel->Animate = animate;
            // Set only when this method did the rolling. A panel the user had rolled up stays
            // rolled when it is enabled again, and a second disabling leaves the mark as it is.
            FDisabledRolled[slot] = true;
        }
        panel->setEnabled(false);
    } else {
        panel->setEnabled(true);
        if (FDisabledRolled[slot]) {
            FDisabledRolled[slot] = false;
            const bool animate = panel->Animate;
            panel->Animate = false;
            panel->SetRollMode(rmUnroll);
            panel->Animate = animate;
        }
    }
}

void TfrInfo::ShowCurrentFile() {
    // Preview is not loaded anywhere here: it has to match FileName before this runs, or the
    // thumbnail and the rows would belong to different pictures.
    if (FileName.isEmpty()) {
        ScrollBox->hide();
        lbNoFiles->show();
        return;
    }
    lbNoFiles->hide();
    ScrollBox->show();
    DrawThumbnail(true);
    UpdateHistogram();
    LoadFileInfo();
}

void TfrInfo::LoadFileInfo() {
    CaptionWidth = 0;
    if (!FKeepRead) {
        // Cleared before the attempt and set after it, so a read that fails leaves no name behind
        // and RelayoutInfo tries again instead of reusing half-read data.
        FReadFile.clear();
        try {
            QString name = FileName;
            // The owner may put another name in place of the file's. The facts and the log are
            // then read under that name, while FReadFile keeps FileName for the comparison in
            // RelayoutInfo.
            if (OnBeforeLoad) OnBeforeLoad(name);
            InfoObject.FileName = name;
            InfoObject.Reload();
            LoadImageHistory();
        } catch (const std::exception& e) {
            qWarning("information panel: cannot read %s: %s", qUtf8Printable(FileName), e.what());
            return;
        } catch (...) {
            qWarning("information panel: cannot read %s", qUtf8Printable(FileName));
            return;
        }
        FReadFile = FileName;
    }
    FLoading = true;
    for (QTreeWidget* tree : {VSTInfo, vstExif, vstIptc, vstImageLog})
        FillTree(tree);
    FLoading = false;
    // Comes after all trees are filled, as one width is shared by them and filling decides which
    // panels are hidden.
    UpdateCaptionWidth();
    PlacePanelButtons();
}

// Reads the log entries and makes a "text=date" line of each, so that FillTree can treat the
// history like the other lists.
void TfrInfo::LoadImageHistory() {
    HistoryEntries.clear();
    HistoryLines.clear();
    if (InfoObject.FileName.isEmpty()) return;
    ImageLogger().ReadLog(InfoObject.FileName, HistoryEntries);
    // Runs backwards, so the last entry read becomes the first row. HistoryEntryOfRow reverses the
    // index in the same way; change both or neither.
    for (auto it = HistoryEntries.rbegin(); it != HistoryEntries.rend(); ++it) {
        const QString text = it->EVENTTYPE == letUserNote ? it->CAPTION : LogEventTypeName(it->EVENTTYPE);
        HistoryLines.append(text + QLatin1Char('=') + DateText(it->DATE));
    }
}

// Gives -1 for the history tree, which has no list of chosen fields. Callers have to test for it
// before using the number as an index.
int TfrInfo::ListIndexOf(const QTreeWidget* tree) const {
    if (tree == VSTInfo) return ifInfo;
    if (tree == vstExif) return ifExif;
    if (tree == vstIptc) return ifIptc;
    return -1;
}

TZelRollPanel* TfrInfo::PanelOf(const QTreeWidget* tree) const {
    if (tree == VSTInfo) return rpInfo;
    if (tree == vstExif) return rpExif;
    if (tree == vstIptc) return rpIPTC;
    return rpHistory;
}

QToolButton* TfrInfo::ShowButtonOf(int list) const {
    return list == ifInfo ? btnShowInfo : list == ifExif ? btnShowExif : btnShowIPTC;
}

// Rebuilds one tree from its list of lines, then fits the panel to the number of rows. The
// caption, the filter, the tick boxes and the visibility all depend on which list it is.
void TfrInfo::FillTree(QTreeWidget* tree) {
    tree->clear();
    const int list = ListIndexOf(tree);
    const QStringList& source = list == ifInfo   ? InfoObject.InfoList
                                : list == ifExif ? InfoObject.ExifList
                                : list == ifIptc ? InfoObject.IptcList
                                                 : HistoryLines;
    static const char* const captionKeys[] = {"cap_image_info", "cap_exif", "cap_iptc"};
    TZelRollPanel* panel = PanelOf(tree);
    const QString key = list >= 0 ? QString::fromLatin1(captionKeys[list]) : QStringLiteral("ALS_IMAGE_LOG");
    // Counts all lines read, not the rows shown: with 40 lines and 12 chosen fields the caption
    // still says 40.
    panel->SetCaption(LookupLangText(CurrentLanguage().get(), key) + QStringLiteral(" (") +
                      QString::number(source.size()) + QLatin1Char(')'));

    // The history has no filter, so it shows all its lines, but without tick boxes.
    const bool showAll = list < 0 || ShowAll[size_t(list)];
    const bool checks = list >= 0 && showAll;
    const QStringList empty;
    const QStringList& visible = list >= 0 ? VisibleFields[size_t(list)].List : empty;
    QList<QTreeWidgetItem*> rows;
    for (const QString& line : source) {
        // A history line is a note of the user's, which may hold "=", then "=" and a date, which never does.
        const qsizetype eq = list < 0 ? line.lastIndexOf(QLatin1Char('=')) : line.indexOf(QLatin1Char('='));
        // A tag "a" with the value "b=c" splits into "a" and "b=c"; a note "a=b" followed by "="
        // and its date gives back the note "a=b". A line without "=" has no value and is dropped
        // further down.
        const QString name = eq >= 0 ? line.left(eq) : line;
        const QString value = eq >= 0 ? line.mid(eq + 1) : QString();
        // A video's few facts have no field of their own in the lists, and why a file cannot be read is no
        // field to choose: they are always shown.
        if (!showAll && !ContainsText(visible, name) && !name.startsWith(VideoFactPrefix()) &&
            name != InfoProblemKey())
            continue;
        // Applies to the show-all view and to the history as well. A dropped history line makes
        // the rows fewer than the entries, which HistoryEntryOfRow has to notice.
        if (name.contains(QLatin1String(".0x")) || name.trimmed().isEmpty() || value.trimmed().isEmpty())
            continue;
        auto* item = new QTreeWidgetItem;
        const QString caption = list == ifInfo ? TExifIptsObj::GetFieldCaption(name)
                                : list >= 0    ? MakeTagCaption(name)
                                               : name;
        item->setText(0, caption);
        item->setText(1, value);
        // The caption is reworded for reading, so the raw name is kept with the row;
        // TreeRowClicked and FindRow work with that name.
        item->setData(0, FieldNameRole, name);
        if (list >= 0) {
            item->setToolTip(0, TExifIptsObj::GetFieldHint(name));
            item->setToolTip(1, value);
        }
        // The row's click toggles the field; the box itself only shows it.
        item->setFlags(Qt::ItemIsEnabled);
        if (checks) item->setCheckState(0, ContainsText(visible, name) ? Qt::Checked : Qt::Unchecked);
        rows.append(item);
    }
    // Added in one go, which also hands the items over to the tree.
    tree->addTopLevelItems(rows);
    if (list < 0) {
        // Details of an entry, when each entry has its row.
        const int count = int(rows.size());
        for (int i = 0; i < count; ++i)
            if (const TLogData* entry = HistoryEntryOfRow(rows[i]))
                rows[i]->setToolTip(0, HistoryEntryText(*entry, true)),
                    rows[i]->setToolTip(1, rows[i]->toolTip(0));
    }

    const int frame = 2 * tree->frameWidth();
    // An empty list (a history without entries) leaves only the caption band with its button.
    const int body = rows.isEmpty() ? 0 : int(rows.size()) * RowHeight + frame + 2;
    const bool rolledOut = panel->RollMode() == rmUnroll;
    // Set for a rolled-up panel too, so that it opens later at the height its present rows need.
    panel->UnRollHeight =
        panel->CaptionHeight() + 2 * panel->Margin() + (body > 0 ? 2 * panel->GlobalPadding() + body : 0);
    if (rolledOut) panel->SetPanelHeight(panel->UnRollHeight);
    tree->setFixedHeight(body);
    // The history panel stays even without rows, since its button is the way to add the first
    // note. The info panel also obeys its own switch, and the Exif panel needs rows.
    if (panel == rpIPTC)
        panel->hide();
    else if (panel == rpHistory)
        panel->show();
    else if (panel == rpInfo)
        panel->setVisible(InfoPanelVisible && !rows.isEmpty());
    else
        panel->setVisible(!rows.isEmpty());
}

// Makes a tag's key readable: "Exif.Photo.FNumber" loses the part up to the first dot and becomes
// "Photo: FNumber". A key of another family keeps its first part, so "Xmp.dc.title" becomes "Xmp:
// dc: title".
QString TfrInfo::MakeTagCaption(const QString& key) {
    QString caption = key;
    if (caption.startsWith(QLatin1String("exif."), Qt::CaseInsensitive) ||
        caption.startsWith(QLatin1String("iptc."), Qt::CaseInsensitive))
        caption = caption.mid(caption.indexOf(QLatin1Char('.')) + 1);
    caption.replace(QLatin1Char('.'), QStringLiteral(": "));
    return caption.trimmed();
}

// Compares with exact case and finds only rows now in the tree: a field that was filtered out
// gives null.
QTreeWidgetItem* TfrInfo::FindRow(QTreeWidget* tree, const QString& fieldName) const {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->data(0, FieldNameRole).toString() == fieldName)
            return tree->topLevelItem(i);
    return nullptr;
}

// Finds the widest caption over all open panels and gives the trees one common column width, so
// that the values line up down the whole column.
void TfrInfo::UpdateCaptionWidth() {
    int widest = 0;
    for (QTreeWidget* tree : {VSTInfo, vstExif, vstIptc, vstImageLog}) {
        TZelRollPanel* panel = PanelOf(tree);
        if (panel->isHidden() || panel->RollMode() != rmUnroll) continue;
        const QFontMetrics metrics(tree->font());
        const bool checks = ListIndexOf(tree) >= 0 && ShowAll[size_t(ListIndexOf(tree))];
        // Tick boxes take room from the caption, so their width is added to the text while the
        // list shows all.
        const int checkWidth =
            checks ? tree->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, tree) + 2 + CellMargin
                   : 0;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            widest = std::max(widest, metrics.horizontalAdvance(tree->topLevelItem(i)->text(0)) + checkWidth);
    }
    // Adds 18 pixels of margins to the text: 150 becomes 168. A frame 400 wide allows up to 240,
    // so 168 is used; a frame 250 wide allows 150, and long captions are cut with dots.
    // CaptionWidth keeps the uncapped figure.
    CaptionWidth = widest + 2 * CellMargin + 2 * CellMargin + 2;
    const int column = std::min(CaptionWidth, int(width() * 0.6));
    for (QTreeWidget* tree : {VSTInfo, vstExif, vstIptc, vstImageLog})
        tree->setColumnWidth(0, std::max(20, column));
}

void TfrInfo::PlacePanelButtons() {
    const auto place = [](TZelRollPanel* panel, std::initializer_list<QToolButton*> buttons) {
        // Works from the right edge leftwards. In a panel 300 wide, a first button of 24 lands at
        // 296 - 24 = 272 and a second one, after a gap of 2, at 246.
        int right = panel->width() - 4;
        for (QToolButton* b : buttons) {
            if (b->isHidden()) continue;
            right -= b->width();
            b->move(right, panel->Margin() + 3);
            // Keeps the button above the other children of the panel, which could otherwise cover
            // it.
            b->raise();
            right -= 2;
        }
    };
    // Visibility is settled before the placing below, which skips hidden buttons and leaves no gap
    // for them. While a panel is rolling, its button is hidden.
    btnHistogram->setVisible(rpHistogram->RollMode() == rmUnroll && !rpHistogram->Animating());
    btnShowInfo->setVisible(rpInfo->RollMode() == rmUnroll && !rpInfo->Animating());
    btnShowExif->setVisible(rpExif->RollMode() == rmUnroll && !rpExif->Animating());
    btnShowIPTC->setVisible(rpIPTC->RollMode() == rmUnroll && !rpIPTC->Animating());
    // Shown on a rolled-up panel too, because btnAddHistoryClick opens the panel itself.
    btnAddHistory->setVisible(!rpHistory->Animating());
    btnView->setVisible(bool(OnView));
    btnEditIptc->hide();
    place(rpImage, {btnView});
    place(rpHistogram, {btnHistogram});
    place(rpInfo, {btnShowInfo});
    place(rpExif, {btnShowExif});
    place(rpIPTC, {btnShowIPTC, btnEditIptc});
    place(rpHistory, {btnAddHistory});
    setTabOrder(rpImage, rpHistogram);
    setTabOrder(rpHistogram, rpInfo);
    setTabOrder(rpInfo, rpExif);
    setTabOrder(rpExif, rpIPTC);
    setTabOrder(rpIPTC, rpHistory);
}

// ---- Picture and histogram ----

void TfrInfo::DrawThumbnail(bool grow) {
    // Scales the preview into the label and paints it centred on a canvas of the label's size.
    // With grow set, the panel's height may be changed to suit the picture.
    if (!ImagePanelVisible) {
        rpImage->hide();
        return;
    }
    if (Preview.isNull() || Preview.width() == 0 || Preview.height() == 0) {
        ImThumb->clear();
        rpImage->hide();
        return;
    }
    rpImage->show();
    // Before the first layout the label can have no area, so 200 by 200 stands in to keep the
    // scale above zero.
    const QSize area =
        ImThumb->size().isValid() && !ImThumb->size().isEmpty() ? ImThumb->size() : QSize(200, 200);
    // The smaller ratio fits both sides: 800 by 600 in an area of 200 by 200 gives 0.25 and a
    // picture of 200 by 150.
    const double scale =
        std::min(double(area.width()) / Preview.width(), double(area.height()) / Preview.height());
    int w = int(Preview.width() * scale), h = int(Preview.height() * scale);
    // Small pictures are not enlarged: 160 by 120 would come out as 200 by 150 here and is put
    // back to its own size.
    if (w > Preview.width() || h > Preview.height()) w = Preview.width(), h = Preview.height();
    // A resize of the panel calls this method again with grow off, as otherwise each change of
    // height would lead to the next. For 800 by 600, a base height of 300 and an area of 200 by
    // 270, h is 150 and the panel becomes 300 + 150 - 270 = 180, which takes away the empty space.
    if (grow && ((Preview.height() < ImagePanelHeight && h >= Preview.width()) ||
                 (Preview.height() > ImagePanelHeight && Preview.width() >= Preview.height())))
        rpImage->SetPanelHeight(ImagePanelHeight + h - area.height());
    QPixmap canvas(area);
    canvas.fill(rpImage->PanelColorFrom());
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect((area.width() - w) / 2, (area.height() - h) / 2, w, h), Preview);
    p.end();
    ImThumb->setPixmap(canvas);
}

void TfrInfo::UpdateHistogram() {
    if (Preview.isNull() || Preview.width() == 0 || Preview.height() == 0) {
        ImGistrogram->clear();
        rpHistogram->hide();
        return;
    }
    rpHistogram->show();
    const QSize size = ImGistrogram->size();
    // At least one pixel each way, since a painter cannot work on an empty image.
    QImage canvas(size.expandedTo(QSize(1, 1)), QImage::Format_RGB888);
    canvas.fill(rpImage->PanelColorFrom());
    // In a label under 10 pixels a side just the background is shown.
    if (size.width() >= 10 && size.height() >= 10) {
        try {
            // The painter lives inside the try block, so it has finished with the canvas before
            // the canvas is turned into a pixmap, also when drawing fails. A failure costs the
            // histogram but not the rest of the panel.
            QPainter p(&canvas);
            DrawHistogram(Preview, p, QRect(0, 0, size.width(), size.height()), 100, 1, Monochrome ? 1 : 2, 0,
                          0);
        } catch (...) {
        }
    }
    ImGistrogram->setPixmap(QPixmap::fromImage(canvas));
    btnHistogram->setText(Translate(Monochrome ? "cap_monochrome" : "cap_color"));
}

void TfrInfo::rpHistogramResize() {
    UpdateHistogram();
}

// ---- Buttons and rows ----

void TfrInfo::DoPanelButton(QToolButton* button) {
    if (button == btnHistogram) {
        Monochrome = !Monochrome;
        // The tooltip names the mode that the next press will bring, not the present one.
        btnHistogram->setToolTip(Translate(Monochrome ? "cap_color" : "cap_monochrome"));
        btnHistogram->setIcon(FrameIcon(Monochrome ? 5 : 6, rpHistogram->CaptionColorFrom()));
        UpdateHistogram();
        return;
    }
    const int list = button == btnShowInfo ? ifInfo : button == btnShowExif ? ifExif : ifIptc;
    ShowAll[size_t(list)] = !ShowAll[size_t(list)];
    button->setIcon(FrameIcon(ShowAll[size_t(list)] ? 1 : 0, rpInfo->CaptionColorFrom()));
    // Going back to the chosen rows ends the editing of the list, so this is the moment to save
    // and to tell the owner. For the info list neither is done here.
    if (!ShowAll[size_t(list)] && list != ifInfo) {
        SaveFieldLists();
        if (OnFieldsChanged) OnFieldsChanged();
    }
    // Refilling changes the heights of the panels and can move the column, so the position is put
    // back afterwards. If the column has become shorter, the scroll bar limits the value to its
    // end.
    const int scroll = ScrollBox->verticalScrollBar()->value();
    ShowCurrentFile();
    ScrollBox->verticalScrollBar()->setValue(scroll);
    PlacePanelButtons();
}

void TfrInfo::TreeRowClicked(QTreeWidget* tree, QTreeWidgetItem* item) {
    const int list = ListIndexOf(tree);
    // Ticks can be changed only while all rows are shown; in the filtered view a click does
    // nothing. The history tree gives -1 and is turned away as well.
    if (!item || list < 0 || !ShowAll[size_t(list)]) return;
    const QString name = item->data(0, FieldNameRole).toString();
    QStringList& fields = VisibleFields[size_t(list)].List;
    const qsizetype at = [&] {
        for (qsizetype i = 0; i < fields.size(); ++i)
            if (fields[i].compare(name, Qt::CaseInsensitive) == 0) return i;
        return qsizetype(-1);
    }();
    if (at < 0) {
        fields.append(name);
        item->setCheckState(0, Qt::Checked);
    } else {
        // Changes the list in memory only. The row stays in view until the list goes back to the
        // chosen fields.
        fields.removeAt(at);
        item->setCheckState(0, Qt::Unchecked);
    }
}

// Finds the log entry behind a history row, or null. The pointer leads into HistoryEntries and is
// good until LoadImageHistory clears that list.
const TLogData* TfrInfo::HistoryEntryOfRow(const QTreeWidgetItem* item) const {
    const int rows = vstImageLog->topLevelItemCount();
    // If FillTree dropped a line, the rows no longer pair up with the entries, and no answer is
    // better than the entry of a neighbour.
    if (!item || rows != int(HistoryEntries.size())) return nullptr;
    const int row = vstImageLog->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item));
    if (row < 0) return nullptr;
    // Undoes the reversed order of LoadImageHistory: with five entries, row 0 is entry 4 and row 4
    // is entry 0.
    return &HistoryEntries[size_t(rows - 1 - row)];
}

void TfrInfo::HistoryRowPressed(QTreeWidgetItem* item) {
    const TLogData* entry = HistoryEntryOfRow(item);
    // A press below the last row has no item and ends here.
    if (!entry) return;
    // Both texts are complete before the box opens, so the entry is not touched while it is up,
    // even if the history were read again meanwhile.
    ShowMessage(1,
                GetLanguageText("ALS_EVENT_TYPE") + QStringLiteral(": ") + LogEventTypeName(entry->EVENTTYPE),
                HistoryEntryText(*entry, false));
}

// An owner with its own message box takes over entirely; the plain box is for a frame without a
// handler. The answer is not used, since these messages only inform.
void TfrInfo::ShowMessage(int kind, const QString& caption, const QString& text) {
    int result = 0;
    if (OnShowMessage)
        OnShowMessage(kind, caption, text, result);
    else
        QMessageBox::information(this, QString(), caption + QStringLiteral("\n \n") + text);
}

// Lists the details of an entry, one per line. The same stored members mean different things for
// different events: CAPTION is the original file name for an edit, the service for a web upload, a
// pair of coordinates for a geotag and the text for a note.
QString TfrInfo::HistoryEntryText(const TLogData& e, bool withEventType) {
    const auto line = [](const char* key, const QString& value) {
        return LookupLangText(CurrentLanguage().get(), QString::fromLatin1(key)) + QStringLiteral(": ") +
               value;
    };
    const QString app = e.APPNAME;
    QStringList lines;
    switch (e.EVENTTYPE) {
    case letPrint:
        lines = {line("ALS_FILE_NAME", e.PATHIN), line("ALS_FILES_COUNT", QString::number(e.COUNT)),
                 line("ALS_APP_NAME", app)};
        break;
    case letEdit:
        lines = {line("ALS_FILE_NAME_BEFORE", e.PATHIN), line("ALS_FILE_NAME_AFTER", e.PATHOUT),
                 line("ALS_FILE_NAME_ORIGINAL", e.CAPTION), line("ALS_APP_NAME", app)};
        break;
    case letMove:
    case letCopy:
    case letRename:
    case letSaveAs:
        lines = {line("ALS_FILE_NAME_BEFORE", e.PATHIN), line("ALS_FILE_NAME_AFTER", e.PATHOUT),
                 line("ALS_APP_NAME", app)};
        break;
    case letImport:
        // The two paths are the other way round than for a copy or a move: an import keeps its
        // source in PATHOUT and the resulting file in PATHIN.
        lines = {line("ALS_FILE_NAME_BEFORE", e.PATHOUT), line("ALS_FILE_NAME_AFTER", e.PATHIN),
                 line("ALS_APP_NAME", app)};
        break;
    case letBurn:
        lines = {line("ALS_FILE_NAME", e.PATHIN), line("ALS_APP_NAME", app)};
        break;
    case letWebGate:
        lines = {line("ALS_FILE_NAME", e.PATHIN), line("ALS_ACCNT_NAME", e.PATHOUT),
                 line("ALS_SERVICE", e.CAPTION), line("ALS_APP_NAME", app)};
        break;
    case letGeoTag: {
        double latitude = 0, longitude = 0;
        // The caption holds latitude and longitude with a slash between them, so "48.5/9.25" gives
        // 48.5 and 9.25 where the locale writes a decimal point. Each half that cannot be read
        // counts as 0, and without a slash both do.
        const qsizetype slash = e.CAPTION.indexOf(QLatin1Char('/'));
        if (slash >= 0) {
            const QLocale locale;
            bool ok = false;
            latitude = locale.toDouble(e.CAPTION.left(slash).trimmed(), &ok);
            if (!ok) latitude = 0;
            longitude = locale.toDouble(e.CAPTION.mid(slash + 1).trimmed(), &ok);
            if (!ok) longitude = 0;
        }
        lines = {line("ALS_FILE_NAME", e.PATHIN), line("ALS_LATITUDE", FormatGpsCoordinate(latitude, false)),
                 line("ALS_LONGITUDE", FormatGpsCoordinate(longitude, true)), line("ALS_APP_NAME", app)};
        break;
    }
    case letUserNote:
        lines = {line("ALS_FILE_NAME", e.PATHIN), line("ALS_USER_LOG", e.CAPTION), line("ALS_APP_NAME", app)};
        break;
    default:
        // An unknown event returns an empty text, even when the event type was asked for.
        return QString();
    }
    QString text = lines.join(QStringLiteral("\r\n"));
    // The tooltips ask for this line; the message box does not, as its caption already names the
    // event.
    if (withEventType)
        text = line("ALS_EVENT_TYPE", LogEventTypeName(e.EVENTTYPE)) + QStringLiteral("\r\n") + text;
    return text;
}

void TfrInfo::btnAddHistoryClick() {
    if (rpHistory->RollMode() == rmRoll) {
        const bool animate = rpHistory->Animate;
        // Opened without animation, so that the panel is not still on its way when the column is
        // scrolled to its end.
        rpHistory->Animate = false;
        rpHistory->SetRollMode(rmUnroll);
        rpHistory->Animate = animate;
    }
    ScrollBox->verticalScrollBar()->setValue(ScrollBox->verticalScrollBar()->maximum());
    // The note has to go under the name the log was read with, which OnBeforeLoad may have
    // changed; under FileName it could be missing when the history is read again.
    const QString fileName = InfoObject.FileName.isEmpty() ? FileName : InfoObject.FileName;
    if (fileName.isEmpty()) return;
    QString note;
    BeforeModalDialog(window());
    const int result = ExecuteEditBox(this, LookupLangText(CurrentLanguage().get(), "ALS_ADD_USR_DATA"),
                                      LookupLangText(CurrentLanguage().get(), "ALS_ADD_USR_DATA_CAPTION"),
                                      MaxNoteLength, note, OnEditFormCreated);
    // Pairs with the call before the box, so it comes ahead of the test for a cancelled note,
    // which returns early.
    AfterModalDialog(window());
    if (result != 1) return;
    QString failure;
    if (!AddUserLogNote(nullptr, fileName, note, AppName, -1, &failure)) {
        // The note is gone when the box closes: the user must know it was not kept, and why.
        ShowMessage(1, LookupLangText(CurrentLanguage().get(), "ALS_USER_NOTE_NOT_STORED"), failure);
        return;
    }
    // Only the log has changed, so the file's own data is not read again. The order matters: the
    // tree is filled from the new lines, then its captions are measured, then the buttons placed.
    LoadImageHistory();
    FillTree(vstImageLog);
    UpdateCaptionWidth();
    PlacePanelButtons();
    if (OnHistoryAdded) OnHistoryAdded();
}

// ---- Events ----

void TfrInfo::resizeEvent(QResizeEvent* event) {
    TFrParent::resizeEvent(event);
    // The caption column may take at most 60 % of the frame, so it has to be worked out again for
    // each new width.
    UpdateCaptionWidth();
    PlacePanelButtons();
}

bool TfrInfo::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == rpHistogram) UpdateHistogram();
        // Called with grow off, so that a resize does not set off another change of the panel's
        // height.
        if (watched == rpImage) DrawThumbnail(false);
        if (qobject_cast<TZelRollPanel*>(watched)) PlacePanelButtons();
    }
    // The trees do not scroll themselves: the wheel scrolls the column.
    if (event->type() == QEvent::Wheel && !qobject_cast<TZelRollPanel*>(watched)) {
        // Returning true keeps the event from the tree. Wheel events on the panels themselves are
        // left to take their usual way.
        QApplication::sendEvent(ScrollBox->verticalScrollBar(), event);
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress && watched == vstImageLog->viewport()) {
        const auto* me = static_cast<QMouseEvent*>(event);
        // A press anywhere in the row opens the details, although only the caption is underlined.
        // The event is not consumed and goes on to the base class.
        if (me->button() == Qt::LeftButton) HistoryRowPressed(vstImageLog->itemAt(me->position().toPoint()));
    }
    if ((event->type() == QEvent::MouseMove || event->type() == QEvent::Leave) &&
        watched == vstImageLog->viewport()) {
        // The entry under the mouse reads as a link: underlined caption, hand cursor.
        QTreeWidgetItem* hot = nullptr;
        // When the mouse leaves, no row is hot, and the loop below takes the underline off the
        // last one.
        if (event->type() == QEvent::MouseMove) {
            const auto* me = static_cast<QMouseEvent*>(event);
            QTreeWidgetItem* item = vstImageLog->itemAt(me->position().toPoint());
            if (item && HistoryEntryOfRow(item) && vstImageLog->columnAt(int(me->position().x())) == 0)
                hot = item;
        }
        vstImageLog->viewport()->setCursor(hot ? Qt::PointingHandCursor : Qt::ArrowCursor);
        for (int i = 0; i < vstImageLog->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = vstImageLog->topLevelItem(i);
            // Rows that already look right are skipped, as setting a font makes the tree repaint
            // and this runs at each mouse move.
            if (item->font(0).underline() == (item == hot)) continue;
            QFont f = item->font(0);
            f.setUnderline(item == hot);
            item->setFont(0, f);
        }
    }
    return TFrParent::eventFilter(watched, event);
}
