/*
 * Builds and drives the side panel that shows the selected folder or file and lets its time shift,
 * new time and alias be edited. UpdateRightPanel is the hub: it turns an id into an index in the
 * time model, fills the labels and editors from there and arranges the rows for a folder or a
 * file. Shift fields and date fields rewrite each other, and mark flags stop the echo. A checked
 * shift leaves through the applyTimeShift signal, while an alias goes straight into the model. A
 * repaint bracket opened by BeginUpdate is closed by a short timer, so code that opens one must
 * restart that timer.
 */
#include "main/window/RightPanel.h"

#include "common/DayCounts.h"
#include "common/LanguageTexts.h"
#include "controls/CutTextTips.h"
#include "controls/FormLocalize.h"
#include "controls/Glyphs.h"
#include "controls/Messages.h"
#include "platform/shell/ShellPaths.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {
// The length of an id tells its kind: 29 characters are looked up as a folder, 30 as a file, and
// any other length selects nothing. The same two numbers are kept in FTag to remember which layout
// is up.
constexpr int FolderIdLength = 29;
constexpr int FileIdLength = 30;
constexpr int MaxAliasLength = 50;
constexpr int GlyphEditUnlocked = 171;
constexpr int GlyphEditLocked = 172;
constexpr int GlyphCancelChanges = 1;
constexpr int InfoHostMinHeight = 50;

// The layout is handed over to the new widget, which owns it from then on; callers keep their
// pointer only to add rows.
QWidget* NewPanel(const QString& name, QWidget* parent, QBoxLayout* layout) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    layout->setContentsMargins(0, 2, 0, 2);
    w->setLayout(layout);
    return w;
}

QLabel* NewLabel(const QString& name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// A negative glyph means no icon. The style follows from what is there: no caption gives icon
// only, a caption without a usable icon gives text only, and both together stand side by side.
QToolButton* NewButton(const QString& name, const QString& caption, const QString& hint, int glyph,
                       QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    if (glyph >= 0) b->setIcon(GlyphIcon(glyph));
    b->setToolButtonStyle(caption.isEmpty() || b->icon().isNull()
                              ? (caption.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly)
                              : Qt::ToolButtonTextBesideIcon);
    return b;
}

// The fields start at 0 because they hold the size of a shift only; its direction is kept apart,
// in the sign button.
QSpinBox* NewSpin(const QString& name, int maximum, QWidget* parent) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(0, maximum);
    s->setAccelerated(true);
    return s;
}

// The locale's short date with a four-digit year: the editors hold four-digit years only.
QString FourDigitYearFormat() {
    // The test for "yyyy" comes first because the replacement would also match inside it:
    // "dd.MM.yy" becomes "dd.MM.yyyy", but "dd.MM.yyyy" would end up with eight letters.
    QString f = QLocale().dateFormat(QLocale::ShortFormat);
    if (!f.contains(QLatin1String("yyyy"))) f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return f;
}

QString Titled(const QString& key) {
    return GetLanguageTextCap(key) + QLatin1Char(':');
}
} // namespace

// The controls must exist before the first update, which reaches into nearly all of them. The id
// "-" has neither valid length, so the panel starts empty without asking for a tree selection, as
// an empty id would.
TRightPanel::TRightPanel(TTimeSyncModel& model, QWidget* parent) : QWidget(parent), FModel(model) {
    setObjectName("PanelRight");
    FTimerItemInfo = new QTimer(this);
    FTimerItemInfo->setSingleShot(true);
    FTimerItemInfo->setInterval(20);
    // Closes the bracket BeginUpdate opened. The timer also runs after updates that opened none,
    // and then no end may be sent, or begins and ends would no longer pair up.
    connect(FTimerItemInfo, &QTimer::timeout, this, [this] {
        if (!FBracketOpen) return;
        FBracketOpen = false;
        emit panelUpdateEnd();
    });
    BuildControls();
    UpdateRightPanel(QStringLiteral("-"));
}

