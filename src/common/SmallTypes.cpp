/*
 * Gathers small helpers used across the program: string lists kept in ini sections, a list of live
 * forms, the parent choice for dialogs, text and date parsing, and lookup tables for file types
 * and dialog filters. The groups hardly depend on each other; the changeable state they share with
 * callers is the form list and the main form, both held through weak pointers, so destroyed
 * objects read as null. SetApplicationMainForm has to run before a dialog is built without an
 * owner, because the parent is picked in the constructor. Image dates go through a chain: text at
 * fixed positions, then the file time, then the clock.
 */
#include "common/SmallTypes.h"

#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "platform/imaging/ImageFiles.h"
#include "platform/imaging/ImageSniff.h"
#include "platform/ini/IniFile.h"
#include "platform/metadata/QlioHelper.h"
#include "platform/shell/ShellPaths.h"

#include <QComboBox>
#include <QLocale>
#include <QStringDecoder>
#include <QWidget>
#include <algorithm>

// ---- TStrPersist ----

namespace {
// UTF-8 is tried first, and one invalid sequence makes the whole value be read again as Latin-1,
// which has a character for each byte and cannot fail. An E9 byte followed by a plain letter is
// invalid UTF-8, for instance, and becomes é. The result must be turned into a QString before
// hasError() is asked, since the decoding happens in that conversion.
QString DecodeStored(const QByteArray& raw) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString s = utf8.decode(raw);
    if (!utf8.hasError()) return s;
    return QString::fromLatin1(raw);
}

QString ItemKey(int i) {
    return QStringLiteral("Item%1").arg(i);
}

// lastIndexOf gives -1 for a missing separator, so a bare name has cut = -1 and is taken whole
// from position 0. "C:\Pics\B2.jpg" is cut after its last backslash and gives "b2.jpg"; the lower
// case makes the sort ignore case.
QString NamePart(const QString& s) {
    const int cut = int(std::max({s.lastIndexOf('/'), s.lastIndexOf('\\'), s.lastIndexOf(':')}));
    return s.mid(cut + 1).toLower();
}
} // namespace

void TStrPersist::Load() {
    // Cleared before the name is checked, so loading without a file name leaves an empty list and
    // not the previous one.
    List.clear();
    if (FileName.isEmpty()) return;
    IniFile ini(FileName);
    for (int i = 1;; ++i) {
        const QByteArray raw = ini.ReadRaw(Section, ItemKey(i));
        if (raw.isEmpty()) break;
        List << DecodeStored(raw);
    }
}

bool TStrPersist::Save() const {
    if (FileName.isEmpty()) return false;
    IniFile ini(FileName);
    // The emptied section and its new items reach the file in one replace: nobody reads half a list.
    ini.BeginUpdate();
    // A section that does not exist yet counts as erased, so a first save goes on. If erasing
    // fails no item is written, which keeps new items from mixing with leftovers of a longer old
    // list.
    bool ok = !ini.SectionExists(Section) || ini.EraseSection(Section);
    if (ok)
        for (int i = 0; i < List.size(); ++i)
            ok = ini.WriteString(Section, ItemKey(i + 1), List[i]) && ok;
    // EndUpdate stands on the left so that it runs even after a failed write. With the operands
    // swapped, a false ok would skip it and leave the update begun above open.
    return ini.EndUpdate() && ok;
}

bool TStrPersist::Exists() const {
    return !FileName.isEmpty() && IniFile(FileName).SectionExists(Section);
}

void TStrPersist::SortNatural() {
    // Only the name part is compared, so the same file name in two folders counts as equal; the
    // stable sort then keeps those entries in the order they had.
    std::stable_sort(List.begin(), List.end(), [](const QString& a, const QString& b) {
        return NaturalCompare(NamePart(a), NamePart(b)) < 0;
    });
}

// ---- FormList ----

