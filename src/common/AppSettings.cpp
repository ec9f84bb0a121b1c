/*
 * Turns the settings record into file bytes and back, driven by one compile-time table that holds
 * each field's offset, kind and default. Building the defaults, encoding and decoding all walk
 * that table, so the three cannot disagree about the layout. Loading reads a block, decodes it
 * into the global Settings and falls back to DefaultSettings, which must therefore be filled
 * first. Saving encodes Settings and patches the bytes into the old file's content, which is then
 * replaced as a whole. The remaining helpers convert padded text fields and work out values that
 * depend on the screen or on a profile file.
 */
#include "common/AppSettings.h"

#include "common/AppFolders.h"
#include "common/FileRoutines.h"
#include "common/ImageLoading.h"
#include "common/LanguageTexts.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStyle>
#include <QtDebug>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <variant>

TAppSettings Settings;
TAppSettings DefaultSettings;
bool SettingsWereReset = false;

namespace {

using TFieldMember = std::variant<int32_t TAppSettings::*, TPathTextField TAppSettings::*,
                                  TNameTextField TAppSettings::*, TRenameTemplateField TAppSettings::*>;

// One row of the layout table. The alternative held by Member decides which default applies:
// DefaultValue for the int32_t fields, DefaultText for the text fields; the other one is not read.
struct TFieldDef {
    const char* Name;
    int Offset;
    TFieldMember Member; // its type gives the field's kind and size
    int32_t DefaultValue;
    const char16_t* DefaultText;
};

// The file layout, one row per field. CheckUpdates and BrowserWidth get their defaults from the language and
// the style (MakeDefaultSettings).
constexpr TFieldDef kLayout[] = {
    {"Version", 0, &TAppSettings::Version, SettingsRecordVersion, nullptr},
    {"ColorScheme", 4, &TAppSettings::ColorScheme, 4, nullptr},
    {"CheckUpdates", 8, &TAppSettings::CheckUpdates, 1, nullptr},
    {"MonitorProfileMode", 12, &TAppSettings::MonitorProfileMode, 0, nullptr},
    {"UseOwnDialogs", 16, &TAppSettings::UseOwnDialogs, 0, nullptr},
    {"UseRecycleBin", 20, &TAppSettings::UseRecycleBin, 1, nullptr},
    {"ThumbSize", 24, &TAppSettings::ThumbSize, 200, nullptr},
    {"Reserved1", 28, &TAppSettings::Reserved1, 0, nullptr},
    {"Reserved2", 32, &TAppSettings::Reserved2, 0, nullptr},
    {"Reserved3", 36, &TAppSettings::Reserved3, 0, nullptr},
    {"OutputFolder", 40, &TAppSettings::OutputFolder, 0, u""},
    {"SubFolder", 4142, &TAppSettings::SubFolder, 0, u"Ostrevan"},
    {"NamePattern", 6196, &TAppSettings::NamePattern, 0, u"[date]_[time]_[folder]"},
    {"FolderMode", 8250, &TAppSettings::FolderMode, 0, nullptr},
    {"ChangeName", 8254, &TAppSettings::ChangeName, 1, nullptr},
    {"ChangeFileDate", 8258, &TAppSettings::ChangeFileDate, 1, nullptr},
    {"ChangeExif", 8262, &TAppSettings::ChangeExif, 0, nullptr},
    {"Reserved4", 8266, &TAppSettings::Reserved4, 0, nullptr},
    {"Reserved5", 8270, &TAppSettings::Reserved5, 0, nullptr},
    {"Reserved6", 8274, &TAppSettings::Reserved6, 0, nullptr},
    {"UserMonitorProfile", 8278, &TAppSettings::UserMonitorProfile, 0, u""},
    {"RenameTemplate", 12380, &TAppSettings::RenameTemplate, 0,
     u"[year4].[month].[day]_[hours].[minutes].[seconds]_[name]"},
    {"RightPanelVisible", 12880, &TAppSettings::RightPanelVisible, 1, nullptr},
    {"RightPanelWidth", 12884, &TAppSettings::RightPanelWidth, -20, nullptr},
    {"LeftPanelVisible", 12888, &TAppSettings::LeftPanelVisible, 0, nullptr},
    {"LeftPanelWidth", 12892, &TAppSettings::LeftPanelWidth, -20, nullptr},
    {"BrowserWidth", 12896, &TAppSettings::BrowserWidth, 130, nullptr},
    {"FileInfoHeight", 12900, &TAppSettings::FileInfoHeight, -30, nullptr},
    {"MainWidth", 12904, &TAppSettings::MainWidth, UnsetBound, nullptr},
    {"MainHeight", 12908, &TAppSettings::MainHeight, UnsetBound, nullptr},
    {"MainLeft", 12912, &TAppSettings::MainLeft, UnsetBound, nullptr},
    {"MainTop", 12916, &TAppSettings::MainTop, UnsetBound, nullptr},
    {"MainMaximized", 12920, &TAppSettings::MainMaximized, 1, nullptr},
    {"ViewerWidth", 12924, &TAppSettings::ViewerWidth, UnsetBound, nullptr},
    {"ViewerHeight", 12928, &TAppSettings::ViewerHeight, UnsetBound, nullptr},
    {"ViewerLeft", 12932, &TAppSettings::ViewerLeft, UnsetBound, nullptr},
    {"ViewerTop", 12936, &TAppSettings::ViewerTop, UnsetBound, nullptr},
    {"ViewerMaximized", 12940, &TAppSettings::ViewerMaximized, 0, nullptr},
    {"ViewerInfoWidth", 12944, &TAppSettings::ViewerInfoWidth, 0, nullptr},
    {"ViewerInfoVisible", 12948, &TAppSettings::ViewerInfoVisible, 1, nullptr},
};

// Text fields carry a length word; the rename template does not.
template <class T> constexpr bool IsTextField = requires(std::remove_cvref_t<T> f) {
    f.Length;
};

// Merges several lambdas into one visitor for std::visit, one call operator per kind of field. A
// new alternative in TFieldMember needs a matching lambda wherever the lambdas are listed by type.
template <class... Ts> struct TOverload : Ts... { using Ts::operator()...; };
template <class... Ts> TOverload(Ts...) -> TOverload<Ts...>;

// Bytes a field takes in the file.
constexpr int FieldBytes(const TFieldMember& member) {
    // Sizes are in bytes. A path field takes 4 + 2 * 2049 = 4102, so OutputFolder at 40 is
    // followed by SubFolder at 4142; a name field takes 4 + 2 * 1025 = 2054, which leads on to
    // NamePattern at 6196.
    return std::visit(TOverload{[](int32_t TAppSettings::*) { return 4; },
                                [](TPathTextField TAppSettings::*) { return 4 + 2 * (2048 + 1); },
                                [](TNameTextField TAppSettings::*) { return 4 + 2 * (1024 + 1); },
                                [](TRenameTemplateField TAppSettings::*) { return 2 * RenameTemplateChars; }},
                      member);
}

// Every field starts where the one before ends, and the last ends at the record's size.
constexpr bool LayoutIsContiguous() {
    int next = 0;
    for (const TFieldDef& f : kLayout) {
        if (f.Offset != next) return false;
        next = f.Offset + FieldBytes(f.Member);
    }
    return next == SettingsRecordSize;
}
// A wrong offset, a gap or a changed field size stops the build here. A member of TAppSettings
// that has no row in the table is not noticed, and it would be neither given a default nor saved.
static_assert(LayoutIsContiguous(), "settings record fields must tile the 12,952 bytes");

// No bounds check: the offsets come from kLayout, and the buffer must already hold the whole
// record.
void PutInt(QByteArray& bytes, int offset, int32_t value) {
    qToLittleEndian<qint32>(value, bytes.data() + offset);
}
int32_t GetInt(const QByteArray& bytes, int offset) {
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

// The offset counts bytes while i counts characters, hence the factor 2. All N characters are
// written, padding included.
template <std::size_t N> void PutChars(QByteArray& bytes, int offset, const std::array<char16_t, N>& chars) {
    for (std::size_t i = 0; i < N; ++i)
        qToLittleEndian<quint16>(chars[i], bytes.data() + offset + 2 * int(i));
}
template <std::size_t N> void GetChars(const QByteArray& bytes, int offset, std::array<char16_t, N>& chars) {
    for (std::size_t i = 0; i < N; ++i)
        chars[i] = char16_t(qFromLittleEndian<quint16>(bytes.constData() + offset + 2 * int(i)));
}

// Delphi's Trim: characters up to the blank go at both ends.
QString TrimControls(const QString& text) {
    // QString::trimmed is no substitute: it goes by Unicode white space, so it would also strip a
    // no-break space and would keep control characters such as a null. A text of blanks only ends
    // with begin == end and gives an empty string.
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

int VerticalScrollBarWidth() {
    // The cast fails when only a QCoreApplication or no application runs, so the style is asked
    // for only where widgets exist.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::style())
        return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return 16;
}

TAppSettings MakeDefaultSettings(int languageIndex, int scrollBarWidth) {
    TAppSettings s;
    for (const TFieldDef& f : kLayout) {
        std::visit(TOverload{[&](int32_t TAppSettings::*m) { s.*m = f.DefaultValue; },
                             [&](TPathTextField TAppSettings::*m) {
                                 SetWideTextField(s.*m, QString::fromUtf16(f.DefaultText));
                             },
                             [&](TNameTextField TAppSettings::*m) {
                                 SetWideTextField(s.*m, QString::fromUtf16(f.DefaultText));
                             },
                             [&](TRenameTemplateField TAppSettings::*m) {
                                 // WriteFixedWideText fills size + 1 characters, so 249 covers
                                 // exactly the 250 of the array.
                                 WriteFixedWideText((s.*m).data(), RenameTemplateChars - 1,
                                                    QString::fromUtf16(f.DefaultText));
                             }},
                   f.Member);
    }
    const int russian = 1;
    // These two must follow the loop, which has just stored the table's fixed values in them. With
    // a scroll bar of 16 the browser width becomes 146.
    s.CheckUpdates = languageIndex == russian ? 0 : 1;
    s.BrowserWidth = scrollBarWidth + 130;
    return s;
}

QByteArray SettingsToBytes(const TAppSettings& record) {
    QByteArray bytes(SettingsRecordSize, '\0');
    for (const TFieldDef& f : kLayout) {
        // For int32_t members both lambdas match equally well, and the plain one wins over the
        // generic one because a non-template is preferred. The generic one is left with the text
        // kinds.
        std::visit(TOverload{[&](int32_t TAppSettings::*m) { PutInt(bytes, f.Offset, record.*m); },
                             [&](auto TAppSettings::*m) {
                                 if constexpr (IsTextField<decltype(record.*m)>) {
                                     // The length word goes out as it stands, even when it exceeds
                                     // the array; clamping is left to ReadFixedWideText.
                                     PutInt(bytes, f.Offset, (record.*m).Length);
                                     PutChars(bytes, f.Offset + 4, (record.*m).Chars);
                                 } else {
                                     PutChars(bytes, f.Offset, record.*m);
                                 }
                             }},
                   f.Member);
    }
    return bytes;
}

bool SettingsFromBytes(const QByteArray& bytes, TAppSettings& record) {
    // The size test has to come first, as GetInt would otherwise read past the end of a short
    // buffer. Once it holds, the offsets of the table need no further check.
    if (bytes.size() < SettingsRecordSize || GetInt(bytes, 0) != SettingsRecordVersion) return false;
    TAppSettings r;
    for (const TFieldDef& f : kLayout) {
        std::visit(TOverload{[&](int32_t TAppSettings::*m) { r.*m = GetInt(bytes, f.Offset); },
                             [&](auto TAppSettings::*m) {
                                 if constexpr (IsTextField<decltype(r.*m)>) {
                                     (r.*m).Length = GetInt(bytes, f.Offset);
                                     GetChars(bytes, f.Offset + 4, (r.*m).Chars);
                                 } else {
                                     GetChars(bytes, f.Offset, r.*m);
                                 }
                             }},
                   f.Member);
    }
    record = r;
    return true;
}

void SetDefaultSettings() {
    // Uses the language and style in force at the moment of the call, so both have to be set up
    // before.
    DefaultSettings = MakeDefaultSettings(LanguageIndex, VerticalScrollBarWidth());
}

void SetDefaultRawSettings() {
    TRawSettings& raw = CurrentRawSettings();
    InitRawSettings(raw);
    // Set after InitRawSettings so that its own values cannot replace these two.
    raw.Version = SettingsRecordVersion;
    raw.RawMethod = 3;
}

void ResetDefaultSettings() {
    SetDefaultSettings();
    SetDefaultRawSettings();
}

bool ReadFileBlock(QByteArray& buffer, const QString& fileName, qint64 size, qint64 position) {
    buffer.clear();
    if (!SafeFileExists(fileName) || size < 0 || position < 0) return false;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(position)) return false;
    buffer = f.read(size);
    // A file that ends early gives false, but the bytes that could be read stay in the buffer;
    // callers must go by the result.
    return buffer.size() == size;
}

// Works on the whole content in memory: a 12,952-byte block written at 0 into a 20,000-byte file
// keeps the last 7,048 bytes. The catch also covers running out of memory on the way.
bool WriteFileBlock(const QByteArray& buffer, const QString& fileName, qint64 position) {
    if (fileName.isEmpty() || position < 0) return false;
    try {
        QByteArray content;
        if (QFileInfo::exists(fileName)) {
            QFile old(fileName);
            if (!old.open(QIODevice::ReadOnly)) return false;
            content = old.readAll();
            // readAll returns what it got even when reading broke off, so without this test the
            // unread tail would be lost on commit.
            if (old.error() != QFileDevice::NoError) return false;
        }
        // A position beyond the old end leaves a gap, which is filled with zero bytes. After this
        // the replaced range lies wholly inside content, so replace overwrites and does not change
        // the length.
        if (content.size() < position + buffer.size()) content.resize(position + buffer.size(), '\0');
        content.replace(position, buffer.size(), buffer);
        QSaveFile f(fileName);
        if (!f.open(QIODevice::WriteOnly)) return false;
        if (f.write(content) != content.size()) {
            f.cancelWriting();
            return false;
        }
        return f.commit();
    } catch (const std::exception& e) {
        qWarning() << "WriteFileBlock -" << fileName << e.what();
        return false;
    }
}

QString SetAsideSettingsFile(const QString& fileName) {
    for (int n = 1; n <= 100; ++n) {
        const QString target = fileName + (n == 1 ? QStringLiteral(".bad") : QStringLiteral(".bad%1").arg(n));
        if (QFileInfo::exists(target)) continue;
        // QFile::rename never replaces an existing file.
        if (QFile::rename(fileName, target)) return target;
        // With the target still absent, the rename did not fail over a name that was taken
        // meanwhile, so trying further names is pointless. If the target has appeared, the next
        // number is tried.
        if (!QFileInfo::exists(target)) break;
    }
    qWarning() << "SetAsideSettingsFile - could not move" << fileName;
    return QString();
}

bool LoadSettingsFile(const QString& fileName) {
    const bool existed = SafeFileExists(fileName);
    QByteArray bytes;
    // Decoding goes straight into Settings, which stays as it was on failure and is then
    // overwritten with the defaults below.
    const bool taken = existed && ReadFileBlock(bytes, fileName, SettingsRecordSize, 0) &&
                       SettingsFromBytes(bytes, Settings);
    if (!taken) {
        if (existed) {
            SettingsWereReset = true;
            // Moving the file away lets the next save create a new one instead of writing over the
            // rejected content.
            SetAsideSettingsFile(fileName);
        }
        Settings = DefaultSettings;
    }
    Settings.Version = SettingsRecordVersion;
    // Replaces whatever scheme the file held, so a stored value has no effect.
    Settings.ColorScheme = 4;
    TRawSettings& raw = CurrentRawSettings();
    // The RAW record is completed before it is handed on, because ApplyDcrawOptions takes its
    // options from it.
    raw.Version = SettingsRecordVersion;
    raw.RawMethod = 3;
    ApplyDngOptions(2, 1, 1, raw.RawMethod == 3);
    ApplyDcrawOptions(raw);
    return taken;
}

bool SaveSettingsRecordTo(const QString& fileName) {
    return WriteFileBlock(SettingsToBytes(Settings), fileName, 0);
}

QString SettingsRecordFileName() {
    // With no settings folder the name stays empty, and WriteFileBlock refuses it. The bare file
    // name would otherwise be resolved against the current directory.
    return SettingsPath.isEmpty() ? QString() : SettingsPath + QLatin1String(SettingsFileName);
}

bool LoadSettingsFile() {
    return LoadSettingsFile(SettingsRecordFileName());
}

bool SaveSettingsRecord() {
    const bool ok = SaveSettingsRecordTo(SettingsRecordFileName());
    // SaveRecentFolders stands first in the condition so that it runs even when the record could
    // not be written.
    return SaveRecentFolders() && ok;
}

void WriteFixedWideText(char16_t* field, int size, const QString& text) {
    // The field must have room for size + 1 characters. A text of 3000 characters in a path field
    // is cut to 2049, while SetWideTextField still stores 3000 as its length.
    const int n = size + 1;
    std::fill(field, field + n, u' ');
    const int count = std::min(int(text.size()), n);
    for (int i = 0; i < count; ++i)
        field[i] = text[i].unicode();
}

QString ReadFixedWideText(const char16_t* field, int size, int storedLength) {
    if (storedLength <= 0) return QString();
    // Limits a stored length beyond the array, so 3000 reads 2049 characters of a path field.
    // Trimming also removes blanks the text itself had at its ends, so those do not survive a
    // round trip.
    const int count = std::min(storedLength, size + 1);
    return TrimControls(QString(reinterpret_cast<const QChar*>(field), count));
}

QString GetRenameTemplate(const TAppSettings& record) {
    const auto& chars = record.RenameTemplate;
    // A template stored by SetRenameTemplate is padded with blanks and has no null of its own, so
    // all 250 characters are taken and the padding is trimmed off. A zero-filled field ends at
    // once and gives an empty text.
    const auto end = std::find(chars.begin(), chars.end(), u'\0');
    return TrimControls(QString(reinterpret_cast<const QChar*>(chars.data()), int(end - chars.begin())));
}

void SetRenameTemplate(TAppSettings& record, const QString& text) {
    WriteFixedWideText(record.RenameTemplate.data(), RenameTemplateChars - 1, text);
}

QString GetMonitorProfileValue(int32_t& mode, int defaultMode, const TPathTextField& userProfile) {
    const auto valid = [](int m) { return m >= 1 && m <= 3; };
    const int fallback = valid(defaultMode) ? defaultMode : 1;
    int m = valid(mode) ? mode : fallback;
    if (m == 3) {
        const QString path = GetWideTextField(userProfile);
        if (SafeFileExists(path)) return path;
        // The user's file is missing, so the default decides. With a default of 2 the result is
        // "srgb"; with 3 the next test turns it into 1, which gives "auto".
        m = fallback;
    }
    // A fallback of 3 without a usable file cannot give a path either.
    if (m == 3) m = 1;
    mode = m;
    return m == 2 ? QStringLiteral("srgb") : QStringLiteral("auto");
}

int ResolvePercentSize(int32_t& value, int screenSize) {
    // A value of -20 on a 1920-pixel screen becomes 384, and -5 on 1290 gives 64.5, which rounds
    // to 64. The stored pixels are positive, so a second call changes nothing, even with another
    // screen size. UnsetBound is negative too and would be taken for a percentage, so window
    // bounds must not be passed while unset.
    if (value < 0) value = int32_t(std::nearbyint(-double(value) * screenSize / 100.0));
    return value;
}