void TRightPanel::BuildControls() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    root->setSpacing(4);

    FPanelItemInfo = NewPanel("PanelItemInfo", this, new QVBoxLayout);
    auto* items = static_cast<QVBoxLayout*>(FPanelItemInfo->layout());
    items->setSpacing(2);
    root->addWidget(FPanelItemInfo);

    // Folder or file.
    auto* srcLayout = new QVBoxLayout;
    FPanelCurrentSrc = NewPanel("panelCurrentSrc", FPanelItemInfo, srcLayout);
    FLblSrcPath = NewLabel("lblSrcPath", FPanelCurrentSrc);
    QFont bold = FLblSrcPath->font();
    bold.setBold(true);
    FLblSrcPath->setFont(bold);
    FLblSrcName = NewLabel("lblSrcName", FPanelCurrentSrc);
    // A path or name without blanks cannot wrap: cut by a narrow panel, it shows whole in its tool tip.
    ShowCutTextInToolTip(FLblSrcPath);
    ShowCutTextInToolTip(FLblSrcName);
    // The tick is set by LockEditors from the model; a click is only passed on as a signal, and
    // nothing in the model changes here.
    FCbLockDatetime = new QCheckBox(GetLanguageTextCap("ALS_LOCK_DATETIME_CHANGES"), FPanelCurrentSrc);
    FCbLockDatetime->setObjectName("cbLockDatetime");
    FLblBaseInfo = NewLabel("lblBaseInfo", FPanelCurrentSrc);
    srcLayout->addWidget(FLblSrcPath);
    srcLayout->addWidget(FLblSrcName);
    srcLayout->addWidget(FCbLockDatetime);
    srcLayout->addWidget(FLblBaseInfo);
    items->addWidget(FPanelCurrentSrc);
    connect(FCbLockDatetime, &QCheckBox::clicked, this, [this](bool checked) {
        if (!FLockMark) emit lockDatetimeClicked(checked);
    });

    // Alias.
    auto* aliasLayout = new QHBoxLayout;
    FPanelFolderAlias = NewPanel("panelFolderAlias", FPanelItemInfo, aliasLayout);
    auto* aliasLabel = new QLabel(Titled("ALS_FOLDER_ALIAS"), FPanelFolderAlias);
    FEdFolderAlias = new QLineEdit(FPanelFolderAlias);
    FEdFolderAlias->setObjectName("edFolderAlias");
    FEdFolderAlias->setMaxLength(MaxAliasLength);
    aliasLabel->setBuddy(FEdFolderAlias);
    aliasLayout->addWidget(aliasLabel);
    aliasLayout->addWidget(FEdFolderAlias, 1);
    items->addWidget(FPanelFolderAlias);
    // Listens to textEdited, which fires for typing but not for setText, so filling in another
    // folder's alias is not taken for a change by the user.
    connect(FEdFolderAlias, &QLineEdit::textEdited, this, &TRightPanel::edFolderAliasChange);

    // Original date.
    auto* origLayout = new QVBoxLayout;
    FPanelOriginalDate = NewPanel("panelOriginalDate", FPanelItemInfo, origLayout);
    FLblDTOriginal = NewLabel("lblDTOriginal", FPanelOriginalDate);
    FLblDTOriginal->setToolTip(GetLanguageTextCap("ALS_ORIGINAL_DATETIME"));
    origLayout->addWidget(FLblDTOriginal);
    items->addWidget(FPanelOriginalDate);

    // Shift and its editor.
    auto* shiftLayout = new QVBoxLayout;
    FPanelTimeShift = NewPanel("panelTimeShift", FPanelItemInfo, shiftLayout);
    FLblTimeShift = NewLabel("lblTimeShift", FPanelTimeShift);
    FLblTimeShift->setToolTip(GetLanguageTextCap("ALS_TIME_SHIFT"));
    shiftLayout->addWidget(FLblTimeShift);
    // Two rows, so that each field shows its whole value (five digits of days) in a narrow panel: the sign,
    // days and hours, then minutes, seconds and the cancel button.
    auto* tsLayout = new QVBoxLayout;
    tsLayout->setSpacing(3);
    FPanelTSEdit = NewPanel("panelTSEdit", FPanelTimeShift, tsLayout);
    auto* dayRow = new QHBoxLayout;
    auto* timeRow = new QHBoxLayout;
    for (QHBoxLayout* row : {dayRow, timeRow}) {
        row->setSpacing(3);
        tsLayout->addLayout(row);
    }
    FBtnTimeShiftSign = NewButton("btnTimeShiftSign", "+", QString(), -1, FPanelTSEdit);
    FBtnTimeShiftSign->setAutoRaise(false);
    // As wide as the button is high, so the row keeps its place when the caption changes between
    // plus and minus.
    FBtnTimeShiftSign->setFixedWidth(FBtnTimeShiftSign->sizeHint().height());
    dayRow->addWidget(FBtnTimeShiftSign);
    // Takes the member pointer by reference and fills it in. The connection also fires when code
    // sets a value, which is why ShowShiftInEditor raises FShiftMark while it writes the fields.
    auto addSpin = [this](QHBoxLayout* row, QSpinBox*& spin, const char* name, int maximum,
                          const char* unitKey) {
        spin = NewSpin(QString::fromLatin1(name), maximum, FPanelTSEdit);
        auto* unit = new QLabel(GetLanguageText(QString::fromLatin1(unitKey)), FPanelTSEdit);
        unit->setBuddy(spin);
        row->addWidget(spin);
        row->addWidget(unit);
        connect(spin, &QSpinBox::valueChanged, this, [this] { seDaysChange(true); });
    };
    addSpin(dayRow, FSeDays, "seDays", MaxShiftDays, "ALS_DAYS_1");
    addSpin(dayRow, FSeHours, "seHours", MaxShiftHours, "ALS_HOURS_1");
    addSpin(timeRow, FSeMinutes, "seMinutes", MaxShiftMinutes, "ALS_MINUTES_1");
    addSpin(timeRow, FSeSeconds, "seSeconds", MaxShiftSeconds, "ALS_SECONDS_1");
    FSbResetTimeShift2 = NewButton("sbResetTimeShift2", QString(), GetLanguageTextCap("ALS_CANCEL_CHANGES"),
                                   GlyphCancelChanges, FPanelTSEdit);
    timeRow->addWidget(FSbResetTimeShift2);
    dayRow->addStretch(1);
    timeRow->addStretch(1);
    shiftLayout->addWidget(FPanelTSEdit);
    items->addWidget(FPanelTimeShift);
    connect(FBtnTimeShiftSign, &QToolButton::clicked, this, &TRightPanel::btnTimeShiftSignClick);
    connect(FSbResetTimeShift2, &QToolButton::clicked, this, &TRightPanel::sbResetTimeShift2Click);

    // New date and its editor.
    auto* newLayout = new QVBoxLayout;
    FPanelNewDate = NewPanel("panelNewDate", FPanelItemInfo, newLayout);
    FLblDTNew = NewLabel("lblDTNew", FPanelNewDate);
    FLblDTNew->setToolTip(GetLanguageTextCap("ALS_NEW_DATETIME"));
    newLayout->addWidget(FLblDTNew);
    auto* dtLayout = new QHBoxLayout;
    FPanelDTEdit = NewPanel("panelDTEdit", FPanelNewDate, dtLayout);
    FTpNewDate = new QDateEdit(FPanelDTEdit);
    FTpNewDate->setObjectName("tpNewDate");
    FTpNewDate->setCalendarPopup(true);
    FTpNewDate->setDisplayFormat(FourDigitYearFormat());
    // The years the copies can carry.
    QDate first, last;
    QTime unused;
    // The date limits come from the same valid-time bounds that ShiftOutOfRangeText names, so the
    // editor and the warning agree on the years.
    DaysToDateTime(FirstValidTime(), first, unused);
    DaysToDateTime(LastValidTime(), last, unused);
    FTpNewDate->setDateRange(first, last);
    FTpNewTime = new QTimeEdit(FPanelDTEdit);
    FTpNewTime->setObjectName("tpNewTime");
    FTpNewTime->setDisplayFormat("HH:mm:ss");
    FLblNewOutOfRange = NewLabel("lblNewOutOfRange", FPanelDTEdit);
    FLblNewOutOfRange->setText(FillPlaceholders(GetLanguageTextCap("ALS_NEW_TIME_OUT_OF_RANGE"),
                                                {QString::number(FTpNewDate->minimumDate().year()),
                                                 QString::number(FTpNewDate->maximumDate().year())}));
    FLblNewOutOfRange->hide();
    FSbResetTimeShift = NewButton("sbResetTimeShift", QString(), GetLanguageTextCap("ALS_CANCEL_CHANGES"),
                                  GlyphCancelChanges, FPanelDTEdit);
    dtLayout->addWidget(FTpNewDate);
    dtLayout->addWidget(FTpNewTime);
    dtLayout->addWidget(FLblNewOutOfRange);
    dtLayout->addWidget(FSbResetTimeShift);
    dtLayout->addStretch(1);
    newLayout->addWidget(FPanelDTEdit);
    items->addWidget(FPanelNewDate);
    // Either half of the new time leads to the same handler, which reads both editors together.
    // Both signals also fire for changes made by code; FDateMark holds those back.
    connect(FTpNewDate, &QDateEdit::dateChanged, this, [this] { tpNewTimeChange(true); });
    connect(FTpNewTime, &QTimeEdit::timeChanged, this, [this] { tpNewTimeChange(true); });
    connect(FSbResetTimeShift, &QToolButton::clicked, this, [this] { sbResetTimeShiftClick(true); });

    // Buttons.
    // Two rows, so the buttons keep their captions in a narrow panel.
    auto* btnRows = new QVBoxLayout;
    FPanelApplyBtn = NewPanel("panelApplyBtn", FPanelItemInfo, btnRows);
    auto* btnLayout = new QHBoxLayout;
    auto* alignRow = new QHBoxLayout;
    btnRows->addLayout(btnLayout);
    btnRows->addLayout(alignRow);
    auto* applyLayout = new QHBoxLayout;
    FPanelApplyTimeShift = NewPanel("panelApplyTimeShift", FPanelApplyBtn, applyLayout);
    FSbApplyTimeShift =
        NewButton("sbApplyTimeShift", GetLanguageTextCap("ALS_APPLY"), QString(), 4, FPanelApplyTimeShift);
    FSbCancelEditor =
        NewButton("sbCancelEditor", GetLanguageTextCap("ALS_FRM_CANCEL"), QString(), 1, FPanelApplyTimeShift);
    applyLayout->addWidget(FSbApplyTimeShift);
    applyLayout->addWidget(FSbCancelEditor);
    FSbEditDateTime = NewButton("sbEditDateTime", GetLanguageTextCap("ALS_EDIT_DATETIME"), QString(),
                                GlyphEditUnlocked, FPanelApplyBtn);
    FSbAutoAlign = NewButton("sbAutoAlign", GetLanguageTextCap("ALS_AUTO_ALIGN_SHORT"),
                             GetLanguageTextCap("ALS_AUTO_ALIGN"), -1, FPanelApplyBtn);
    btnLayout->addWidget(FPanelApplyTimeShift);
    btnLayout->addWidget(FSbEditDateTime);
    btnLayout->addStretch(1);
    alignRow->addWidget(FSbAutoAlign);
    alignRow->addStretch(1);
    items->addWidget(FPanelApplyBtn);
    connect(FSbEditDateTime, &QToolButton::clicked, this, &TRightPanel::sbEditDateTimeClick);
    connect(FSbApplyTimeShift, &QToolButton::clicked, this, &TRightPanel::sbApplyTimeShiftClick);
    connect(FSbCancelEditor, &QToolButton::clicked, this, &TRightPanel::sbCancelEditorClick);
    connect(FSbAutoAlign, &QToolButton::clicked, this, [this] { emit autoAlignClicked(); });

    // The information panel's host takes the rest, and never less than a strip of it.
    auto* infoLayout = new QVBoxLayout;
    FPanelFileInfo = NewPanel("panelFileInfo", this, infoLayout);
    FPanelFileInfo->setMinimumHeight(InfoHostMinHeight);
    FLblInfoCaption = new QLabel(FPanelFileInfo);
    FLblInfoCaption->setObjectName("lblInfoCaption");
    FLblInfoCaption->setAlignment(Qt::AlignCenter);
    FLblInfoCaption->setWordWrap(true);
    infoLayout->addWidget(FLblInfoCaption);
    root->addWidget(FPanelFileInfo, 1);
    // Applying becomes possible only once an edit has been made: GetEditorShift and
    // tpNewTimeChange turn the button on.
    FSbApplyTimeShift->setEnabled(false);
}