void TFormList::Prune() const {
    // A QPointer turns null when its object is destroyed, and those entries are dropped here. The
    // list is mutable so that the const queries can do this before they count or index. Later
    // forms move down when one goes, so an index is good only until the next form is destroyed or
    // removed.
    FItems.erase(
        std::remove_if(FItems.begin(), FItems.end(), [](const QPointer<QObject>& p) { return p.isNull(); }),
        FItems.end());
}

void TFormList::Add(QObject* form) {
    // A null form and one already listed are ignored, so a form has one entry however often it is
    // added, and a single Remove is enough.
    if (form && IndexOf(form) < 0) FItems.emplace_back(form);
}

void TFormList::Remove(QObject* form) {
    Prune();
    FItems.erase(std::remove(FItems.begin(), FItems.end(), form), FItems.end());
}

int TFormList::Count() const {
    Prune();
    return int(FItems.size());
}

int TFormList::IndexOf(const QObject* form) const {
    Prune();
    // Pruning has just removed the null entries, so asking for a null form gives -1 and never the
    // place of a destroyed one.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].data() == form) return int(i);
    return -1;
}

QObject* TFormList::Item(int index) const {
    Prune();
    // An index outside the list gives null, so a loop that destroys forms as it goes may run past
    // the shrunken end without reading out of bounds.
    return index >= 0 && size_t(index) < FItems.size() ? FItems[size_t(index)].data() : nullptr;
}

TFormList& FormList() {
    static TFormList list;
    return list;
}

// ---- TFrmBase ----

namespace {
// The weak pointer makes ApplicationMainForm return null once the main window is destroyed, so a
// dialog built late does not get a dead parent.
QPointer<QWidget>& MainFormSlot() {
    static QPointer<QWidget> w;
    return w;
}
} // namespace

void SetApplicationMainForm(QWidget* mainForm) {
    MainFormSlot() = mainForm;
}
QWidget* ApplicationMainForm() {
    return MainFormSlot().data();
}

// With neither an owner nor a living main form the dialog is created without a parent.
TFrmBase::TFrmBase(QWidget* owner) : QDialog(owner ? owner : ApplicationMainForm()) {}

// ---- Text, number and geometry routines ----

int StrToIntChecked(const QString& text, const QString& def) {
    QString t = text.trimmed();
    // One foreign character switches to def: "12px" with def "5" gives 5. Text that passes this
    // test but is no number, such as "1-2" or an empty text, does not use def and ends as 0.
    // Digits of other scripts are refused by the limit of 128.
    for (const QChar c : t)
        if (!(c.isDigit() && c.unicode() < 128) && c != '+' && c != '-') {
            // The loop must end right after this assignment, because its iterators belong to the
            // text just replaced.
            t = def.trimmed();
            break;
        }
    bool ok = false;
    const int v = t.toInt(&ok);
    return ok ? v : 0;
}

QString ShortenText(const QString& text, int maxLength, bool keepStart) {
    const QString t = text.trimmed();
    // For "abcdefghijkl" and a limit of 10, keepStart gives "abc...ijkl" (3 + 3 + 4 characters)
    // and the other form gives "...fghijkl" (3 + 7).
    if (t.size() <= maxLength) return t;
    // Short limits would give negative counts, and right() of a negative count is the whole text.
    if (keepStart) return t.left(3) + QStringLiteral("...") + t.right(std::max(maxLength - 6, 0));
    return QStringLiteral("...") + t.right(std::max(maxLength - 3, 0));
}

QString ZeroPadNumber(int number, int digits) {
    // The minus sign counts as one of the digits: -5 with 3 digits gives "-05". Widening to 64
    // bits before negating keeps the smallest int from overflowing. Numbers longer than digits are
    // not cut.
    if (number < 0)
        return '-' + QString::number(-qint64(number)).rightJustified(std::max(digits - 1, 0), '0');
    return QString::number(number).rightJustified(std::max(digits, 0), '0');
}

