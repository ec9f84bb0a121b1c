#pragma once
// Small types and routines shared across the program: a string list kept in an ini section, a lock, the list
// of template forms, the dialogs' base form, text/number/date/geometry helpers and the file-type tables.
#include "common/DayCounts.h"

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <mutex>
#include <span>
#include <vector>

class QComboBox;

// ---- TStrPersist ----

// A list of strings kept in one section of an ini file as Item1..ItemN (UTF-8; older files written in a
// Windows code page are read as Latin-1 where they are not valid UTF-8).
class TStrPersist {
public:
    QString FileName;
    QString Section;
    QStringList List;

    // Clears the list and reads Item1, Item2, ... until a value is empty or missing.
    void Load();
    void Reload() { Load(); }
    // Erases the section, then writes the list as Item1..ItemN; false when the file cannot be written.
    bool Save() const;
    bool Exists() const;
    int GetCount() const { return int(List.size()); }
    // Sorts by the name part of each entry (after the last '/', '\' or ':'), in natural order.
    void SortNatural();
};

// ---- TTryCriticalSection ----

// A blocking lock that, like the critical section it stands for, the owning thread may enter again.
// Also usable with std::lock_guard.
class TTryCriticalSection {
public:
    virtual ~TTryCriticalSection() = default;
    virtual void Acquire() { FMutex.lock(); }
    virtual void Release() { FMutex.unlock(); }
    void Enter() { Acquire(); }
    void Leave() { Release(); }
    void lock() { Acquire(); }
    void unlock() { Release(); }

private:
    std::recursive_mutex FMutex;
};

// ---- FormList ----

// A process-wide list of forms that does not own them; a destroyed form drops out by itself.
class TFormList {
public:
    void Add(QObject* form);
    void Remove(QObject* form);
    int Count() const;
    int IndexOf(const QObject* form) const;
    QObject* Item(int index) const;

private:
    void Prune() const;
    mutable std::vector<QPointer<QObject>> FItems;
};
TFormList& FormList();

// ---- TFrmBase ----

// The main window the dialogs belong to.
void SetApplicationMainForm(QWidget* mainForm);
QWidget* ApplicationMainForm();

// The base of the program's dialogs: owned by the main window (or the given owner), so it stays above it and
// has no task-bar entry of its own.
class TFrmBase : public QDialog {
    Q_OBJECT
public:
    explicit TFrmBase(QWidget* owner = nullptr);
    // Qt's combo boxes refresh their drop-down themselves; kept so that callers read as before.
    void RefreshOfficeSelectors() {}
};

// ---- Text, number and geometry routines ----

// Trimmed text; when it holds anything but '+', '-' and digits, def is used instead; 0 when not a number.
int StrToIntChecked(const QString& text, const QString& def);
// Trimmed text cut to maxLength: "abc...tail" with keepStart, else "...tail".
QString ShortenText(const QString& text, int maxLength, bool keepStart);
QString ZeroPadNumber(int number, int digits);
// The control is visible and the screen point lies inside its client area.
bool IsPointInControl(const QPoint& screenPoint, const QWidget* control);
// Edges as the classic rectangle gives them: right and bottom count as inside. Empty rectangles hold nothing.
bool IsPointInRect(const QPoint& point, int left, int top, int right, int bottom);

// Replaces the selector's items by the texts of the keys (markers removed); the drop-down shows up to 20
// lines.
void FillOfficeSelector(QComboBox* selector, const QStringList& keys);

// ---- Image queries ----

// Width, height and bits per pixel (bits per channel x channels) from the file's header; false and all three
// 0 unless both sizes are above 0.
bool GetImageFileDims(const QString& fileName, int& width, int& height, int& bitsPerPixel);
// The capture-date text of the file's metadata as stored ("yyyy:MM:dd HH:mm:ss"; the image date, else the
// original date), trimmed; empty for an empty name or on any failure.
QString GetExifDateText(const QString& fileName);

// ---- Date text ----

struct TImageDate {
    QString DateString;  // "yyyy.MM.dd"
    double DateTime = NoDateTime; // day count
    QString TimeString;  // the system's long time format, without a time zone
};
// The date of an image from its date text: "yyyy.MM.dd HH:mm:ss", "dd.MM.yyyy HH:mm:ss" or the EXIF form
// "yyyy:MM:dd HH:mm:ss" (day and month swapped when the month is above 12); else the file's last-write time;
// else now.
TImageDate DecodeImageDateText(const QString& fileName, const QString& dateText);
void DecodeImageDateText(const QString& fileName, const QString& dateText, QString& dateString,
                         double& dateTime, QString& timeString);
// The system's long time format with any time-zone part removed.
QString LongTimeFormat();

// ---- File types ----

struct TFileTypeRow {
    int Code;
    const char* Extensions; // upper case, with dots, joined by '|'
    const char* Name;
};
// In search order.
std::span<const TFileTypeRow> FileTypeTable();
// The code of the first row whose extension text contains the extension (upper-cased, with its dot); 30 when
// none does or the extension is empty.
int GetFileFormatByExt(const QString& extension);

struct TFilterPair {
    const char* Name;  // a language key when it begins with "ALS_" or "FILE_", else shown as it is
    const char* Masks; // "*.jpg;*.jpeg"
};
std::span<const TFilterPair> ColorProfileFilters();
std::span<const TFilterPair> ImageFilters();
std::span<const TFilterPair> ProgramFilters();
// A mask list as a file dialog takes it on Linux, where matching is case-sensitive: "*.jpg;*.jpeg" ->
// "*.jpg *.JPG *.jpeg *.JPEG"; "*.*" and "*.exe" -> "*".
QString QtFilterMasks(const QString& masks);

const QStringList& VideoExtensions();  // lower case, with dot
const QStringList& StereoExtensions(); // lower case, with dot