// ---- Laying out ----

void TRightPanel::BeginUpdate() {
    // One bracket per pending end: a second update before the timer fires must not leave the panel frozen.
    if (FBracketOpen) return;
    FBracketOpen = true;
    emit panelUpdateBegin();
}

// Starting a running timer begins its 20 ms again, so several updates in quick succession share
// one bracket, closed after the last of them.
void TRightPanel::RestartItemInfoTimer() {
    FTimerItemInfo->start();
}

// Shows the folder or file with this id and makes it the current one in the model. An empty id
// falls back to the tree's selection, then to the model's current folder, then its current file.
// An id that is unknown or of another length empties the panel.
void TRightPanel::UpdateRightPanel(const QString& requested) {
    // Both signals go out before the current indexes change, so directly connected receivers still
    // find the old selection in the model.
    emit cancelPendingSelection();
    emit flushFolderAlias();

    QString id = requested;
    if (id.isEmpty() && SelectedTreeId) id = SelectedTreeId();
    if (id.isEmpty()) {
        // The old indexes are checked against the lists because entries may have gone since they
        // were set; an index past the end counts as no selection.
        const int folder = FModel.CurrentFolderIndex;
        const int file = FModel.CurrentFileIndex;
        if (folder >= 0 && folder < int(FModel.FoldersSelected.size()))
            id = FModel.FoldersSelected[folder].Id;
        else if (file >= 0 && file < int(FModel.FilesSelected.size()))
            id = FModel.FilesSelected[file].Id;
    }
    int folderIndex = -1, fileIndex = -1;
    if (id.size() == FolderIdLength)
        folderIndex = FModel.FolderIndexOfId(id);
    else if (id.size() == FileIdLength)
        fileIndex = FModel.FileIndexOfId(id);
    if (folderIndex < 0 && fileIndex < 0) id.clear();

    // From here on the id is either empty or known to the model, so the fill methods can use the
    // index without checking it again.
    emit resetCurrentEnabled(!id.isEmpty());
    FSbApplyTimeShift->setEnabled(false);
    // Both indexes are cleared and at most one is set again by a fill method. The editors rely on
    // this to tell a folder from a file, so the two must not be set together.
    FModel.CurrentFileIndex = -1;
    FModel.CurrentFolderIndex = -1;
    FCurrentShift = 0;
    FCurrentNewTime = 0;
    // Read before anything is laid out. Open editors force a full layout below even when the kind
    // of selection stays the same, and that layout is what closes them.
    const bool editorsOpen = !FPanelApplyTimeShift->isHidden();

    QString timelinePath;
    if (folderIndex >= 0) {
        ShowInfoPanelFile(QString());
        BeginUpdate();
        FillFolderDetails(folderIndex);
        // Moving from one folder to another keeps the rows as they are and only changes their
        // contents, which avoids flicker.
        if (FTag != FolderIdLength || editorsOpen) LayoutFolder();
    } else if (fileIndex >= 0) {
        // A reference into the model's list, still used after the fill for the path, so nothing in
        // between may add or remove files.
        const TFileSelected& file = FModel.FilesSelected[fileIndex];
        if (FTag != FileIdLength || editorsOpen) {
            BeginUpdate();
            FillFileDetails(fileIndex);
            LayoutFile();
        } else {
            const int folder = FModel.FolderIndexOf(file.FolderPath);
            // A visible check box stands for a folder that is not the reference, so a reference
            // with the box shown, or another folder with it hidden, calls for a repaint bracket.
            // It has to open before the fill, since LockEditors swaps the two widgets. With a
            // single folder the box stays hidden, and the bracket then opens without a swap.
            const bool reference = folder >= 0 && FModel.FoldersSelected[folder].IsBase;
            // The check box and the base label trade places only when the reference state changes.
            if (reference == !FCbLockDatetime->isHidden()) BeginUpdate();
            FillFileDetails(fileIndex);
        }
        ShowInfoPanelFile(file.FilePath);
        timelinePath = file.FilePath;
    } else {
        ShowInfoPanelFile(QString());
        // With tag 0 the rows are already hidden, so repeated empty updates leave them alone.
        if (FTag != 0) {
            for (QWidget* w : {FPanelCurrentSrc, FPanelFolderAlias, FPanelOriginalDate, FPanelTimeShift,
                               FPanelNewDate, FPanelApplyBtn})
                w->hide();
            FLblSrcPath->clear();
            FLblSrcName->clear();
        }
        update();
    }
    // Becomes 29 for a folder, 30 for a file and 0 for nothing, and is compared on the next update
    // to decide whether the rows must change.
    FTag = int(id.size());
    RestartItemInfoTimer();
    // Sent last, when the panel and the model's indexes already describe the new selection. The
    // path is empty for a folder and for no selection.
    emit selectOnTimeline(timelinePath);
}