bool IsPointInControl(const QPoint& screenPoint, const QWidget* control) {
    if (!control || !control->isVisible()) return false;
    // In the control's own coordinates its top left corner is 0, 0. The far edges are outside: in
    // a control 100 wide, x = 99 is inside and x = 100 is not.
    const QPoint p = control->mapFromGlobal(screenPoint);
    return p.x() >= 0 && p.x() < control->width() && p.y() >= 0 && p.y() < control->height();
}

bool IsPointInRect(const QPoint& point, int left, int top, int right, int bottom) {
    // The inclusive test below would accept a point on the line where left equals right, so
    // rectangles without width or height are turned away first.
    if (left >= right || top >= bottom) return false;
    return point.x() >= left && point.x() <= right && point.y() >= top && point.y() <= bottom;
}

void FillOfficeSelector(QComboBox* selector, const QStringList& keys) {
    if (!selector) return;
    QStringList texts;
    for (const QString& k : keys)
        texts << GetLanguageText(k, true);
    // The earlier choice goes with the old items; a caller that wants to keep it has to select it
    // again afterwards.
    selector->clear();
    selector->addItems(texts);
    // The limits keep the value usable at both ends: no keys give 1 line and 35 keys give 20.
    selector->setMaxVisibleItems(std::clamp(int(keys.size()), 1, 20));
}

// ---- Image queries ----

bool GetImageFileDims(const QString& fileName, int& width, int& height, int& bitsPerPixel) {
    // The header is read into locals, so a failed read cannot leave partial values with the
    // caller. A picture with 3 channels of 8 bits is reported as 24.
    int w = 0, h = 0, bits = 0, channels = 0;
    if (!fileName.isEmpty() && ql_cGetImageFileInfo_IL(fileName, w, h, bits, channels) && w > 0 && h > 0) {
        width = w;
        height = h;
        bitsPerPixel = bits * channels;
        return true;
    }
    width = height = bitsPerPixel = 0;
    return false;
}

QString GetExifDateText(const QString& fileName) {
    if (fileName.isEmpty()) return QString();
    // An exception from the metadata reader ends here as a warning and an empty text.
    // DecodeImageDateText finds such a text too short and goes on to the file time.
    try {
        TQlioHelper meta;
        if (!meta.LoadFromFile(fileName)) return QString();
        const QString text = meta.GetStringProp(qpDateTime).trimmed();
        meta.Unload();
        return text;
    } catch (const std::exception& e) {
        qWarning("GetExifDateText: %s", e.what());
        return QString();
    }
}

// ---- Date text ----

QString LongTimeFormat() {
    QString f = QLocale::system().timeFormat(QLocale::LongFormat);
    // Drop the time-zone field ('t', outside quotes) with the blanks around it.
    QString out;
    bool quoted = false;
    for (const QChar c : f) {
        // Quotes are copied along with the text they enclose, so a literal 't' inside them
        // survives. "HH:mm:ss t" loses its last letter and then, through trimmed(), the blank
        // before it.
        if (c == '\'') quoted = !quoted;
        if (!quoted && c == 't') continue;
        out += c;
    }
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("HH:mm:ss") : out;
}

