/*
 * Works out where the program keeps its settings, caches, pictures and recent folders, and shares
 * the result through global paths. InitAppFolders sets them in a fixed order: SettingsPath comes
 * first because the ini helpers build their file name from it, and the cache paths are then read
 * from that ini. The ini helpers, cache cleaning and recent-folder list work on these globals
 * afterwards. Each settings folder is also entered in a numbered list in the registry store, which
 * UninstallCleanup walks to find what it may clear. Failures are mostly logged and answered with a
 * default or false, not thrown to the caller.
 */
#include "common/AppFolders.h"

#include "common/FileRoutines.h"
#include "common/SmallTypes.h"
#include "platform/ini/IniFile.h"
#include "platform/registry/RegistryStore.h"
#include "platform/shell/ShellPaths.h"
#include "platform/shell/SpecialFolders.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QWidget>
#include <QtDebug>
#include <algorithm>

QString ProgramPath;
QString PicturesPath;
QString SettingsPath;
// Relative to SettingsPath. InitAppFolders puts "temp/" in front of both subfolders when the
// settings live in the program folder, giving "temp/raw/" and "temp/sessions/".
QString RawSubfolder = QStringLiteral("raw/");
QString SessionsSubfolder = QStringLiteral("sessions/");
// Empty means that there is no temporary image folder for this run; otherwise it names the folder
// made for this run, with a trailing '/'.
QString TempCachePath;
QString CommonPath;

std::array<QString, RecentFolderCount> RecentFolders;
// The ini values as read, including folders that do not exist at the moment; RecentFolders holds
// an empty string in those slots.
std::array<QString, RecentFolderCount> StoredRecentFolders;

const char* const ProgramRegistryKey = "\\Software\\Quenvar\\Ostrevan\\1\\";

void InitProgramPaths() {
    ProgramPath = ProgramFolder();
    // Made when first needed; nothing is ever made beside the program, where an installed one may not write.
    PicturesPath = UserPicturesFolder();
}

QString ProgramIniFileName() {
    return SettingsPath + QStringLiteral("qp.ini");
}

namespace {
void LogIniFailure(const char* routine, const QString& key) {
    qWarning().noquote() << routine << "-" << key;
}

// With an empty SettingsPath, ProgramIniFileName would give the bare name "qp.ini", which resolves
// against the current directory. The helpers test this first, so before SettingsPath is set reads
// return their default and writes return false.
bool IniUsable() {
    return !SettingsPath.isEmpty();
}
} // namespace

// An unset settings path, a refused write and an exception all fall through to the same log line
// and false, so the caller cannot tell them apart.
bool writeIniEntryInteger(const QString& key, int value, const QString& section) {
    try {
        if (IniUsable() && IniFile(ProgramIniFileName()).WriteInteger(section, key, value)) return true;
    } catch (...) {
    }
    LogIniFailure("writeIniEntryInteger", key);
    return false;
}

// An unset settings path gives the default silently; only an exception is logged.
int readIniEntryInteger(const QString& key, int def, const QString& section) {
    try {
        if (IniUsable()) return IniReadInteger(ProgramIniFileName(), key, def, section);
    } catch (...) {
        LogIniFailure("readIniEntryInteger", key);
    }
    return def;
}

bool writeIniEntryString(const QString& key, const QString& value, const QString& section) {
    try {
        if (IniUsable() && IniWriteStringUtf8(ProgramIniFileName(), key, value, section)) return true;
    } catch (...) {
    }
    LogIniFailure("writeIniEntryString", key);
    return false;
}

QString readIniEntryString(const QString& key, const QString& def, const QString& section) {
    try {
        if (IniUsable()) return IniReadStringUtf8(ProgramIniFileName(), key, def, section);
    } catch (...) {
        LogIniFailure("readIniEntryString", key);
    }
    return def;
}

