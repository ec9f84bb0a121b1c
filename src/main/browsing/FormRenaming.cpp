/*
 * Builds new file names from a template with bracketed tags and shows them in a batch rename
 * dialog; the renaming itself is left to others. The template is filled from the counter, the old
 * name and the date, then stripped of characters a name cannot hold, and numbered on request when
 * the name is taken. In the dialog an edit stores the template in the settings and raises a flag;
 * a one-second timer sees the flag and starts the preview, which fills the list in short slices. A
 * TRenamePlan carries given and freed names from row to row, so rows go in list order.
 */
#include "main/browsing/FormRenaming.h"

#include "browser/strip/StripItemData.h"
#include "common/AppSettings.h"
#include "common/DayCounts.h"
#include "common/FileOperations.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "controls/ColorBevel.h"
#include "controls/FormLocalize.h"
#include "controls/Glyphs.h"
#include "platform/shell/ShellPaths.h"

#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace {
const char* const Presets[] = {
    "[year4].[month].[day]_[hours].[minutes].[seconds]_[name]",
    "[year4].[month].[day]_[hours][minutes][seconds]_[name]",
    "[year4].[month].[day]_[hours].[minutes]",
    "[year4].[month].[day]_#[counter]",
    "[year4].[month].[day]_[name]",
    "#[counter]",
    "[counter]_[name]",
};
// Also the index of the user's own template in cmbTemplate, which stands after the presets:
// entries 0 to 6 are presets, entry 7 is the user's.
constexpr int PresetCount = int(std::size(Presets));

struct TTag {
    const char* Key;
    const char* Token;
};
// The tag box's order.
const TTag Tags[] = {
    {"ALS_ORIGINAL_NAME", "[name]"}, {"ALS_NUM_IN_ORDER", "[counter]"}, {"ALS_YEAR_4", "[year4]"},
    {"ALS_YEAR_2", "[year2]"},       {"ALS_MONTH", "[month]"},          {"ALS_DAY", "[day]"},
    {"ALS_HOURS", "[hours]"},        {"ALS_MINUTES", "[minutes]"},      {"ALS_SECONDS", "[seconds]"},
};

constexpr int PathRole = Qt::UserRole;
constexpr int DateRole = Qt::UserRole + 1;

// Date and time of a day count as they stand, with no time zone in between.
struct TDateParts {
    QDate Date;
    int Hour = 0, Minute = 0, Second = 0;
};
// A NaN or infinite count is taken as day 0, since it could not be turned into a date. Rounding
// comes before the split, so the date and the clock come from the same rounded value.
TDateParts PartsOf(double days) {
    TDateParts p;
    QTime clock;
    DaysToDateTime(RoundTimeToSecond(std::isfinite(days) ? days : 0), p.Date, clock);
    p.Hour = clock.hour();
    p.Minute = clock.minute();
    p.Second = clock.second();
    return p;
}

QString Two(int n) {
    return QString::number(n).rightJustified(2, '0');
}

void ReplaceAll(QString& text, const char* token, const QString& value) {
    text.replace(QString::fromLatin1(token), value, Qt::CaseInsensitive);
}

// The extension with its dot; none for a leading dot alone.
QString ExtensionOf(const QString& name) {
    const int dot = int(name.lastIndexOf('.'));
    return dot > 0 ? name.mid(dot) : QString();
}

bool Taken(const QString& path) {
    const QFileInfo fi(path);
    // exists() follows a link and is false when its target is gone, yet the link still holds the
    // name; isSymLink() catches that case.
    return fi.exists() || fi.isSymLink();
}