namespace {
// Positions count from 1, as the columns of the layout do: 6 and 2 on "2024.05.17" read "05". A
// part that is no number, or lies beyond the end, gives false.
bool ReadPart(const QString& s, int from1, int count, int& out) {
    bool ok = false;
    out = s.mid(from1 - 1, count).toInt(&ok);
    return ok;
}

bool DecodeDottedText(const QString& text, QDateTime& result) {
    // The shortest full form has 19 characters, so the indexing of positions 4 and 7 below stays
    // within the text.
    if (text.size() < 19) return false;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // The place of the first dot, counted from 1, tells the layouts apart: 5 in "2024.05.17", 3 in
    // "17.05.2024", and 0 when there is no dot.
    const int dot = int(text.indexOf('.')) + 1;
    bool ok;
    if (dot == 5 || (text[4] == ':' && text[7] == ':')) {
        // Year first; the EXIF form with colons is the same layout (what the metadata date text gives).
        ok = ReadPart(text, 1, 4, y) && ReadPart(text, 6, 2, mo) && ReadPart(text, 9, 2, d);
    } else if (dot == 3) {
        ok = ReadPart(text, 1, 2, d) && ReadPart(text, 4, 2, mo) && ReadPart(text, 7, 4, y);
    } else {
        return false;
    }
    // Both date layouts take ten characters and one separator follows, so the hour begins at
    // column 12 in either.
    ok = ok && ReadPart(text, 12, 2, h) && ReadPart(text, 15, 2, mi) && ReadPart(text, 18, 2, s);
    if (!ok) return false;
    // "2024.17.05" becomes 17 May. When both numbers are 12 or less the text gives no hint, and
    // they stay as the layout has them.
    if (mo > 12 && d <= 12) std::swap(mo, d);
    // Metadata may hold zeros for an unknown date; this turns them away, and the caller then uses
    // the file time. The year needs its own test because QDate accepts negative years.
    if (y <= 0 || mo <= 0 || d <= 0) return false;
    const QDate date(y, mo, d);
    const QTime time(h, mi, s);
    if (!date.isValid() || !time.isValid()) return false;
    result = QDateTime(date, time, Qt::LocalTime);
    return true;
}
} // namespace

TImageDate DecodeImageDateText(const QString& fileName, const QString& dateText) {
    QDateTime when;
    // Without a file name the date text is not looked at. "2024:05:17 08:30:00" with a name
    // decodes here, and DateString becomes "2024.05.17".
    bool found = !fileName.isEmpty() && DecodeDottedText(dateText, when);
    if (!found && SafeFileExists(fileName)) {
        when = DaysToQDateTime(GetFileDateTime(fileName));
        found = when.isValid();
    }
    if (!found) when = QDateTime::currentDateTime();
    TImageDate r;
    // Date and time as they stand: a local time in the hour summer time skips is no valid QDateTime.
    r.DateString = when.date().toString(QStringLiteral("yyyy.MM.dd"));
    r.DateTime = WallTimeToDays(when.date(), when.time());
    r.TimeString = QLocale::system().toString(when.time(), LongTimeFormat());
    return r;
}

void DecodeImageDateText(const QString& fileName, const QString& dateText, QString& dateString,
                         double& dateTime, QString& timeString) {
    // The outputs are filled only after the whole result is ready, so a caller may pass the same
    // string as dateText and dateString.
    const TImageDate r = DecodeImageDateText(fileName, dateText);
    dateString = r.DateString;
    dateTime = r.DateTime;
    timeString = r.TimeString;
}

// ---- File types ----