bool checkIniEntries() {
    try {
        if (!IniUsable()) return false;
        const QString fileName = ProgramIniFileName();
        if (!QFileInfo::exists(fileName)) {
            QDir().mkpath(SettingsPath);
            // NewOnly makes the open fail if the file has appeared since the test, so an existing
            // ini is not truncated. The file object closes at the end of this block, before the
            // entries below are written.
            QFile f(fileName);
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                LogIniFailure("checkIniEntries", fileName);
                return false;
            }
        }
        bool ok = true;
        // Zero is also the default passed here, so a missing mainVersion counts as a new ini and
        // gets its starting entries. Once the entry is 1, later calls leave saveFolder and
        // openFolder as they are.
        if (readIniEntryInteger(QStringLiteral("mainVersion"), 0) == 0) {
            ok = writeIniEntryString(QStringLiteral("saveFolder"), QString()) && ok;
            ok = writeIniEntryString(QStringLiteral("openFolder"), QString()) && ok;
            ok = writeIniEntryInteger(QStringLiteral("mainVersion"), 1) && ok;
        }
        return ok && QFileInfo(fileName).isFile();
    } catch (...) {
        LogIniFailure("checkIniEntries", QStringLiteral("qp.ini"));
        return false;
    }
}

// ---- Folders

namespace {
// Relative and with a trailing '/', so it can be appended directly to a base folder.
// CleanSettingsFolder also tests for this ending, so a change here changes which folders an
// uninstall accepts.
const QString ProductFolder = QStringLiteral("Quenvar/Ostrevan/1/");
const QString Global = QStringLiteral("Global");
const QStringList OldSettingsFiles = {"qov.dat", "qovrw.dat", "qovi.dat", "SelImage.ini"};

// Gives an empty string for an empty path and also for one that does not exist, because
// canonicalFilePath resolves only existing files. Callers treat empty as "no match".
QString Canonical(const QString& path) {
    return path.isEmpty() ? QString() : QFileInfo(CleanPath(path)).canonicalFilePath();
}

// Whether `path` lies strictly inside `root`, both with links resolved.
bool IsStrictlyInside(const QString& path, const QString& root) {
    // The added '/' keeps siblings apart: "/data/raw2" starts with "/data/raw" but not with
    // "/data/raw/". The root "/" already ends in a slash and gets no second one; there p != r is
    // what excludes the root itself.
    const QString p = Canonical(path), r = Canonical(root);
    if (p.isEmpty() || r.isEmpty()) return false;
    return p.startsWith(r == "/" ? r : r + '/') && p != r;
}

// Runs a routine's body; an exception ends it and is logged.
template <class F> void Guarded(const char* routine, F body) {
    try {
        body();
    } catch (const std::exception& e) {
        qWarning() << routine << "-" << e.what();
    } catch (...) {
        qWarning() << routine << "failed";
    }
}

void MakeFolder(const QString& path) {
    if (!path.isEmpty()) SafeForceDirectories(path);
}
} // namespace

// Rewrites path in place. An existing base such as "/home/u/.local/share" becomes
// "/home/u/.local/share/Quenvar/Ostrevan/1/" when addProductFolder is set. If the base is missing
// or the result cannot be made, path becomes the fallback, without the product folder.
void ResolveSettingsFolder(QString& path, const QString& fallback, bool addProductFolder) {
    QString p = path.trimmed();
    if (!p.isEmpty() && SafeDirectoryExists(p)) {
        p = IncludeTrailingSlash(p);
        if (addProductFolder) p += ProductFolder;
        SafeForceDirectories(p);
        if (!SafeDirectoryExists(p)) {
            p = IncludeTrailingSlash(fallback);
            MakeFolder(p);
        }
    } else {
        p = IncludeTrailingSlash(fallback);
        MakeFolder(p);
    }
    path = p;
}

// Takes the same steps as InitAppFolders but leaves SettingsPath alone, so it also serves an
// uninstall that never ran the normal start. ProgramPath must be set before, as it is both
// compared and used as the fallback. The folder may be created by the call.
QString GetSettingsFolder() {
    QString folder = LocalAppDataFolder();
    MakeFolder(folder); // a fresh account may not have it yet
    if (!SamePath(folder, ProgramPath)) ResolveSettingsFolder(folder, ProgramPath, true);
    return folder;
}