// The name wanted (a full path ending in ext), or else "<stem> [n]<ext>" with the first n from 1 that taken()
// does not hold. first is the number to start from (0: the name itself); names in given stay taken for
// good, so first moves past those it meets at its start.
QString FirstFreeNumberedName(const QString& wanted, const QString& ext, int& first,
                              const std::function<bool(const QString&)>& taken,
                              const QSet<QString>* given = nullptr) {
    const QString folder = IncludeTrailingSlash(QFileInfo(wanted).path());
    const QString fileName = QFileInfo(wanted).fileName();
    // The stem is what remains after cutting ext by its length, which is why wanted must end in
    // ext: "cat.jpg" with ".jpg" leaves "cat", and the next tries are "cat [1].jpg" and "cat
    // [2].jpg".
    const QString stem = fileName.left(fileName.size() - ext.size());
    const auto numbered = [&](int n) {
        return n == 0 ? wanted : folder + SafeUserFileName(stem + QStringLiteral(" [%1]").arg(n) + ext);
    };
    QString result = numbered(first);
    // When no name is free below 100000, the last one tried is returned.
    for (int n = first; n < 100000; ++n) {
        result = numbered(n);
        if (!taken(result)) break;
        // With given holding "a.jpg" and "a [1].jpg", first goes from 0 to 2 and the next call
        // starts at 2. A name held on disk alone stops the advance, since that name may be freed
        // later.
        if (given && n == first && given->contains(result)) ++first;
    }
    return result;
}

QString CaptionWithoutPunctuation(const char* key) {
    QString t = GetLanguageTextCap(QString::fromLatin1(key));
    while (t.endsWith(':') || t.endsWith('.'))
        t.chop(1);
    return t.trimmed();
}
} // namespace

QStringList RenamePresetTemplates() {
    QStringList out;
    for (const char* p : Presets)
        out << QString::fromLatin1(p);
    return out;
}

namespace {
const QString ForbiddenNameChars = QStringLiteral("\"'*/:<>?\\|");

// Control characters are refused as well: codes below 32, code 127, and 128 to 159 through the
// Other_Control category.
bool ForbiddenNameChar(QChar c) {
    return ForbiddenNameChars.contains(c) || c.unicode() < 32 || c.unicode() == 127 ||
           c.category() == QChar::Other_Control;
}
} // namespace

QString RemoveForbiddenNameChars(const QString& text) {
    QString out;
    for (const QChar c : text)
        if (!ForbiddenNameChar(c)) out += c;
    // Never half of a character pair at the cut.
    int cut = std::min(int(out.size()), 255);
    // The 255 counts UTF-16 units. If the last unit kept is the first half of a pair, its second
    // half would be lost, so the cut moves to 254.
    if (cut < out.size() && cut > 0 && out[cut - 1].isHighSurrogate()) --cut;
    return out.left(cut);
}

double RenameCaptureDate(const QString& path) {
    // When the picture was taken, as the time line reads it; the image date is when it was last changed.
    const double taken = GetExifCaptureDate(path);
    if (HasDateTime(taken)) return taken;
    return DecodeImageDateText(path, QString()).DateTime;
}

