#pragma once
// The time synchronisation's data: one entry per source folder (camera) with its time shift, one entry per
// file on the time line with its original capture time, and the operations on them. A file's new time is
// always its original time plus its folder's shift. Widget-free: the time line is reached through
// TTimelineAccess.
#include "common/CaptureTime.h"
#include "common/DayCounts.h"
#include "main/timeline/ListIndex.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

struct TFolderSelected {
    QString Id;         // 29 digits
    QString FolderPath; // ends with '/'
    QString Alias;
    quint8 IsBase = 0;
    long double Shift = 0; // days; positive moves the folder's files later
};
using TFoldersSelected = std::vector<TFolderSelected>;

struct TFileSelected {
    QString Id; // 30 digits
    QString FilePath;
    QString FolderPath;               // ends with '/'
    double OriginalTime = NoDateTime; // day count, whole seconds
    // Where the time line read OriginalTime from; unset where that is not known.
    std::optional<TCaptureSource> CaptureSource = {};
};
using TFilesSelected = std::vector<TFileSelected>;

// A file that was removed (NewPath empty) or renamed on disk.
struct TFileMove {
    QString Path;
    QString NewPath;
};

// What the model needs of the time-line strip.
class TTimelineAccess {
public:
    virtual ~TTimelineAccess() = default;
    // Paths of the file items, in time-line order.
    virtual QStringList FilePaths() const = 0;
    virtual bool ItemDateTime(const QString& path, double& dateTime) const = 0;
    // Where an item's time was read from (a shift moves the time, not this); unset where not known.
    virtual std::optional<TCaptureSource> ItemCaptureSource(const QString& path) const;
    virtual bool SetItemDateTime(const QString& path, double dateTime) = 0;
    // Adds the files without sorting; their capture times are read as they are added.
    virtual void AddFiles(const QStringList& paths) = 0;
    // The same, asking stop after each file whether to stop there; returns how many of the first files are
    // in. The default adds them all.
    virtual int AddFilesUntil(const QStringList& paths, const std::function<bool()>& stop);
    // Whether a file item has the path (SamePath), given cleaned (CleanPath). The default looks through
    // FilePaths.
    virtual bool HasFile(const QString& cleanPath) const;
    virtual void Resort() = 0;
    virtual void Clear() = 0;
};

// The shift that a result of the alignment call gives (0 stays 0; otherwise rounded to whole seconds).
long double ShiftFromSyncResult(double seconds, double moment);
// A string of n random decimal digits.
QString RandomDigits(int n);
// The display name of a new folder from the camera of its first file that names one, made unique among the
// aliases of the existing folders ("X", "X (2)", ...).
QString GetFolderAlias(const QString& folder, const QStringList& files, const TFoldersSelected& existing);
// The alias from one camera's make and model ("Canon"/"Canon EOS 5D" -> "EOS 5D").
QString AliasFromMakeModel(const QString& make, const QString& model);

// A folder's caption in the source tree: "alias (path)" with the path shortened, or the path alone.
QString SourceTreeCaption(const TFolderSelected& folder);

// One node of the source tree: a folder with its files sorted by original time.
struct TSourceTreeNode {
    QString Caption;
    QString ItemId;
    int ImageIndex = -1;
    std::vector<TSourceTreeNode> Children;
};

// What the automatic alignment found for one folder.
struct TAutoAlignResult {
    int Folder = -1;    // index in FoldersSelected
    bool Found = false; // false: no common moments, the folder's shift was left as it was
    double Seconds = 0; // the clock difference found: seconds added to the folder's capture times
    int Matched = 0;    // moments both folders caught that the offset matched
};

class TTimeSyncModel {
public:
    TFoldersSelected FoldersSelected;
    TFilesSelected FilesSelected;
    int CurrentFileIndex = -1;
    int CurrentFolderIndex = -1;
    bool AskAutoAlign = true;
    // What the latest automatic alignment found, one entry per folder it aligned (empty when none ran).
    std::vector<TAutoAlignResult> AlignResults;

    // Asks whether to align the new folder automatically: returns the button (6 yes, 7 no, else nothing) and
    // sets dontAskAgain when the check box was ticked. The main window shows the message box.
    std::function<int(bool& dontAskAgain)> AskAlignQuestion;
    // Called when the user ticked "don't ask again" (the main window writes it to qp.ini).
    std::function<void()> OnDontAskAgain;
    // Told how many new files a call brings, before anything is asked or read (the main window shows its
    // wait panel for many).
    std::function<void(int count)> OnNewFiles;
    // Asked after each file that goes to the time line; true stops before the next one: the files in by then
    // stay and are listed, a folder entry of this call that got none goes again. The main window keeps its
    // wait panel answering there.
    std::function<bool()> StopAdding;
    // The current date and time as a day count; replaceable in tests.
    std::function<double()> Now;

    TTimeSyncModel();

