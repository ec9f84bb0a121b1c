#pragma once
// The settings record: every user option and window bound of the program, kept byte for byte in "qovi.dat" in
// the settings folder. The file layout is fixed (12,952 bytes, little-endian, UTF-16 text); it is read and
// written field by field, so the in-memory struct below is free to differ from the file.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

constexpr int SettingsRecordSize = 12952;
constexpr int32_t SettingsRecordVersion = 10002;
// Window bounds that were never stored.
constexpr int32_t UnsetBound = -32000;
constexpr const char* SettingsFileName = "qovi.dat";

// A text field: the length of the text, then Size + 1 UTF-16 characters filled with blanks behind the text.
// The stored length may exceed the array (a cut text, or a foreign file); readers clamp it.
template <int Size> struct TWideTextField {
    static constexpr int NominalSize = Size;
    int32_t Length = 0;
    std::array<char16_t, Size + 1> Chars{};
    bool operator==(const TWideTextField&) const = default;
};
using TPathTextField = TWideTextField<2048>;
using TNameTextField = TWideTextField<1024>;
// The rename template has no length word: 250 characters, read up to a null character.
constexpr int RenameTemplateChars = 250;
using TRenameTemplateField = std::array<char16_t, RenameTemplateChars>;

struct TAppSettings {
    int32_t Version = 0;
    int32_t ColorScheme = 0;
    int32_t CheckUpdates = 0;
    int32_t MonitorProfileMode = 0; // 1 "auto", 2 "srgb", 3 UserMonitorProfile; anything else is unset
    int32_t UseOwnDialogs = 0;
    int32_t UseRecycleBin = 0;
    int32_t ThumbSize = 0;
    int32_t Reserved1 = 0;
    int32_t Reserved2 = 0;
    int32_t Reserved3 = 0;
    TPathTextField OutputFolder;
    TNameTextField SubFolder;
    TNameTextField NamePattern;
    int32_t FolderMode = 0; // 0 beside the sources, 1 a sub-folder of each source folder, 2 OutputFolder
    int32_t ChangeName = 0;
    int32_t ChangeFileDate = 0;
    int32_t ChangeExif = 0;
    int32_t Reserved4 = 0;
    int32_t Reserved5 = 0;
    int32_t Reserved6 = 0;
    TPathTextField UserMonitorProfile;
    TRenameTemplateField RenameTemplate{};
    int32_t RightPanelVisible = 0;
    int32_t RightPanelWidth = 0; // negative: percent of the screen width
    int32_t LeftPanelVisible = 0;
    int32_t LeftPanelWidth = 0; // negative: percent of the screen width
    int32_t BrowserWidth = 0;
    int32_t FileInfoHeight = 0; // negative: percent of the screen height
    int32_t MainWidth = 0;
    int32_t MainHeight = 0;
    int32_t MainLeft = 0;
    int32_t MainTop = 0;
    int32_t MainMaximized = 0;
    int32_t ViewerWidth = 0;
    int32_t ViewerHeight = 0;
    int32_t ViewerLeft = 0;
    int32_t ViewerTop = 0;
    int32_t ViewerMaximized = 0;
    int32_t ViewerInfoWidth = 0;
    int32_t ViewerInfoVisible = 0;

    bool operator==(const TAppSettings&) const = default;
};

// The current record and the defaults (filled once at start-up, kept for the whole run).
extern TAppSettings Settings;
extern TAppSettings DefaultSettings;
// Set when "qovi.dat" existed but could not be taken; the main window tells the user once.
extern bool SettingsWereReset;

// The defaults of every field. CheckUpdates is 0 for Russian (language number 1); BrowserWidth is the width
// of a vertical scroll bar plus 130.
TAppSettings MakeDefaultSettings(int languageIndex, int scrollBarWidth);
// The style's vertical scroll bar width (16 without a widget application).
int VerticalScrollBarWidth();

// DefaultSettings from the running language and style; the settings reader falls back to them.
void SetDefaultSettings();
// The current RAW settings record to its defaults, with version 10002 and RAW method 3.
void SetDefaultRawSettings();
// Both of the above; the start-up runs it once before LoadSettingsFile.
void ResetDefaultSettings();

// The record as the 12,952 bytes of the file, and back. Reading fails on a short buffer or another version
// and then leaves the record untouched; bytes beyond the record are ignored.
QByteArray SettingsToBytes(const TAppSettings& record);
bool SettingsFromBytes(const QByteArray& bytes, TAppSettings& record);

// Reads the record from the file into Settings. A missing file gives the defaults silently; a file that
// cannot be taken (short, unreadable, another version) gives the defaults, sets SettingsWereReset and is
// renamed aside so the user keeps it. Version and ColorScheme are set afterwards in every case. True when the
// file was taken.
bool LoadSettingsFile(const QString& fileName);
// Writes Settings to the file (atomically; bytes beyond the record survive). False on failure.
bool SaveSettingsRecordTo(const QString& fileName);
// The same for "qovi.dat" in the settings folder. Saving also writes the recent folders to qp.ini; a failed
// save leaves the old file, and the next save tries again.
QString SettingsRecordFileName();
bool LoadSettingsFile();
bool SaveSettingsRecord();
// The free name a rejected record is moved to: "<name>.bad", then "<name>.bad2", ... Empty when it stays.
QString SetAsideSettingsFile(const QString& fileName);

// True only when the file exists, opens, seeks to position and yields exactly size bytes.
bool ReadFileBlock(QByteArray& buffer, const QString& fileName, qint64 size, qint64 position);
// Writes buffer at position, creating the file when missing and keeping the rest of an existing file. The
// file is replaced atomically, so a failed write leaves the old file as it was.
bool WriteFileBlock(const QByteArray& buffer, const QString& fileName, qint64 position);

// Fills size + 1 characters with blanks and copies the first min(length, size + 1) characters of text. The
// caller stores the whole text's length in the field's length word.
void WriteFixedWideText(char16_t* field, int size, const QString& text);
// The first min(storedLength, size + 1) characters (none when storedLength <= 0), trimmed.
QString ReadFixedWideText(const char16_t* field, int size, int storedLength);

template <int Size> QString GetWideTextField(const TWideTextField<Size>& field) {
    return ReadFixedWideText(field.Chars.data(), Size, field.Length);
}
template <int Size> void SetWideTextField(TWideTextField<Size>& field, const QString& text) {
    WriteFixedWideText(field.Chars.data(), Size, text);
    field.Length = int32_t(text.size());
}
QString GetRenameTemplate(const TAppSettings& record);
void SetRenameTemplate(TAppSettings& record, const QString& text);

// The effective monitor profile: "auto", "srgb" or the path of the user's profile file. An unset mode becomes
// defaultMode (1 when that is unset too); mode 3 whose file is missing falls back the same way. The mode
// field takes the effective mode.
QString GetMonitorProfileValue(int32_t& mode, int defaultMode, const TPathTextField& userProfile);

// A negative size is a percentage of screenSize: it becomes pixels (rounded half to even) and replaces the
// field.
int ResolvePercentSize(int32_t& value, int screenSize);