QString GetPicturesFolder() {
    if (PicturesPath.isEmpty()) PicturesPath = UserPicturesFolder();
    MakeFolder(PicturesPath);
    return PicturesPath;
}

// A missing entry yields the default, and so does an empty one or a folder that cannot be made. In
// those last two cases the default is returned without being created, so callers still have to
// test that it exists.
QString GetRawCachePath() {
    const QString def = SettingsPath + RawSubfolder;
    const QString path = readIniEntryString(QStringLiteral("ImageRawCachePath"), def);
    if (path.isEmpty() || !SafeForceDirectories(path)) return def;
    return IncludeTrailingSlash(path);
}

// Returns the parent chosen in the ini, not the cache folder itself; InitAppFolders makes a folder
// of its own below it. Empty means that none is set or that it cannot be made.
QString GetTempCachePath() {
    const QString path = readIniEntryString(QStringLiteral("ImageTempCachePath"), QString());
    if (path.isEmpty() || !SafeForceDirectories(path)) return QString();
    return IncludeTrailingSlash(path);
}

// Only builds the name; the caller creates the folder. For "/tmp/x" the result is "/tmp/x/qtf_",
// fourteen random digits and '/'. IsOwnCacheFolder matches this pattern, so both must change
// together or the folder will no longer be emptied.
QString MakeTempCacheFolderName(const QString& parent) {
    QString digits;
    for (int i = 0; i < 14; ++i)
        digits += QChar('0' + QRandomGenerator::global()->bounded(10));
    return IncludeTrailingSlash(parent) + QStringLiteral("qtf_") + digits + '/';
}

// An empty base must stay empty: with ProductFolder appended it would become a relative path, and
// UninstallCleanup empties whatever folder it gets from here.
QString GetCommonDataFolder() {
    const QString base = CommonAppDataFolder();
    return base.isEmpty() ? QString() : base + ProductFolder;
}

// The guard CleanCacheFolders asks before emptying anything. The paths may come from the ini, so a
// raw cache set to a folder such as "/photos/" is refused unless it lies below the settings or
// common folder. A folder that does not exist is refused too.
bool IsOwnCacheFolder(const QString& folder) {
    if (Canonical(folder).isEmpty()) return false;
    // The temporary image folder made by this run, wherever its parent is.
    static const QRegularExpression tempName(QStringLiteral("^qtf_[0-9]{14}$"));
    // Being equal to TempCachePath is not enough; the last part of the name must also have the
    // generated form. CleanPath is applied first because QFileInfo::fileName is empty for a path
    // ending in '/'.
    if (!TempCachePath.isEmpty() && Canonical(folder) == Canonical(TempCachePath) &&
        tempName.match(QFileInfo(CleanPath(TempCachePath)).fileName()).hasMatch())
        return true;
    // When the settings live in the program folder, only its "temp/" holds caches.
    const QString settingsRoot =
        SamePath(SettingsPath, ProgramPath) ? SettingsPath + QStringLiteral("temp/") : SettingsPath;
    // Strictly inside, so the settings folder and the common folder themselves never qualify. An
    // empty CommonPath has no canonical form and matches nothing.
    return IsStrictlyInside(folder, settingsRoot) || IsStrictlyInside(folder, CommonPath);
}

void CleanCacheFolders(bool removeTempFolder) {
    Guarded("CleanCacheFolders", [&] {
        // Missing folders are skipped silently, while an existing one that fails the ownership
        // test is logged and left untouched.
        auto empty = [](const QString& folder, bool deep, bool filesOnly) {
            if (folder.isEmpty() || !SafeDirectoryExists(folder)) return;
            if (!IsOwnCacheFolder(folder)) {
                qWarning().noquote() << "CleanCacheFolders: left alone, not a cache folder of the program:"
                                     << folder;
                return;
            }
            EmptyFolder(folder, deep, filesOnly);
        };
        empty(GetRawCachePath(), false, true);
        empty(SettingsPath + SessionsSubfolder, false, false);
        empty(TempCachePath, removeTempFolder, false);
        // Forgets the path only once the folder is really gone, so a folder that could not be
        // removed stays known.
        if (removeTempFolder && !TempCachePath.isEmpty() && !SafeDirectoryExists(TempCachePath))
            TempCachePath.clear();
    });
}