    struct TAddResult {
        QStringList NewFiles; // paths added to the time line, in the given order
        int NewFolders = 0;   // folder entries made
        bool FilesChanged = false;
        bool Aligned = false;
        int FirstNewFileIndex = -1; // FilesSelected index of the first new file in time-line order
        bool NothingNew = false;    // every file given was on the time line already
    };
    // Adds files to the time line and the lists; asks the alignment question when the call brings a new
    // folder while another exists, and aligns on Yes.
    TAddResult AddFilesToTimeline(const QStringList& files, TTimelineAccess& timeline);

    // The first folder or file whose path is the same (SamePath), -1 for none. These and the look-ups below
    // take constant time but for one pass over the lists' paths that sees what changed in them since.
    int FolderIndexOf(const QString& folderPath) const;
    int FileIndexOf(const QString& filePath) const;
    // The last folder or file with that id, -1 for none.
    int FolderIndexOfId(const QString& id) const;
    int FileIndexOfId(const QString& id) const;
    // The folder entry a file belongs to (the first with its FolderPath), -1 for none; FileFolders gives it
    // for every file at once.
    int FileFolderIndex(int fileIndex) const;
    std::vector<int> FileFolders() const;
    // The files of the folder entry (those whose FolderPath is its path), in list order.
    std::vector<int> FilesOfFolder(int folderIndex) const;
    int ReferenceFolderIndex() const;
    bool ApplyShiftToFile(int fileIndex, long double shift, TTimelineAccess& timeline) const;
    bool GetFileShiftAndNewTime(int fileIndex, double& shift, double& newTime) const;
    // Gives the folder the shift and re-times its files; true when any time-line item changed.
    bool SetFolderShift(int folderIndex, long double shift, TTimelineAccess& timeline);
    // What a shift does to the dates of a folder's files against the years the copies carry (1 to 9999):
    // the files it would take out of them, and the shifts that keep every dated file within them (whole
    // seconds, where the folder has dated files; Lowest > Highest when no shift does).
    struct TShiftCheck {
        int FirstOut = -1; // the first such file in list order
        int OutCount = 0;
        bool HasRange = false;
        long double Lowest = 0, Highest = 0;
        bool Fits() const { return OutCount == 0; }
    };
    // An unknown folder moves no file and passes.
    TShiftCheck CheckFolderShift(int folderIndex, long double shift) const;
    bool RetimeFolder(int folderIndex, TTimelineAccess& timeline) const;
    // The edited shift of the current folder, or the new time of the current file moving its whole folder.
    bool ApplyEditedShift(long double folderShift, double fileNewTime, TTimelineAccess& timeline);
    bool ResetAllShifts(TTimelineAccess& timeline);
    bool ResetFolderShift(int folderIndex, TTimelineAccess& timeline);
    // Aligns the named folder, or every folder but the reference when the name is empty, each against the
    // reference; true when a shift changed (the time line is re-sorted when refresh is set).
    bool AutoAlignFolders(const QString& folder, bool refresh, TTimelineAccess& timeline);
    // The folder the right panel shows: the current folder, else the current file's folder; -1 for none.
    int ShownFolderIndex() const;
    std::vector<TSourceTreeNode> BuildSourceTree() const;
    void Clear(TTimelineAccess* timeline);
    // Files that are gone from their place (moved away or deleted) leave the lists, and so does a folder left
    // without files. The number of files that left.
    int ForgetFiles(const QStringList& paths);
    // Files of the lists got new names in their folders (old path, new path); the number found.
    int FilesRenamed(const std::vector<std::pair<QString, QString>>& renames);
    // Files of the lists removed or renamed in their folders by other programs, in the order it happened (a
    // file renamed over another takes its place): the removed leave the lists as with ForgetFiles, the
    // renamed keep their entries (id, time, folder) under their new names. One pass over the lists however
    // many moves there are.
    struct TMovesFollowed {
        int Removed = 0;
        int Renamed = 0;
    };
    TMovesFollowed FollowFileMoves(const std::vector<TFileMove>& moves);

private:
    // Takes the marked files out of the lists, and the folders left without files; the current file and
    // folder stay current where they are kept. The number taken out.
    int ForgetFileEntries(const std::vector<char>& gone);
    bool AlignFolder(int candidate, int reference, double moment, TTimelineAccess& timeline);
    // Brings the indexes up to the lists.
    void SyncFiles() const;
    void SyncFolders() const;

    mutable TListIndex FFilePaths{TCleanPathCache::File, TListIndex::TMatch::First};
    mutable TListIndex FFileFolders{TCleanPathCache::Folder, TListIndex::TMatch::First};
    mutable TListIndex FFolderPaths{TCleanPathCache::Folder, TListIndex::TMatch::First};
    mutable TListIndex FFileIds{TCleanPathCache::AsIs, TListIndex::TMatch::Last};
    mutable TListIndex FFolderIds{TCleanPathCache::AsIs, TListIndex::TMatch::Last};
};
