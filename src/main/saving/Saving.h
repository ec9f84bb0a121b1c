#pragma once
// Saving corrected copies: every file of the time line is copied with its new time into its EXIF dates (when
// asked), its file date and, when asked, a name built from a template. The run is planned on the main thread
// and carried out over the plan; a source file is never changed and an existing file is never replaced.
#include "main/saving/SavePlan.h"
#include "main/timeline/TimeSync.h"

#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

struct TAppSettings;

struct TFilePrepared {
    QString FilePath;
    double OriginalTime = 0;
    double NewTime = 0;
    std::optional<TCaptureSource> CaptureSource = {}; // where the time line read OriginalTime from
};
using TFilesPrepared = std::vector<TFilePrepared>;

struct TRenameFileParams {
    int FolderMode = 0; // 0 beside the source, 1 a sub-folder of its folder, 2 OutputFolder
    QString OutputFolder;
    QString SubFolder = QStringLiteral("Ostrevan");
    QString NamePattern = QStringLiteral("[date]_[time]_[folder]");
    bool ChangeName = true;
    bool ChangeFileDate = true;
    bool ChangeExif = false;
};
// The working options of the save dialog and the run.
TRenameFileParams& RenameFileParams();
// From the settings record, with its repairs (unknown mode, missing folder, empty names); and back.
void ReadSaveOptions(const TAppSettings& record, TRenameFileParams& params);
void WriteSaveOptions(const TRenameFileParams& params, TAppSettings& record);

// One entry per listed file: its original time and that time plus its folder's shift.
TFilesPrepared PrepareFiles(const TTimeSyncModel& model);

// The copy's name (with the source's extension) from the pattern: the caption tokens for the time, then
// "[folder]" as the alias of the source's folder (the folder's own name where its alias is empty). Empty
// when nothing could be built.
QString ExpandSavePattern(const QString& pattern, const QString& sourcePath, int counter, double time,
                          const TFoldersSelected& folders);
// A name that is safe as one file name: no separators or characters FAT cards refuse, no control characters,
// not "." or "..", no trailing dots or blanks, at most 255 bytes of UTF-8 with room kept for " (n)". A name
// that is an extension alone (".jpg", "..jpg") gives the fallback.
QString MakeSafeFileName(const QString& name, const QString& fallback);
// "a.jpg" -> "a (n).jpg".
QString NumberedName(const QString& name, int n);
// The destination folder of a source file ('/' at the end); empty when the options give none.
QString SaveDestinationFolder(const TRenameFileParams& params, const QString& sourcePath);
// The sub-folder name of mode 1 must be one path element.
bool IsValidSubFolderName(const QString& name);

// The whole run, worked out before the first copy. timelineOrder gives the counters of "[counter]" and "[#]".
// A file whose capture source the time line did not give has it read here, once, where it gets EXIF dates.
std::vector<TSavePlanItem> MakeSavePlan(const TFilesPrepared& files, const TRenameFileParams& params,
                                        const QStringList& timelineOrder, const TFoldersSelected& folders);

struct TNotSaved {
    QString Source;
    TSaveFailure Why = TSaveFailure::NotWritten;
    int Error = 0; // errno where the system gave one, else 0
};

// SavedNotFlushed: the copy stands under its name, but bringing the folder's entries to disk failed.
// SavedWithoutSideFiles: a side file was not carried (its new name was taken, or copying it failed).
enum class TSaveResult { Saved, Failed, SavedWithoutFileDate, SavedNotFlushed, SavedWithoutSideFiles };
// Writes one copy; finalPath receives where it stands, failure why it does not.
TSaveResult SaveOneFile(const TSavePlanItem& item, QString* finalPath = nullptr,
                        TNotSaved* failure = nullptr);

// A copy saved without the file date it was to get: where it stands, and the errno value of why (ERANGE:
// the file system holds no such date).
struct TFileDateNotSet {
    QString Copy;
    int Error = 0;
};

struct TSaveSummary {
    int Saved = 0;
    int NotSaved = 0;
    std::vector<TNotSaved> Failures; // one for each file not saved
    int FileDateFailed = 0;
    std::vector<TFileDateNotSet> FileDateFailures; // one for each of them
    int NotFlushed = 0;                            // saved, but a crash could still lose them
    int SideFilesKept = 0; // saved, but a side file stayed behind: its new name was taken, or copying failed
    int NumberedNames =
        0; // saved under a numbered name, as a file already there (not the source) had the name
    int NumberedInRun = 0; // saved under a numbered name, as another copy of this run took the name first
    int WithoutExif = 0;   // saved without new EXIF dates: their kind cannot hold them
    QStringList WithoutExifKinds; // their kinds (extensions in capitals), each once, as met
    // Saved without new EXIF dates: the program cannot write dates into their kind (PSD, JPEG 2000).
    int KindNotWritten = 0;
    QStringList KindNotWrittenKinds;
    // Saved without new EXIF dates: they hold no capture date, and the program adds none to their kind (a
    // HEIC, a RAF).
    int NoneAdded = 0;
    QStringList NoneAddedKinds;
    QStringList Written;
};
// Runs the plan in order until done or cancelled; progress gets the files done so far. Copies are flushed
// to disk in batches before they get their names; after a Cancel the files already counted are finished.
// Safe off the main thread: it touches no widget and no shared list.
TSaveSummary RunSavePlan(const std::vector<TSavePlanItem>& plan, const std::atomic<bool>& cancel,
                         const std::function<void(int done, int total)>& progress = {});

// Tests only: called at each step of a copy on its way to its name (Written: its bytes are in, before its
// file date is set; Flushed: after its fsync; Placing: before its move; FolderFlushed: before the fsync of
// a destination folder, or of the parent of a folder made; Verifying: its bytes are in, before its new dates
// are read back, for copies that get new EXIF dates). false makes the step fail.
enum class TSaveStep { Written, Flushed, Placing, FolderFlushed, Verifying };
void SetSaveStepHook(std::function<bool(TSaveStep step, const QString& path)> hook);