// Does nothing unless "old/qp.ini" exists, the copy that CleanSettingsFolder leaves behind at an
// uninstall. Values found there overwrite those in the new ini, except the recent folders, which
// only fill free slots.
void MigrateOldSettings(const QString& folder) {
    Guarded("MigrateOldSettings", [&] {
        const QString old = IncludeTrailingSlash(folder) + QStringLiteral("old/");
        const QString oldIniName = old + QStringLiteral("qp.ini");
        const QString newIniName = IncludeTrailingSlash(folder) + QStringLiteral("qp.ini");
        if (!SafeFileExists(oldIniName)) return;
        // The kept settings are read into a fresh qp.ini; "old/" goes only once they are taken over.
        if (!SafeFileExists(newIniName)) {
            QFile f(newIniName);
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                qWarning().noquote() << "MigrateOldSettings: cannot make" << newIniName;
                return;
            }
        }
        IniFile oldIni(oldIniName), newIni(newIniName);
        bool ok = true;
        // -1 stands for a missing entry, so zero is still carried over as a real value.
        const int language = oldIni.ReadInteger(Global, QStringLiteral("Language"), -1);
        if (language >= 0) ok = newIni.WriteInteger(Global, QStringLiteral("Language"), language) && ok;
        for (const char* key : {"ImageRawCachePath", "saveFolder", "openFolder"}) {
            const QString value = oldIni.ReadString(Global, key).trimmed();
            // Only folders that exist now are taken over; a stale path is dropped and does not
            // count as a failure.
            if (SafeDirectoryExists(value)) ok = newIni.WriteString(Global, key, value) && ok;
        }
        const int askSave = oldIni.ReadInteger(Global, QStringLiteral("Ask_save_output"), -1);
        if (askSave >= 0) ok = newIni.WriteInteger(Global, QStringLiteral("Ask_save_output"), askSave) && ok;
        for (int i = 1; i <= RecentFolderCount; ++i) {
            const QString value = oldIni.ReadString(Global, QStringLiteral("LastFolder%1").arg(i)).trimmed();
            if (!SafeDirectoryExists(value)) continue;
            // Finds the first slot whose folder does not exist and puts the value there. If old
            // LastFolder1 is gone and LastFolder2 is "/a/", then "/a/" lands in LastFolder1 of a
            // fresh ini. With no free slot the value is dropped and ok stays as it was.
            for (int j = 1; j <= RecentFolderCount; ++j) {
                const QString key = QStringLiteral("LastFolder%1").arg(j);
                if (!SafeDirectoryExists(newIni.ReadString(Global, key).trimmed())) {
                    ok = newIni.WriteString(Global, key, value) && ok;
                    break;
                }
            }
        }
        for (const QString& name : OldSettingsFiles)
            if (SafeFileExists(old + name))
                ok = CopyFileSafe(old + name, IncludeTrailingSlash(folder) + name, true) && ok;
        // One failed write or copy keeps the whole "old/" folder, so nothing that was not taken
        // over is lost.
        if (ok)
            EmptyFolder(old, true, false);
        else
            qWarning().noquote() << "MigrateOldSettings: kept" << old
                                 << "- not every setting could be taken over";
    });
}