// Gives a full path in the folder of path, or for a sample the bare filled template without folder
// or extension. For "/p/cat.jpg" dated 5 March 2024, counter "07" and
// "[year4].[month].[day]_#[counter]" give "/p/2024.03.05_#07.jpg".
void getNewFileNameForRenaming(const QString& counter, const QString& path, QString& newName, bool avoidClash,
                               bool sample, double dateTime, const QString& templ) {
    QString result = templ.trimmed();
    QString folder, ext, name;
    double when = dateTime;
    if (sample) {
        // A sample has no file to take a date from, so it shows the present moment, and path is
        // used as the name itself.
        when = QDateTimeToDays(QDateTime::currentDateTime());
        name = path;
    } else {
        if (!HasDateTime(when)) when = RenameCaptureDate(path);
        const QFileInfo fi(path);
        folder = IncludeTrailingSlash(fi.path());
        ext = ExtensionOf(fi.fileName());
        name = fi.fileName().left(fi.fileName().size() - ext.size());
    }
    const TDateParts d = PartsOf(when);
    ReplaceAll(result, "[counter]", counter);
    ReplaceAll(result, "[name]", name);
    ReplaceAll(result, "[year4]", QString::number(d.Date.year()).rightJustified(4, '0'));
    ReplaceAll(result, "[year2]", Two(d.Date.year() % 100));
    ReplaceAll(result, "[month]", Two(d.Date.month()));
    ReplaceAll(result, "[day]", Two(d.Date.day()));
    ReplaceAll(result, "[hours]", Two(d.Hour));
    ReplaceAll(result, "[minutes]", Two(d.Minute));
    ReplaceAll(result, "[seconds]", Two(d.Second));
    // Done after the tags are filled, because the old name and the template can both bring in
    // forbidden characters; a "/" left here would point into another folder.
    result = RemoveForbiddenNameChars(result);
    if (sample) {
        newName = result;
        return;
    }
    QString stem = result.trimmed().isEmpty() ? name : result;
    // The whole name must be one a file can have: a stem the rule empties keeps the old name.
    QString fileName = SafeUserFileName(stem + ext);
    if (fileName.isEmpty() || fileName == ext) fileName = name + ext;
    result = folder + fileName;
    // A name held by the very file being renamed does not count as taken, so a change of letter
    // case can go through on a disk that ignores case.
    if (avoidClash && !SamePath(result, path)) {
        int first = 0;
        result = FirstFreeNumberedName(
            result, ext, first, [&path](const QString& p) { return Taken(p) && !IsSameFile(p, path); });
    }
    newName = result;
}

// Names a file as getNewFileNameForRenaming() does, but the clash search is done here, because it
// must count the renames planned before this one and not just what is on disk. The caller reports
// the accepted name to Renamed() before it asks for the next file.
QString TRenamePlan::NewPath(const QString& counter, const QString& path, double dateTime,
                             const QString& templ) {
    QString wanted;
    getNewFileNameForRenaming(counter, path, wanted, false, false, dateTime, templ);
    // A file already named so keeps its name.
    if (SamePath(wanted, path)) return wanted;
    // Files that want the same name share one starting number, which begins at 0, so a long run of
    // equal names is not tested from the start again. The reference stays good because the search
    // adds nothing to FFirstFree.
    int& first = FFirstFree[wanted];
    return FirstFreeNumberedName(
        wanted, ExtensionOf(QFileInfo(path).fileName()), first,
        [this, &path](const QString& p) {
            // Given names are tested first, because a path can be both freed and given: once a.jpg
            // has moved away and b.jpg has taken its name, a.jpg is no longer open to others.
            if (FGiven.contains(p)) return true;
            // A freed path may still be on disk while the plan is just a preview, so FFreed
            // overrides the disk check.
            return !FFreed.contains(p) && Taken(p) && !IsSameFile(p, path);
        },
        &FGiven);
}

void TRenamePlan::Renamed(const QString& oldPath, const QString& newPath) {
    // A file that keeps its name is not recorded; it stays on disk, so Taken() goes on holding the
    // name.
    if (SamePath(oldPath, newPath)) return;
    FGiven.insert(newPath);
    FFreed.insert(oldPath);
}

// A token already in the template moves instead of appearing twice. With "[day]_[name]", "[day]"
// and a caret at 6, removing the old tag leaves "_[name]" and the caret at 1, so the result is
// "_[day][name]". A negative selStart means append.
QString InsertTagIntoTemplate(const QString& templ, const QString& token, int selStart, int selEnd) {
    QString text = templ;
    int at = selStart;
    if (selStart >= 0 && selStart < selEnd && selStart < text.size()) {
        text.remove(selStart, std::min(selEnd, int(text.size())) - selStart);
    }
    // Every occurrence goes; the place to insert moves left by what went before it.
    for (const QString& piece : {QStringLiteral(" ") + token, token + QStringLiteral(" "), token}) {
        // The forms with a space go before the bare token, so removal takes one neighbouring space
        // along. The next search starts at i, where the text closed up.
        for (int i = int(text.indexOf(piece, 0, Qt::CaseInsensitive)); i >= 0;
             i = int(text.indexOf(piece, i, Qt::CaseInsensitive))) {
            text.remove(i, piece.size());
            if (at > i) at = std::max(i, at - int(piece.size()));
        }
    }
    if (at < 0)
        text += token;
    else
        text.insert(std::min(at, int(text.size())), token);
    return text.trimmed();
}