namespace {
// GetFileFormatByExt searches these rows from the top by substring. Extensions must be upper case
// with their dot to be found, and a new one should not be the beginning of an extension in an
// earlier row, or that row answers first. The codes do not follow the row order.
const TFileTypeRow FileTypes[] = {
    {49, ".AWD", "Microsoft FAX"},
    {0, ".BMP|.DIB", "Windows/OS2 Bitmap"},
    {37, ".BRK|.BRT", "Brooktrout FAX"},
    {15, ".BW|.RGB|.RGBA", "SGI Format"},
    {36, ".CAL|.CALS|.CAM", "Casio QVxx"},
    {52, ".CRW|.CR2", "Canon Raw"},
    {62, ".DB", "Windows XP Thumbnails"},
    {48, ".DCR", "Kodak Professional"},
    {72, ".KDC", "Kodak Digital Camera"},
    {3, ".DCX|.DNG", "Adobe Digital NeGative"},
    {29, ".EMF|.WMF", "Windows Metafile"},
    {74, ".ERF", "Epson ERF"},
    {34, ".FPX", "FlashPix"},
    {39, ".FXD|.FXM|.FXR|.FXS", "WinFax"},
    {66, ".GIF", "Graphics Interchange Format"},
    {73, ".HDR", "Radiance Picture File Format"},
    {56, ".J2C|.J2K|.JP2|.JPC|.JPF|.JPX", "JPEG 2000"},
    {4, ".JPE|.JPG|.JPEG|.THM", "JPEG"},
    {42, ".ICO", "Windows Icon"},
    {35, ".IFF", "Commodore-Amiga IFF"},
    {38, ".IMG|.LV", "LaserView Fax"},
    {50, ".MBM", "Psion MultiBitMap"},
    {55, ".MRW", "Konica Minolta Raw"},
    {47, ".NEF", "Nikon Raw"},
    {57, ".ORF", "Olympus Raw"},
    {7, ".PBM", "Portable Bitmap"},
    {6, ".PCD", "Photo-CD"},
    {33, ".PCT|.PIC|.PICT", "Apple Picture Format"},
    {8, ".PCX", "ZSoft PCX"},
    {31, ".PDD|.PSD", "Adobe Photoshop Format"},
    {61, ".PEF", "Pentax Raw"},
    {9, ".PGM", "Portable Greymap"},
    {10, ".PMP", "Sony Image Format"},
    {11, ".PNG", "Portable Network Graphics"},
    {13, ".PNM|.PPM", "Portable Pixelmap"},
    {40, ".PSP|.PSPIMAGE", "Paint Shop Pro Format"},
    {58, ".RAF", "FujiFilms Raw"},
    {64, ".RAS", "Leica and Panasonic Raw"},
    {14, ".SFW", "Seattle Filmworks Format"},
    {63, ".SRF", "Sony Raw"},
    {16, ".TGA", "Truevision TARGA"},
    {18, ".TIF|.TIFF", "Tagged Interchange File Format"},
    {41, ".WBM|.WBMP", "WAP WBMP"},
    {60, ".X3F", "Foveon Image Format"},
    {43, ".XBM", "X Bitmap"},
    // The row carried ".XBM" again and could never be found; X PixMap files are ".XPM".
    {44, ".XPM", "X PixMap"},
    {45, ".XWD", "X Windows Dump"},
    {125, ".SRW", "Samsung Raw File"},
    {126, ".RW2", "Panasonic RAW Image"},
    {128, ".MOS", "Leaf Camera RAW"},
    {129, ".MPO", "Multi-Picture"},
    {130, ".JPS", "JPEG Stereo Image"},
    {131, ".PNS", "PNG Stereo Image"},
    {132, ".LRW", "Leica Raw"},
    {133, ".IIQ", "Phase One IIQ"},
};

const TFilterPair ColorProfileFilterTable[] = {
    {"FILE_COLOR_PROFILE", "*.icm;*.icc"},
    {"ALS_ALL_FILES", "*.*"},
};

// The combined rows at the top are written out by hand; a mask added to one of the format rows
// below is missing from them until it is added there too.
const TFilterPair ImageFilterTable[] = {
    {"ALS_ALL_SUPPORTED_IMAGES",
     "*.bmp;*.jpg;*.jpeg;*.jp2;*.tiff;*.tif;*.png;*.gif;*.raw;*.mrw;*.orf;*.nef;*.crw;*.cr2;*.pef;*.psd;*."
     "dng;*.x3f;"
     "*.dcr;*.kdc;*.srw;*.srf;*.sr2;*.arw;*.pmp;*.raf;*.erf;*.rw2;*.mos;*.mpo;*.jps;*.pns;*.lrw;*.iiq"},
    {"ALS_RAW_ONLY",
     "*.raw;*.crw;*.cr2;*.dng;*.erf;*.x3f;*.raf;*.dcr;*.kdc;*.kpdc;*.mrw;*.nef;*.orf;*.rw2;*.pef;"
     "*.srf;*.sr2;*.arw;*.pmp;*.mos;*.srw;*.lrw;*.iiq"},
    {"ALS_ALL_FILES", "*.*"},
    {"Bitmaps", "*.bmp"},
    {"JPEG", "*.jpg;*.jpeg"},
    {"JPEG Stereo", "*.jps"},
    {"JPEG 2000", "*.jp2"},
    {"TIFF", "*.tiff;*.tif"},
    {"Portable Network Graphics", "*.png"},
    {"PNG Stereo", "*.pns"},
    {"Graphics Interchange Format", "*.gif"},
    {"Adobe Photoshop", "*.psd"},
    {"Canon Raw", "*.crw;*.cr2"},
    {"Digital NeGative", "*.dng"},
    {"Epson Raw", "*.erf"},
    {"Foveon X3F", "*.x3f"},
    {"FujiFilm RAF", "*.raf"},
    {"FujiFilm Real 3D", "*.mpo"},
    {"Kodak PDC formats", "*.dcr;*.kdc"},
    {"Leaf Valeo MOS", "*.mos"},
    {"Leica Raw", "*.lrw"},
    {"Minolta Raw", "*.mrw"},
    {"Nikon NEF", "*.nef"},
    {"Olympus Raw", "*.orf"},
    {"Panasonic RW2", "*.rw2"},
    {"Pentax *ist D PEF", "*.pef"},
    {"Phase One IIQ", "*.iiq"},
    {"Raw formats", "*.raw"},
    {"Samsung Raw", "*.srw"},
    {"Sony Raw", "*.srf;*.sr2;*.arw"},
    {"Sony PMP", "*.pmp"},
};

// Linux programs carry no extension; the dialog checks that the chosen file is executable.
const TFilterPair ProgramFilterTable[] = {
    {"ALS_EXECUTABLE_FILES", "*"},
};
} // namespace