void InitAppFolders() {
    Guarded("InitAppFolders", [&] {
        if (ProgramPath.isEmpty()) InitProgramPaths();
        SettingsPath = LocalAppDataFolder();
        MakeFolder(SettingsPath); // a fresh account may not have it yet
        // Set again here because the prefix is added below: a second call would otherwise build
        // "temp/temp/raw/".
        RawSubfolder = QStringLiteral("raw/");
        SessionsSubfolder = QStringLiteral("sessions/");
        // When the account's data folder is the program folder itself, the settings sit directly
        // in it, without ProductFolder. The next test also catches the case where resolving fell
        // back to ProgramPath.
        if (!SamePath(SettingsPath, ProgramPath)) ResolveSettingsFolder(SettingsPath, ProgramPath, true);
        if (SamePath(SettingsPath, ProgramPath)) {
            RawSubfolder = QStringLiteral("temp/") + RawSubfolder;
            SessionsSubfolder = QStringLiteral("temp/") + SessionsSubfolder;
        }

        // Needs SettingsPath, since the parent is read from the ini. The path is kept only if the
        // new folder could be made, so a non-empty TempCachePath stands for a folder created in
        // this run.
        TempCachePath.clear();
        const QString tempParent = GetTempCachePath();
        if (!tempParent.isEmpty() && SafeDirectoryExists(tempParent)) {
            TempCachePath = MakeTempCacheFolderName(tempParent);
            if (!SafeForceDirectories(TempCachePath)) TempCachePath.clear();
        }

        // Enters the folder in the list that UninstallCleanup reads later.
        RegisterAccountFolder(SettingsPath);
        MakeFolder(SettingsPath + SessionsSubfolder);
        CommonPath = GetCommonFolder(); // the cache guard needs it
        // Nothing is put into the pictures folder at start: a folder of the program's own there stays away
        // until something is saved into it (an empty one, made again after the user removed it, is clutter).
        CleanCacheFolders();

        if (!SafeFileExists(ProgramIniFileName())) {
            // First run in this account.
            const QString shipped = ProgramPath + QStringLiteral("qp.ini");
            // The shipped ini goes in first, so that settings kept from an earlier installation,
            // migrated next, win over its values.
            if (SafeFileExists(shipped) && !SamePath(shipped, ProgramIniFileName()))
                CopyOrMoveWithSideFiles(shipped, SettingsPath, false, false);
            MigrateOldSettings(SettingsPath);
        }

        const QString lastProgramFolder =
            IniFile(ProgramIniFileName()).ReadString(Global, QStringLiteral("ProgramFolder")).trimmed();
        // Written only when the program folder has changed, so an ordinary start does not rewrite
        // the entry.
        if (!SamePath(lastProgramFolder, ProgramPath))
            writeIniEntryString(QStringLiteral("ProgramFolder"), ProgramPath);

        MakeFolder(SettingsPath + QStringLiteral("temp/"));
        CommonPath = GetCommonFolder();
        // Has to come after CommonPath is set, because it returns at once while that is empty.
        closeQPViewerIni();
    });
}

// ---- Recent folders

void LoadRecentFolders() {
    // Slots count from 0 and ini keys from 1. A missing folder leaves an empty slot instead of
    // moving the others up, so slot i still belongs to LastFolder(i+1).
    for (int i = 0; i < RecentFolderCount; ++i) {
        const QString value = readIniEntryString(QStringLiteral("LastFolder%1").arg(i + 1));
        StoredRecentFolders[i] = value;
        RecentFolders[i] = SafeDirectoryExists(value) ? value : QString();
    }
}

bool SaveRecentFolders() {
    // The write stands to the left of && in the loop, so the remaining slots are still written
    // after one has failed.
    bool ok = true;
    for (int i = 0; i < RecentFolderCount; ++i)
        ok = writeIniEntryString(QStringLiteral("LastFolder%1").arg(i + 1), RecentFolders[i]) && ok;
    return ok;
}