// ---- The dialog ----

TFormRenaming::TFormRenaming(QWidget* owner) : TFrmBase(owner) {
    setObjectName("FormRenaming");
    setModal(true);
    setWindowTitle(GetLanguageTextCap("ALS_FILE_RENAMING"));
    BuildControls();
    PrepareForm(this);
    // The dialog's own dark colours.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x33, 0x33, 0x33));
    pal.setColor(QPalette::WindowText, QColor(0xEF, 0xEF, 0xEF));
    setPalette(pal);
    resize(780, 580);
    FStartTimer = new QTimer(this);
    FStartTimer->setSingleShot(true);
    FStartTimer->setInterval(1000);
    connect(FStartTimer, &QTimer::timeout, this, [this] { TemplateChanged(); });
    FPreviewTimer = new QTimer(this);
    FPreviewTimer->setInterval(1000);
    // The tick joins quick edits: TemplateChanged() just raises the flag, so a burst of typing
    // restarts the list at most about once a second.
    connect(FPreviewTimer, &QTimer::timeout, this, [this] {
        if (FClosing) {
            FPreviewTimer->stop();
            return;
        }
        if (!FTemplateChanged) return;
        // Cleared before the preview starts, since PreviewSlice() stops at its first row while it
        // is set.
        FTemplateChanged = false;
        FPreviewRow = 0;
        ContinuePreview();
    });
}