// A folder has no single original or new date, so those rows go; the alias row takes their place.
// The editors are closed and the edit button returns.
void TRightPanel::LayoutFolder() {
    FPanelOriginalDate->hide();
    FPanelNewDate->hide();
    FPanelCurrentSrc->show();
    FLblSrcName->hide();
    FLblSrcName->clear();
    FPanelFolderAlias->show();
    FPanelTSEdit->hide();
    FPanelTimeShift->show();
    FSbEditDateTime->show();
    FPanelApplyTimeShift->hide();
    FPanelApplyBtn->show();
}

// The alias belongs to a folder, so its row is hidden here, while the name and both dates appear.
// The editors start closed as they do for a folder.
void TRightPanel::LayoutFile() {
    FPanelFolderAlias->hide();
    FPanelCurrentSrc->show();
    FLblSrcName->show();
    FPanelOriginalDate->show();
    FPanelTSEdit->hide();
    FPanelTimeShift->show();
    FPanelDTEdit->hide();
    FPanelNewDate->show();
    FSbEditDateTime->show();
    FPanelApplyTimeShift->hide();
    FPanelApplyBtn->show();
}

// The index must be valid. FCurrentShift keeps the folder's shift as the value the cancel button
// goes back to, and LockEditors comes last because it also clears any pending mark.
void TRightPanel::FillFolderDetails(int folderIndex) {
    const TFolderSelected& folder = FModel.FoldersSelected[folderIndex];
    FModel.CurrentFolderIndex = folderIndex;
    // Aligning needs a folder that is not the reference and a second one to align it with, so a
    // lone folder leaves the button off.
    FSbAutoAlign->setEnabled(!folder.IsBase && FModel.FoldersSelected.size() >= 2);
    FCurrentShift = double(folder.Shift);
    FLblSrcPath->setText(folder.FolderPath);
    FEdFolderAlias->setText(folder.Alias);
    FLblTimeShift->setText(Titled("ALS_TIME_SHIFT") + "  " + ShiftText(FCurrentShift));
    ShowShiftInEditor(FCurrentShift);
    LockEditors(folder.IsBase != 0);
}