std::span<const TFileTypeRow> FileTypeTable() {
    return FileTypes;
}

int GetFileFormatByExt(const QString& extension) {
    // "jpg", ".jpg" and " JPG " all become ".JPG", which leads to code 4.
    QString ext = extension.trimmed().toUpper();
    if (!ext.isEmpty() && !ext.startsWith('.')) ext.prepend('.');
    // "" and "." are contained in every row; they name no format.
    if (ext.size() < 2) return 30;
    // This is a substring match, so a partial extension also finds a row: ".JP" stops at the JPEG
    // 2000 row, code 56, which stands before the JPEG row.
    for (const TFileTypeRow& row : FileTypes)
        if (QLatin1String(row.Extensions).contains(ext)) return row.Code;
    return 30;
}

std::span<const TFilterPair> ColorProfileFilters() {
    return ColorProfileFilterTable;
}
std::span<const TFilterPair> ImageFilters() {
    return ImageFilterTable;
}
std::span<const TFilterPair> ProgramFilters() {
    return ProgramFilterTable;
}

QString QtFilterMasks(const QString& masks) {
    QStringList out;
    for (const QString& m : masks.split(';', Qt::SkipEmptyParts)) {
        const QString t = m.trimmed();
        // One catch-all mask decides the whole result, whatever was collected before it, because
        // the other masks could add nothing.
        if (t == QLatin1String("*.*") || t == QLatin1String("*") ||
            t.compare("*.exe", Qt::CaseInsensitive) == 0)
            return QStringLiteral("*");
        const QString lower = t.toLower(), upper = t.toUpper();
        // The two checks drop repeated masks, and a mask without letters, whose two forms are the
        // same, is added once.
        if (!out.contains(lower)) out << lower;
        if (!out.contains(upper)) out << upper;
    }
    return out.join(' ');
}

const QStringList& VideoExtensions() {
    return VideoFileExtensions();
}

const QStringList& StereoExtensions() {
    static const QStringList list{".mpo", ".jps", ".pns"};
    return list;
}