// Moves a known folder to the front instead of listing it twice. With three slots holding a, b, c,
// adding c first gives a, b, empty and then c, a, b. A new folder pushes the last one out.
void AddRecentFolder(const QString& path, QWidget* menuOwner) {
    if (path.trimmed().isEmpty()) return;
    const QString folder = IncludeTrailingSlash(path);
    for (int i = 0; i < RecentFolderCount; ++i)
        if (SamePath(RecentFolders[i], folder)) {
            DeleteRecentFolder(i);
            break;
        }
    // Runs from the end down; going upwards would copy the first entry into every slot.
    for (int i = RecentFolderCount - 1; i > 0; --i)
        RecentFolders[i] = RecentFolders[i - 1];
    RecentFolders[0] = folder;
    if (menuOwner) UpdateRecentFoldersMenu(menuOwner);
}

// Closes the gap by moving later entries up one slot and clears the last. An index out of range is
// ignored.
void DeleteRecentFolder(int index) {
    if (index < 0 || index >= RecentFolderCount) return;
    for (int i = index; i < RecentFolderCount - 1; ++i)
        RecentFolders[i] = RecentFolders[i + 1];
    RecentFolders[RecentFolderCount - 1].clear();
}

bool IsRecentFoldersEmpty() {
    return std::all_of(RecentFolders.begin(), RecentFolders.end(),
                       [](const QString& f) { return f.isEmpty(); });
}

// Looks for actions named menuFolder1, menuFolder2 and so on below menuOwner and skips those it
// does not find, so a menu may offer fewer entries than there are slots. Empty slots are hidden
// and disabled.
void UpdateRecentFoldersMenu(QWidget* menuOwner) {
    if (!menuOwner) return;
    for (int i = 0; i < RecentFolderCount; ++i) {
        QAction* item = menuOwner->findChild<QAction*>(QStringLiteral("menuFolder%1").arg(i + 1));
        if (!item) continue;
        QString caption = ShortenText(RecentFolders[i], 50, true);
        // The literal is a backslash followed by n, not a line break; a space is put between the
        // two, and likewise for a capital N.
        caption.replace(QStringLiteral("\\n"), QStringLiteral("\\ n"));
        caption.replace(QStringLiteral("\\N"), QStringLiteral("\\ N"));
        const bool shown = !caption.isEmpty();
        caption.replace('&', QStringLiteral("&&")); // no mnemonic from a folder name
        item->setText(caption);
        item->setToolTip(RecentFolders[i]);
        item->setStatusTip(RecentFolders[i]);
        item->setEnabled(shown);
        item->setVisible(shown);
    }
    if (QAction* separator = menuOwner->findChild<QAction*>(QStringLiteral("N1")))
        separator->setVisible(!IsRecentFoldersEmpty());
}

// ---- Account list and uninstall

namespace {
QString AccountName(int n) {
    return QStringLiteral("Account%1").arg(n);
}
// Bounds the walk over the list to Account0 up to Account999.
constexpr int AccountLimit = 1000;

// Moves the settings into "old/" and clears the rest of one settings folder. Only the program's own settings
// folder of this user qualifies: never the program folder, home or "/", and it must hold qp.ini.
void CleanSettingsFolder(const QString& folder, const QString& ownSettings, const QString& programFolder) {
    if (!SafeDirectoryExists(folder)) return;
    const QString canonical = Canonical(folder);
    // Compared with links resolved, so a listed path that is a link is judged by the folder it
    // leads to. A settings folder that fell back to the program folder fails here as well.
    const bool own =
        canonical == Canonical(ownSettings) && IncludeTrailingSlash(canonical).endsWith(ProductFolder) &&
        !SamePath(canonical, Canonical(programFolder)) && !SamePath(canonical, QDir::homePath()) &&
        canonical != "/" && SafeFileExists(IncludeTrailingSlash(folder) + QStringLiteral("qp.ini"));
    if (!own) {
        qWarning().noquote() << "UninstallCleanup: left alone, not this user's settings folder:" << folder;
        return;
    }
    const QString dir = IncludeTrailingSlash(canonical);
    const QString old = dir + QStringLiteral("old/");
    if (SafeForceDirectories(old)) {
        CopyFileSafe(dir + QStringLiteral("qp.ini"), old + QStringLiteral("qp.ini"), true);
        for (const QString& name : OldSettingsFiles)
            if (SafeFileExists(dir + name)) CopyFileSafe(dir + name, old + name, true);
    }
    EmptyFolder(dir, false, false, {"presets", "effects", "old", "cache", "lensmaps"});
    // QDir::rmdir removes only an empty folder, so the settings folder stays as long as anything
    // is left in it, such as "old/".
    QDir().rmdir(dir);
}
} // namespace