void TFormRenaming::BuildControls() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(11, 11, 11, 11);
    outer->setSpacing(6);

    auto* templateLabel = new QLabel(GetLanguageTextCap("ALS_FRM_RENAME_TEMPLATE") + QLatin1Char(':'), this);
    outer->addWidget(templateLabel);
    cmbTemplate = new QComboBox(this);
    cmbTemplate->setObjectName("cmbTemplate");
    cmbTemplate->setEditable(true);
    // Enter must not add entries: the user's own template is found by its fixed index,
    // PresetCount.
    cmbTemplate->setInsertPolicy(QComboBox::NoInsert);
    cmbTemplate->setToolTip(GetLanguageTextCap("ALS_FRM_RENAME_TEMPLATE") + QLatin1Char('\n') +
                            LeftOutNameCharsText(ForbiddenNameChars));
    cmbTemplate->lineEdit()->setMaxLength(RenameTemplateChars - 1);
    cmbTemplate->setMaxVisibleItems(PresetCount + 1);
    outer->addWidget(cmbTemplate);
    templateLabel->setBuddy(cmbTemplate);

    auto* exampleRow = new QHBoxLayout;
    exampleRow->addWidget(new QLabel(GetLanguageTextCap("ALS_EXAMPLE") + QLatin1Char(':'), this));
    Label2 = new QLabel(this);
    Label2->setObjectName("Label2");
    Label2->setTextFormat(Qt::PlainText);
    QFont italic = Label2->font();
    italic.setItalic(true);
    Label2->setFont(italic);
    exampleRow->addWidget(Label2, 1);
    outer->addLayout(exampleRow);

    auto* bevel = new TColorBevel(this);
    bevel->SetShape(TColorBevel::bsTopLine);
    bevel->setFixedHeight(2);
    outer->addWidget(bevel);

    auto* tagRow = new QHBoxLayout;
    cmbTags = new QComboBox(this);
    cmbTags->setObjectName("cmbTags");
    for (const TTag& t : Tags)
        cmbTags->addItem(CaptionWithoutPunctuation(t.Key) + QLatin1Char(' ') + QString::fromLatin1(t.Token),
                         QString::fromLatin1(t.Token));
    cmbTags->setMaxVisibleItems(int(std::size(Tags)));
    cmbTags->setCurrentIndex(0);
    LbSpeedButton1 = new QPushButton(GetLanguageTextCap("ALS_ADD_TO_TEMPLATE"), this);
    LbSpeedButton1->setObjectName("LbSpeedButton1");
    LbSpeedButton1->setToolTip(GetLanguageTextCap("ALS_ADD_TO_TEMPLATE_TT"));
    // The template box keeps the keyboard, so its caret says where the tag goes.
    LbSpeedButton1->setFocusPolicy(Qt::NoFocus);
    // The caption's width plus 30, kept between 160 and 200: a caption 100 wide gives 160, one of
    // 150 gives 180, one of 190 gives 200.
    LbSpeedButton1->setFixedWidth(
        std::clamp(LbSpeedButton1->fontMetrics().horizontalAdvance(LbSpeedButton1->text()) + 30, 160, 200));
    tagRow->addWidget(cmbTags, 1);
    tagRow->addWidget(LbSpeedButton1, 0, Qt::AlignVCenter);
    outer->addLayout(tagRow);

    ListViewRenaming = new QTreeWidget(this);
    ListViewRenaming->setObjectName("ListViewRenaming");
    ListViewRenaming->setRootIsDecorated(false);
    ListViewRenaming->setUniformRowHeights(true);
    ListViewRenaming->setColumnCount(2);
    ListViewRenaming->setHeaderLabels(
        {CaptionWithoutPunctuation("ALS_ORIGINAL_NAME"), CaptionWithoutPunctuation("ALS_NEW_NAME")});
    ListViewRenaming->header()->setStretchLastSection(true);
    // Each column a little narrower than its room, as the list first shows.
    ListViewRenaming->setColumnWidth(0, 370 - 20);
    ListViewRenaming->installEventFilter(this);
    outer->addWidget(ListViewRenaming, 1);

    auto* names = new QGridLayout;
    names->setHorizontalSpacing(11);
    auto* oldCaption = new QLabel(GetLanguageTextCap("ALS_ORIGINAL_NAME") + QLatin1Char(':'), this);
    auto* newCaption = new QLabel(GetLanguageTextCap("ALS_NEW_NAME") + QLatin1Char(':'), this);
    lblOldName = new QLabel(this);
    lblOldName->setObjectName("lblOldName");
    lblNewName = new QLabel(this);
    lblNewName->setObjectName("lblNewName");
    for (QLabel* l : {lblOldName, lblNewName}) {
        l->setFont(italic);
        l->setTextFormat(Qt::PlainText);
    }
    names->addWidget(oldCaption, 0, 0);
    names->addWidget(lblOldName, 0, 1);
    names->addWidget(newCaption, 1, 0);
    names->addWidget(lblNewName, 1, 1);
    names->setColumnStretch(1, 1);
    auto* namesPanel = new QWidget(this);
    namesPanel->setObjectName("PanelNames");
    namesPanel->setLayout(names);
    namesPanel->hide();
    outer->addWidget(namesPanel);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 11, 0, 0);
    BitBtn1 = new QPushButton(GlyphIcon(4), GetLanguageTextCap("ALS_APPLY"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setToolTip(GetLanguageTextCap("ALS_FRM_RENAME_APPLY_TT"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(GlyphIcon(1), GetLanguageTextCap("ALS_FRM_CANCEL"), this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setToolTip(GetLanguageTextCap("ALS_FRM_RENAME_CANCEL_TT"));
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addSpacing(60);
    buttons->addWidget(BitBtn2);
    buttons->addStretch(1);
    outer->addLayout(buttons);

    connect(cmbTemplate, qOverload<int>(&QComboBox::activated), this, &TFormRenaming::TemplateActivated);
    connect(cmbTemplate, &QComboBox::editTextChanged, this, &TFormRenaming::TemplateEdited);
    // pressed comes before clicked, so AddTag() finds the place noted here. -1 stands for
    // appending: the box has no keyboard focus or the caret is at the end.
    connect(LbSpeedButton1, &QPushButton::pressed, this, [this] {
        // Where the caret is while the box still has the keyboard.
        QLineEdit* edit = cmbTemplate->lineEdit();
        FSelectionStart = -1;
        FSelectionLength = 0;
        if (edit->hasFocus() && edit->cursorPosition() < edit->text().size()) {
            FSelectionStart = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
            FSelectionLength = edit->hasSelectedText() ? int(edit->selectedText().size()) : 0;
        }
    });
    connect(LbSpeedButton1, &QPushButton::clicked, this, &TFormRenaming::AddTag);
    connect(ListViewRenaming, &QTreeWidget::currentItemChanged, this,
            [this, namesPanel](QTreeWidgetItem* row) {
                if (!row) return;
                namesPanel->show();
                ShowRow(row);
            });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(mrApply); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { done(mrCancelled); });
}

QString TFormRenaming::TemplateText() const {
    return cmbTemplate->currentText().trimmed();
}

void TFormRenaming::showEvent(QShowEvent* event) {
    TFrmBase::showEvent(event);
    // A window can get further show events, after being minimised for instance; filling again
    // would drop the edits and the preview.
    if (FShown) return;
    FShown = true;
    if (OnFormShow) OnFormShow();
    // The presets with their examples, then the user's own template, which is chosen.
    {
        // Filling the box fires editTextChanged; without the flag those passing texts would be
        // stored as the user's template before it is read below.
        FEditing = true;
        cmbTemplate->clear();
        const QString example = GetLanguageTextCap("ALS_EXAMPLE:");
        for (const QString& p : RenamePresetTemplates()) {
            QString sample;
            getNewFileNameForRenaming(QStringLiteral("1"), QStringLiteral("filename"), sample, false, true,
                                      NoDateTime, p);
            // The shown text carries the example; the item's data keeps the bare template, which
            // is what goes into the box when the preset is picked.
            cmbTemplate->addItem(QStringLiteral("%1 (%2 %3)").arg(p, example, sample), p);
        }
        const QString own = GetRenameTemplate(Settings).trimmed();
        cmbTemplate->addItem(own, own);
        cmbTemplate->setCurrentIndex(PresetCount);
        cmbTemplate->setEditText(own);
        FEditing = false;
    }
    FillList();
    FStartTimer->start();
    cmbTemplate->setFocus();
    cmbTemplate->lineEdit()->setCursorPosition(int(cmbTemplate->currentText().size()));
}

void TFormRenaming::FillList() {
    const QString title = GetLanguageTextCap("ALS_FILE_RENAMING");
    setWindowTitle(QStringLiteral("%1... %2").arg(title, GetLanguageTextCap("ALS_WAIT")));
    ListViewRenaming->clear();
    QList<QTreeWidgetItem*> rows;
    for (const QString& f : Files) {
        const QString name = QFileInfo(f).fileName();
        // A path ending in a slash has no file name and gets no row, so the counter runs over the
        // rows, not over Files.
        if (name.isEmpty()) continue;
        auto* row = new QTreeWidgetItem({name, QStringLiteral(" ")});
        row->setData(0, PathRole, f);
        row->setData(0, DateRole, NoDateTime);
        rows << row;
    }
    ListViewRenaming->addTopLevelItems(rows);
    if (!rows.isEmpty()) ListViewRenaming->setCurrentItem(rows.first());
    setWindowTitle(title);
    FPreviewTimer->start();
    TemplateEdited(cmbTemplate->currentText());
}

void TFormRenaming::TemplateActivated(int index) {
    if (index < 0 || index >= cmbTemplate->count()) return;
    // A preset puts its template in, without the example.
    FEditing = true;
    cmbTemplate->setEditText(cmbTemplate->itemData(index).toString().trimmed());
    FEditing = false;
    TemplateEdited(cmbTemplate->currentText());
}

void TFormRenaming::TemplateEdited(const QString& text) {
    if (FEditing || FClosing) return;
    // A preset chosen from the list shows its example first: only its template goes into the box.
    for (int i = 0; i < PresetCount && i < cmbTemplate->count(); ++i)
        if (text == cmbTemplate->itemText(i) && text != cmbTemplate->itemData(i).toString()) {
            // This does not loop: the second pass gets the bare template, which no longer differs
            // from the item's data.
            TemplateActivated(i);
            return;
        }
    const QString trimmed = text.trimmed();
    // A text of its own replaces the user's entry.
    bool preset = false;
    for (int i = 0; i < PresetCount && i < cmbTemplate->count(); ++i)
        preset = preset || cmbTemplate->itemData(i).toString() == trimmed;
    if (!preset && cmbTemplate->count() > PresetCount) {
        FEditing = true;
        // Changing the item and the edit text can move the caret, so it is put back; otherwise
        // typing in the middle could jump to the end.
        const int caret = cmbTemplate->lineEdit()->cursorPosition();
        cmbTemplate->setItemText(PresetCount, text);
        cmbTemplate->setItemData(PresetCount, trimmed);
        if (cmbTemplate->currentIndex() != PresetCount) cmbTemplate->setCurrentIndex(PresetCount);
        if (cmbTemplate->currentText() != text) {
            cmbTemplate->setEditText(text);
        }
        cmbTemplate->lineEdit()->setCursorPosition(caret);
        FEditing = false;
    }
    TemplateChanged();
}

// Updates the example and the Apply button at once and leaves the list to the next timer tick. The
// template is stored on every change, so Cancel does not bring the old one back.
void TFormRenaming::TemplateChanged() {
    const QString text = TemplateText();
    BitBtn1->setEnabled(!text.isEmpty());
    QString sample;
    getNewFileNameForRenaming(QStringLiteral("1"), QStringLiteral("filename"), sample, false, true,
                              NoDateTime, text);
    // Characters a name cannot hold stay in the template but not in the names: the example says so.
    QString leftOut;
    for (const QChar c : text)
        if (ForbiddenNameChar(c)) leftOut += c;
    const QString note = LeftOutNameCharsText(leftOut);
    Label2->setText(note.isEmpty() ? sample : sample + QStringLiteral("\n") + note);
    SetRenameTemplate(Settings, text.left(RenameTemplateChars - 1));
    FTemplateChanged = true;
}

void TFormRenaming::AddTag() {
    const QString token = cmbTags->currentData().toString();
    if (token.isEmpty()) return;
    const int start = FSelectionStart;
    const QString text =
        InsertTagIntoTemplate(cmbTemplate->currentText(), token, start, start + FSelectionLength);
    cmbTemplate->setEditText(text.left(RenameTemplateChars - 1));
    FSelectionStart = -1;
    FSelectionLength = 0;
}

// Works on from FPreviewRow until the rows or the time run out; true means rows are left to do. A
// negative budget sets no time limit. With -1 in FPreviewRow no preview is running, and the call
// does nothing.
bool TFormRenaming::PreviewSlice(int budgetMs) {
    const int rows = ListViewRenaming->topLevelItemCount();
    if (FPreviewRow < 0 || FClosing) return false;
    const QString templ = TemplateText();
    // With 120 rows the counter has 3 digits, so row 7 gets "007" and names that start with the
    // counter sort in list order.
    const int digits = int(QString::number(rows).size());
    const QString caption = CaptionWithoutPunctuation("ALS_NEW_NAME");
    QElapsedTimer clock;
    clock.start();
    while (FPreviewRow < rows) {
        // A newer template starts the preview again at the next tick.
        if (FTemplateChanged || FClosing) {
            FPreviewRow = -1;
            return false;
        }
        QTreeWidgetItem* row = ListViewRenaming->topLevelItem(FPreviewRow);
        const QString path = row->data(0, PathRole).toString();
        double date = row->data(0, DateRole).toDouble();
        if (!HasDateTime(date)) {
            date = RenameCaptureDate(path);
            row->setData(0, DateRole, date);
        }
        // Each row's name as the rename will give it, after the rows above.
        if (FPreviewRow == 0) FPreviewPlan = TRenamePlan();
        const QString name = FPreviewPlan.NewPath(ZeroPadNumber(FPreviewRow + 1, digits), path, date, templ);
        // Told to the plan at once, so the next row sees this name as given and this file's old
        // name as free. The plan lives across slices and starts afresh at row 0.
        FPreviewPlan.Renamed(path, name);
        row->setText(1, QFileInfo(name).fileName());
        if (row == ListViewRenaming->currentItem()) ShowRow(row);
        ++FPreviewRow;
        // 30 of 120 rows show as 25%; the division rounds down, and the 64-bit product cannot
        // overflow on long lists.
        ListViewRenaming->headerItem()->setText(
            1, QStringLiteral("%1 (%2%)").arg(caption).arg(qint64(FPreviewRow) * 100 / rows));
        // Tested after a row is done, so a slice gets through at least one row however slow the
        // file is.
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs) return FPreviewRow < rows;
    }
    ListViewRenaming->headerItem()->setText(1, caption);
    FPreviewRow = -1;
    return false;
}

void TFormRenaming::ContinuePreview() {
    // A slice at a time, so the dialog stays responsive over thousands of files.
    if (PreviewSlice(40)) QTimer::singleShot(0, this, &TFormRenaming::ContinuePreview);
}

bool TFormRenaming::eventFilter(QObject* watched, QEvent* event) {
    // The list has the keyboard while the mouse is over it, and gives it back when the mouse leaves.
    if (watched == ListViewRenaming && event->type() == QEvent::Enter && !ListViewRenaming->hasFocus()) {
        FFocusBeforeList = focusWidget();
        ListViewRenaming->setFocus(Qt::MouseFocusReason);
    } else if (watched == ListViewRenaming && event->type() == QEvent::Leave && FFocusBeforeList) {
        if (ListViewRenaming->hasFocus()) FFocusBeforeList->setFocus(Qt::MouseFocusReason);
        FFocusBeforeList = nullptr;
    }
    return TFrmBase::eventFilter(watched, event);
}

// Completes the names in one go: a template still waiting starts over at row 0, a running preview
// goes on from its row. It must come before done(), as FClosing stops PreviewSlice().
void TFormRenaming::FinishPreview() {
    if (FTemplateChanged) {
        FTemplateChanged = false;
        FPreviewRow = 0;
    }
    PreviewSlice(-1);
}

bool TFormRenaming::PreviewPending() const {
    return FTemplateChanged || FPreviewRow >= 0;
}

void TFormRenaming::ShowRow(QTreeWidgetItem* row) {
    lblOldName->setText(row->text(0));
    lblNewName->setText(row->text(1).trimmed());
}

// Escape and the window's close button come through here and count as Cancel.
void TFormRenaming::reject() {
    done(mrCancelled);
}

// FClosing is raised first, so edits and slices that arrive later do nothing; the timers and the
// callback are handled one time even if done() is called again.
void TFormRenaming::done(int result) {
    if (!FClosing) {
        FClosing = true;
        FPreviewTimer->stop();
        FStartTimer->stop();
        if (OnFormClose) OnFormClose();
    }
    TFrmBase::done(result);
}