// The file's rights follow its folder: if that folder is the reference, the editors are locked. A
// file whose folder is not found counts as not belonging to the reference.
void TRightPanel::FillFileDetails(int fileIndex) {
    const TFileSelected& file = FModel.FilesSelected[fileIndex];
    const int folder = FModel.FolderIndexOf(file.FolderPath);
    const bool reference = folder >= 0 && FModel.FoldersSelected[folder].IsBase;
    FSbAutoAlign->setEnabled(!reference && FModel.FoldersSelected.size() >= 2);
    FLblSrcPath->setText(file.FolderPath);
    FLblSrcName->setText(QFileInfo(file.FilePath).fileName());
    FLblDTOriginal->setText(Titled("ALS_ORIGINAL_DATETIME") + "  " + DateTimeText(file.OriginalTime));
    FModel.CurrentFileIndex = fileIndex;
    // Fills both stored values, which later serve as the starting point when edits are cancelled;
    // the labels and editors below are drawn from them.
    FModel.GetFileShiftAndNewTime(fileIndex, FCurrentShift, FCurrentNewTime);
    FLblTimeShift->setText(Titled("ALS_TIME_SHIFT") + "  " + ShiftText(FCurrentShift));
    FLblDTNew->setText(Titled("ALS_NEW_DATETIME") + "  " + DateTimeText(FCurrentNewTime));
    // Called with false, this only loads the date and shift editors from the stored values; true
    // would also apply them.
    sbResetTimeShiftClick(false);
    LockEditors(reference);
}

// Brings the check box, editors, icon and base label in line with the reference state and drops
// any pending mark. It must run after the editors are filled, so that the panel starts without
// unsaved changes.
void TRightPanel::LockEditors(bool locked) {
    FLocked = locked;
    {
        QScopedValueRollback mark(FLockMark, true);
        FCbLockDatetime->setChecked(locked);
    }
    SetEditorsEnabled(!locked);
    FSbResetTimeShift->setEnabled(false);
    FSbResetTimeShift2->setEnabled(false);
    SetPending(false);
    emit resetCurrentEnabled(true);
    FSbEditDateTime->setIcon(GlyphIcon(locked ? GlyphEditLocked : GlyphEditUnlocked));
    if (locked) {
        FLblBaseInfo->setText(GetLanguageTextCap("ALS_USED_AS_BASE"));
        FLblBaseInfo->setToolTip(GetLanguageTextCap("ALS_USED_AS_BASE_TT"));
    } else {
        FLblBaseInfo->clear();
        FLblBaseInfo->setToolTip(QString());
    }
    // The choice of a reference makes sense from two folders on. Otherwise the label takes the
    // box's place, with its text if locked and empty if not.
    const bool checkBox = !locked && FModel.FoldersSelected.size() >= 2;
    FCbLockDatetime->setVisible(checkBox);
    FLblBaseInfo->setVisible(!checkBox);
}

