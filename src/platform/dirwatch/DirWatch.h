#pragma once
// Watches one folder (optionally its sub-tree) through inotify and reports each change on the main thread.
// Every watch of the process shares one inotify descriptor read by a socket notifier, so no thread is
// needed and switching a watch off never waits.
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

enum TDirWatchOption {
    dw_file_name,
    dw_dir_name,
    dw_file_attr,
    dw_file_size,
    dw_file_write_date,
    dw_file_access_date,
    dw_file_creation_date,
    dw_file_security
};
using TDirWatchOptions = quint32; // bit (1 << option) per member
constexpr TDirWatchOptions DirWatchOption(TDirWatchOption o) {
    return 1u << unsigned(o);
}

// The classic notify-filter bits of a set of options.
quint32 NotifyFilterOfOptions(TDirWatchOptions options);

// File action codes of a notification.
enum : int {
    FILE_ACTION_ADDED = 1,
    FILE_ACTION_REMOVED = 2,
    FILE_ACTION_MODIFIED = 3,
    FILE_ACTION_RENAMED_OLD_NAME = 4,
    FILE_ACTION_RENAMED_NEW_NAME = 5
};

class TDirWatch;
using TFileChangeNotifyEvent =
    std::function<void(TDirWatch* sender, int action, const QString& fileName, const QString& newFile)>;

class TDirWatch : public QObject {
public:
    explicit TDirWatch(QObject* owner = nullptr);
    ~TDirWatch() override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    TDirWatchOptions Options() const { return FOptions; }
    void SetOptions(TDirWatchOptions value);
    bool WatchSubTree() const { return FWatchSubTree; }
    void SetWatchSubTree(bool value);
    QString Directory() const;
    void SetDirectory(const QString& value);

    std::function<void(TDirWatch* sender)> OnChange;
    TFileChangeNotifyEvent OnNotify;
    // The system dropped changes (its queue overflowed): whoever shows the folder lists it again.
    std::function<void(TDirWatch* sender)> OnOverflow;

    virtual void DoChange();
    virtual void DoNotify(int action, const QString& name);

    // ---- Called by the shared reader ----
    void HandleEvent(int wd, quint32 mask, const QString& name, int action);
    void HandleOverflow();
    void HandleGone(int wd);

private:
    void Start();
    void Stop();
    void Restart();
    void AddTree(const QString& dir, const QString& rel);
    bool Wants(quint32 mask) const;

    bool FEnabled = false;
    TDirWatchOptions FOptions;
    bool FWatchSubTree = true;
    QString FDirectory;
    QString FRenameOld;
    std::vector<std::pair<int, QString>> FWatches; // descriptor, folder relative to Directory ("" or "a/b/")
};