// Writes to the first empty number and stops early if the folder is already listed, so repeated
// starts add no duplicates. This keeps the list free of gaps, which UninstallCleanup relies on.
// When all numbers are taken, nothing is added.
void RegisterAccountFolder(const QString& folder, RegistryStore& store) {
    try {
        if (!SafeDirectoryExists(folder)) return;
        for (int n = 0; n < AccountLimit; ++n) {
            const QString value = store.ReadString(ProgramRegistryKey, AccountName(n));
            if (value.isEmpty()) {
                store.WriteString(ProgramRegistryKey, AccountName(n), folder);
                return;
            }
            if (SamePath(value, folder)) return;
        }
    } catch (...) {
        qWarning() << "RegisterAccountFolder failed";
    }
}

void RegisterAccountFolder(const QString& folder) {
    RegistryStore store;
    RegisterAccountFolder(folder, store);
}

// Walks the list up to the first empty entry. Each folder goes through CleanSettingsFolder, which
// accepts only this user's own settings folder, so other entries are logged and left. The registry
// key goes last, after the list has been read.
void UninstallCleanup(const QString& programFolder, RegistryStore& store) {
    try {
        const QString ownSettings = GetSettingsFolder();
        QString current = ownSettings;
        for (int n = 0; n < AccountLimit; ++n) {
            const QString value = store.ReadString(ProgramRegistryKey, AccountName(n)).trimmed();
            if (value.isEmpty()) break;
            const QString folder = IncludeTrailingSlash(value);
            CleanSettingsFolder(folder, ownSettings, programFolder);
            // Clearing current marks the user's own folder as handled; if the list did not contain
            // it, it is cleaned after the loop.
            if (SamePath(folder, current)) current.clear();
        }
        if (!current.isEmpty()) CleanSettingsFolder(current, ownSettings, programFolder);
        if (!programFolder.isEmpty())
            EmptyFolder(IncludeTrailingSlash(programFolder) + QStringLiteral("temp/"), true, false);
        const QString common = GetCommonDataFolder();
        if (!common.isEmpty()) EmptyFolder(common, true, false);
        RegDeleteKeyIfExists(store, ProgramRegistryKey);
    } catch (...) {
        qWarning() << "UninstallCleanup failed";
    }
}

void UninstallCleanup(const QString& programFolder) {
    RegistryStore store;
    UninstallCleanup(programFolder, store);
}

void RunUninstallCleanup() {
    // GetSettingsFolder, called during the cleanup, compares against ProgramPath, so it must be
    // filled in even when InitAppFolders has not run.
    if (ProgramPath.isEmpty()) InitProgramPaths();
    UninstallCleanup(ProgramPath);
}

// Gives up this program's claim in the shared session ini by blanking the owner and dropping the
// ChangedFiles section. If another application is named as owner, the file is left as it is.
void closeQPViewerIni() {
    try {
        if (CommonPath.isEmpty()) return;
        const QString fileName = CommonPath + QStringLiteral("QPVU_sessions/Ostrevan.ini");
        if (!SafeFileExists(fileName)) return;
        IniFile ini(fileName);
        if (ini.ReadString(QStringLiteral("Owner"), QStringLiteral("Application")) !=
            QStringLiteral("Ostrevan"))
            return;
        // The section is erased only after the owner entry was written; a failure of either step
        // is logged.
        if (!ini.WriteString(QStringLiteral("Owner"), QStringLiteral("Application"), QString()) ||
            !ini.EraseSection(QStringLiteral("ChangedFiles")))
            qWarning() << "closeQPViewerIni";
    } catch (...) {
        qWarning() << "closeQPViewerIni";
    }
}