// Sets the tick from outside without lockDatetimeClicked being sent, as the mark is up until the
// method returns.
void TRightPanel::SetLockDatetimeChecked(bool checked) {
    QScopedValueRollback mark(FLockMark, true);
    FCbLockDatetime->setChecked(checked);
}

void TRightPanel::SetEditorsEnabled(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{FTpNewDate, FTpNewTime, FSeDays, FSeHours, FSeMinutes,
                                                      FSeSeconds, FBtnTimeShiftSign})
        w->setEnabled(on);
}

bool TRightPanel::EditorsOpen() const {
    // Asks for the panel's own hidden state and not for isVisible, which would also be false when
    // just a parent is hidden.
    return !FPanelApplyTimeShift->isHidden();
}

// Both cancel buttons share one state, held in their "tag" property and shown by a bold font,
// because an edit in either editor changes the same shift.
void TRightPanel::SetPending(bool on) {
    FSbResetTimeShift->setProperty("tag", on ? 1 : 0);
    FSbResetTimeShift2->setProperty("tag", on ? 1 : 0);
    for (QToolButton* b : {FSbResetTimeShift, FSbResetTimeShift2}) {
        QFont f = b->font();
        f.setBold(on);
        b->setFont(f);
    }
}

// ---- The editors ----

QString TRightPanel::SignCaption() const {
    // Tag 0 is plus and 1 is minus; any other value leaves the button blank.
    return FSignTag == 0 ? QStringLiteral("+") : FSignTag == 1 ? QStringLiteral("-") : QString();
}

void TRightPanel::SetSignTag(int tag) {
    FSignTag = tag;
    FBtnTimeShiftSign->setText(SignCaption());
}

void TRightPanel::ShowShiftInEditor(double shift) {
    // Each setValue may fire valueChanged while the other fields still hold the old shift. The
    // mark keeps GetEditorShift from reading that mixture, and it drops by itself at the end of
    // the method.
    QScopedValueRollback mark(FShiftMark, true);
    TShiftParts p;
    SplitShift(shift, 0, p);
    FSeDays->setValue(p.Days);
    FSeHours->setValue(p.Hours);
    FSeMinutes->setValue(p.Minutes);
    FSeSeconds->setValue(p.Seconds);
    SetSignTag(p.Negative ? 1 : 0);
}

// Puts the shift together from the four fields and the sign. With show it also moves the date
// editors to match and marks the edit as pending. While the fields are being filled by code, or
// with nothing selected, it returns 0 and touches nothing, so 0 does not prove that the user typed
// a zero shift.
double TRightPanel::GetEditorShift(bool show) {
    if (FShiftMark || (FModel.CurrentFolderIndex < 0 && FModel.CurrentFileIndex < 0)) return 0;
    TShiftParts p;
    p.Days = FSeDays->value();
    p.Hours = FSeHours->value();
    p.Minutes = FSeMinutes->value();
    p.Seconds = FSeSeconds->value();
    p.Negative = FSignTag == 1;
    const double shift = EditorShift(p);
    if (show) {
        // The new date is worked out from the file's original time, not from the last new time, so
        // repeated edits do not add up. For a folder there is no date to move, yet the edit still
        // becomes pending.
        const int file = FModel.CurrentFileIndex;
        if (file >= 0 && file < int(FModel.FilesSelected.size()))
            SetDateEditors(ShiftTime(FModel.FilesSelected[file].OriginalTime, shift));
        FSbApplyTimeShift->setEnabled(true);
        FSbResetTimeShift->setEnabled(true);
        FSbResetTimeShift2->setEnabled(true);
        SetPending(true);
    }
    return shift;
}

void TRightPanel::seDaysChange(bool fromControl) {
    GetEditorShift(fromControl);
}

void TRightPanel::btnTimeShiftSignClick() {
    if (FShiftMark) return;
    // A zero shift has no direction: with all four fields at 0 the sign stays, the caption does
    // not change and no edit becomes pending.
    const bool any =
        FSeDays->value() > 0 || FSeHours->value() > 0 || FSeMinutes->value() > 0 || FSeSeconds->value() > 0;
    const QString before = FBtnTimeShiftSign->text();
    if (any) FSignTag = FSignTag == 0 ? 1 : 0;
    FBtnTimeShiftSign->setText(SignCaption());
    // Only a real change of sign counts as an edit; the date then jumps to the other side of the
    // original time.
    if (FBtnTimeShiftSign->text() != before) GetEditorShift(true);
}

// Shows a time in the date editors without that counting as an edit. The visibility it leaves
// behind matters later: hidden date editors tell OnApplyTimeShift to use the typed shift.
void TRightPanel::SetDateEditors(double time) {
    QScopedValueRollback mark(FDateMark, true);
    QDate date;
    QTime clock;
    // The clock shows whole seconds, so the time is rounded before it is split. The range test
    // comes ahead of setDate because the editor would otherwise pull a date outside its limits to
    // the nearest one.
    DaysToDateTime(RoundTimeToSecond(time), date, clock);
    // A time the editors cannot hold is said to be out of range, never shown as the nearest one they can.
    const bool inRange = IsValidShiftedTime(time) && date.isValid() && date >= FTpNewDate->minimumDate() &&
                         date <= FTpNewDate->maximumDate();
    FTpNewDate->setVisible(inRange);
    FTpNewTime->setVisible(inRange);
    FLblNewOutOfRange->setVisible(!inRange);
    if (!inRange) return;
    FTpNewDate->setDate(date);
    FTpNewTime->setTime(clock);
}

double TRightPanel::DateEditorsTime() const {
    return DateTimeToDays(FTpNewDate->date(), FTpNewTime->time());
}

// The other direction of the coupling: the shift becomes the edited time less the original. With
// an original of 10:00:00 and 12:30:00 entered on the same day, the fields show plus 2 hours 30
// minutes. ShowShiftInEditor raises its own mark, so the fields do not write back to the date.
void TRightPanel::tpNewTimeChange(bool fromControl) {
    const int file = FModel.CurrentFileIndex;
    if (FDateMark || file < 0 || file >= int(FModel.FilesSelected.size())) return;
    ShowShiftInEditor(double(TimeDifference(DateEditorsTime(), FModel.FilesSelected[file].OriginalTime)));
    if (fromControl) {
        FSbApplyTimeShift->setEnabled(true);
        FSbResetTimeShift->setEnabled(true);
        FSbResetTimeShift2->setEnabled(true);
        SetPending(true);
    }
}

void TRightPanel::sbEditDateTimeClick() {
    // A set EditAllowed decides alone and overrides FLocked; without it the lock from the last
    // fill counts.
    if (EditAllowed ? !EditAllowed() : FLocked) return;
    BeginUpdate();
    FSbEditDateTime->hide();
    FPanelApplyTimeShift->show();
    // The labels shrink to their titles because the editors next to them now show the values.
    // UpdateRightPanel writes the full texts again.
    FLblTimeShift->setText(Titled("ALS_TIME_SHIFT"));
    FLblDTNew->setText(Titled("ALS_NEW_DATETIME"));
    FPanelTSEdit->show();
    // Shown for a folder too, but it stays out of sight there because its parent, the new-date
    // row, is hidden.
    FPanelDTEdit->show();
    FLblBaseInfo->clear();
    RestartItemInfoTimer();
}

void TRightPanel::sbApplyTimeShiftClick() {
    OnApplyTimeShift();
}

// Works out the shift from the editors, checks that the moved times stay valid and sends it on.
// For a folder newTime stays 0, for a file folderShift does; the signal carries both. With no
// valid selection it returns with the apply button off.
void TRightPanel::OnApplyTimeShift() {
    FSbApplyTimeShift->setEnabled(false);
    const int folder = FModel.CurrentFolderIndex;
    const int file = FModel.CurrentFileIndex;
    double folderShift = 0, newTime = 0;
    int shiftedFolder = -1;
    long double shift = 0;
    if (file == -1 && folder >= 0 && folder < int(FModel.FoldersSelected.size())) {
        folderShift = GetEditorShift(false);
        shiftedFolder = folder;
        shift = folderShift;
    } else if (file >= 0 && file < int(FModel.FilesSelected.size())) {
        // A file's new time is turned into a shift of its folder, because the check below covers
        // the whole folder: one file may fit while another would leave the valid years.
        const TFileSelected& f = FModel.FilesSelected[file];
        shiftedFolder = FModel.FolderIndexOf(f.FolderPath);
        // The date editors stand aside for a time beyond their years: the typed shift then says it.
        newTime =
            FTpNewDate->isHidden() ? ShiftTime(f.OriginalTime, GetEditorShift(false)) : DateEditorsTime();
        shift = TimeDifference(newTime, f.OriginalTime);
    } else {
        return;
    }
    TTimeSyncModel::TShiftCheck check;
    // With a known folder the model checks all it holds under that shift. A file without one is
    // checked by itself and reported as the single file out of range.
    if (shiftedFolder >= 0) {
        check = FModel.CheckFolderShift(shiftedFolder, shift);
    } else if (!IsValidShiftedTime(newTime)) {
        check.FirstOut = file;
        check.OutCount = 1;
    }
    if (!check.Fits()) {
        // Nothing has been sent yet, and the editors keep what was typed. The button comes back so
        // that the user can correct the value and try again.
        MessageDialog(ShiftOutOfRangeText(FModel, check), "ALS_TIME_SHIFT", mtWarning, 1, 1);
        FSbApplyTimeShift->setEnabled(true);
        return;
    }
    emit applyTimeShift(folderShift, newTime);
}

void TRightPanel::sbCancelEditorClick() {
    // No typed shift or date has reached the model, so reading the selection again discards them;
    // the open editors make that update lay the rows out afresh and close them.
    UpdateRightPanel();
}

// Puts the stored new time and shift back into the editors. From the button the restored values
// are then applied as well, through the same checks as a typed edit.
void TRightPanel::sbResetTimeShiftClick(bool fromButton) {
    FSbResetTimeShift->setEnabled(false);
    FSbResetTimeShift2->setEnabled(false);
    SetPending(false);
    SetDateEditors(FCurrentNewTime);
    // The shift the file has now, not one worked out from what the date editors last held.
    ShowShiftInEditor(FCurrentShift);
    if (fromButton) OnApplyTimeShift();
}

// A file takes the common way through its date editors. A folder has no date to restore, so only
// its shift fields are reset before applying.
void TRightPanel::sbResetTimeShift2Click() {
    if (FModel.CurrentFolderIndex < 0) {
        sbResetTimeShiftClick(true);
        return;
    }
    FSbResetTimeShift->setEnabled(false);
    FSbResetTimeShift2->setEnabled(false);
    SetPending(false);
    ShowShiftInEditor(FCurrentShift);
    GetEditorShift(false);
    OnApplyTimeShift();
}

void TRightPanel::edFolderAliasChange(const QString& text) {
    if (Closing) return;
    const int folder = FModel.CurrentFolderIndex;
    if (folder < 0 || folder >= int(FModel.FoldersSelected.size())) return;
    // Compared without outer blanks, so a blank typed after "Beach" changes nothing yet. A real
    // change is written to the model at once, and the signal lets others follow.
    const QString alias = text.trimmed();
    if (alias == FModel.FoldersSelected[folder].Alias) return;
    FModel.FoldersSelected[folder].Alias = alias;
    emit folderAliasChanged(folder);
}

// Builds the warning for a shift that does not fit: the first file affected, how many more there
// are, the valid years and, if known, the range of shifts that would do. An index outside the list
// leaves the name empty.
QString ShiftOutOfRangeText(const TTimeSyncModel& model, const TTimeSyncModel::TShiftCheck& check) {
    QDate first, last;
    QTime unused;
    DaysToDateTime(FirstValidTime(), first, unused);
    DaysToDateTime(LastValidTime(), last, unused);
    const QStringList years{QString::number(first.year()), QString::number(last.year())};
    const QString name = check.FirstOut >= 0 && check.FirstOut < int(model.FilesSelected.size())
                             ? QFileInfo(model.FilesSelected[size_t(check.FirstOut)].FilePath).fileName()
                             : QString();
    // The first file is named, so the count covers the rest: with 4 files out of range the text
    // gives one name and 3 more.
    QString text = check.OutCount > 1
                       ? FillLanguageText("ALS_SHIFT_OUT_OF_RANGE_MORE",
                                          QStringList{name, QString::number(check.OutCount - 1)} << years)
                       : FillLanguageText("ALS_SHIFT_OUT_OF_RANGE", QStringList{name} << years);
    // Which shifts would do, when the folder's dates leave any room.
    if (check.HasRange && check.Lowest <= check.Highest) {
        // Shifts are in days, so 0.5 / 86400 is half a second; anything smaller is written as 0
        // seconds rather than with a sign. A larger positive shift gets a plus in front, and a
        // negative one is left as ShiftText gives it.
        const auto signedText = [](long double shift) {
            if (std::fabs(shift) < 0.5L / 86400.0L)
                return QStringLiteral("0 ") + GetLanguageText("ALS_SECONDS_1");
            const QString t = ShiftText(double(shift));
            return shift > 0 ? QStringLiteral("+ ") + t : t;
        };
        text += QLatin1Char(' ') + FillLanguageText("ALS_SHIFT_RANGE_FITS",
                                                    {signedText(check.Lowest), signedText(check.Highest)});
    }
    return text;
}

// ---- Information panel ----

int InfoFrameMessage(int kind, const QString& text, const QString& caption) {
    if (kind == 1) MessageDialog(text, caption, mtNone, 1, 1);
    return 2;
}

QString InfoFrameGetText(const QString& key) {
    return GetLanguageText(key, true);
}

void InfoFrameFormCreated(QWidget* form) {
    if (form) PrepareForm(form);
}

// Puts a frame into the lower part of the panel and keeps the function that loads a file into it.
// A replaced frame is hidden, not deleted. Null for the frame leaves just the caption.
void TRightPanel::SetInfoFrame(QWidget* frame, std::function<void(const QString&)> showFile) {
    if (FInfoFrame) FInfoFrame->hide();
    FInfoFrame = frame;
    FInfoShowFile = std::move(showFile);
    if (frame) {
        frame->setParent(FPanelFileInfo);
        FPanelFileInfo->layout()->addWidget(frame);
        static_cast<QVBoxLayout*>(FPanelFileInfo->layout())->setStretchFactor(frame, 1);
    }
}

// An existing file is loaded into the frame unless its name ends in ".enc", in which case a
// caption stands in for the frame. An empty or missing path clears the frame's contents.
void TRightPanel::ShowInfoPanelFile(const QString& path) {
    if (Closing) return;
    const bool exists = !path.isEmpty() && QFileInfo::exists(path);
    if (exists && !path.endsWith(QLatin1String(".enc"), Qt::CaseInsensitive)) {
        FLblInfoCaption->clear();
        FLblInfoCaption->hide();
        // The file is loaded before the frame is shown again, so the frame does not reappear with
        // the previous file's details.
        if (FInfoShowFile) FInfoShowFile(path);
        if (FInfoFrame && FInfoFrame->isHidden()) FInfoFrame->show();
        FPanelFileInfo->update();
        return;
    }
    FLblInfoCaption->setText(exists ? GetLanguageTextCap("ALS_ENCODED_FILE") : QString());
    FLblInfoCaption->setVisible(exists);
    if (exists && FInfoFrame) FInfoFrame->hide();
    if (FInfoShowFile) FInfoShowFile(QString());
    // An empty path brings back a frame that an encoded file had hidden. A path that no longer
    // exists leaves the frame's visibility as it was.
    if (path.isEmpty() && FInfoFrame && FInfoFrame->isHidden()) FInfoFrame->show();
}
