/*
 * Reports changes in a folder, and on request in its whole tree, by translating inotify events
 * into Windows-style file actions. A single hub owns the inotify descriptor, reads events when the
 * event loop signals them and passes each to the watches listening on that watch descriptor. A
 * TDirWatch keeps pairs of descriptor and relative folder, from which it rebuilds full paths,
 * filters by its options and calls its handlers. Handlers may stop, restart or delete watches, so
 * the hub walks copies of its lists and holds its listeners through QPointer.
 */
#include "platform/dirwatch/DirWatch.h"

#include "platform/shell/ShellPaths.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// IN_ONLYDIR makes the call fail for a path that is not a folder.
constexpr quint32 WatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                              IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The process's one inotify descriptor and who listens to each of its watch descriptors. Lives with the
// application object.
class TInotifyHub : public QObject {
public:
    // Null without an application object or when inotify could not be opened. A failed hub is
    // kept, so opening is not tried again at each call.
    static TInotifyHub* Instance() {
        if (!FInstance && QCoreApplication::instance())
            FInstance = new TInotifyHub(QCoreApplication::instance());
        return FInstance && FInstance->FFd >= 0 ? FInstance : nullptr;
    }

    // The system returns the same descriptor for a folder already watched, so several watches can
    // share one. The mask must then be the same for all, since a later call replaces the earlier
    // mask.
    int Add(TDirWatch* watch, const QString& path) {
        const QByteArray local = QFile::encodeName(path);
        const int wd = inotify_add_watch(FFd, local.constData(), WatchMask);
        if (wd < 0) return -1;
        auto& list = FListeners[wd];
        list.push_back(watch);
        return wd;
    }

    // The system's watch is removed only with its last listener. Entries of watches already
    // destroyed are dropped on the way, so they do not keep it alive.
    void Remove(TDirWatch* watch, int wd) {
        auto it = FListeners.find(wd);
        if (it == FListeners.end()) return;
        auto& list = it->second;
        for (auto i = list.begin(); i != list.end(); ++i)
            if (i->data() == watch) {
                list.erase(i);
                break;
            }
        std::erase_if(list, [](const QPointer<TDirWatch>& p) { return p.isNull(); });
        if (list.empty()) {
            inotify_rm_watch(FFd, wd);
            FListeners.erase(it);
        }
    }

private:
    explicit TInotifyHub(QObject* parent) : QObject(parent) {
        // Non-blocking, because ReadEvents reads until nothing is left; a blocking read would hang
        // there.
        FFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (FFd < 0) {
            qWarning("TDirWatch: inotify is not available (%d)", errno);
            return;
        }
        FNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read, this);
        connect(FNotifier, &QSocketNotifier::activated, this, [this] { ReadEvents(); });
    }
    ~TInotifyHub() override {
        if (FFd >= 0) close(FFd);
        // Keeps Instance from returning a dead hub to a watch that is destroyed after the
        // application object.
        FInstance = nullptr;
    }

    struct TRaw {
        int Wd;
        quint32 Mask;
        quint32 Cookie;
        // A decoded copy, as the next read overwrites the buffer.
        QString Name;
    };

    void ReadEvents() {
        // All waiting events are collected before any is handed out, so the halves of a rename are
        // found even when they fell into different reads.
        std::vector<TRaw> events;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = read(FFd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                events.push_back(
                    {e->wd, e->mask, e->cookie, e->len ? QFile::decodeName(QByteArray(e->name)) : QString()});
                // The length includes the padding after the name: a 16-byte header with length 16
                // moves on by 32. The name itself ends at its first zero byte.
                at += ssize_t(sizeof(inotify_event)) + e->len;
            }
        }
        // Listeners may go (or new ones come) while events are handed out: each is looked up afresh.
        for (size_t i = 0; i < events.size(); ++i) {
            const TRaw& e = events[i];
            // An overflow event belongs to no folder, so all listeners are told. A watch on a tree
            // is listed under each of its folders and is called once for each.
            if (e.Mask & IN_Q_OVERFLOW) {
                for (auto& [wd, list] : Snapshot())
                    for (auto& w : list)
                        if (w) w->HandleOverflow();
                continue;
            }
            if (e.Mask & IN_MOVED_FROM) {
                // A rename within watched folders comes as a pair with one cookie.
                size_t pair = 0;
                // Zero can mean "no pair", since the search starts at i + 1 and never yields 0.
                for (size_t j = i + 1; j < events.size() && !pair; ++j)
                    if ((events[j].Mask & IN_MOVED_TO) && events[j].Cookie == e.Cookie) pair = j;
                // Only a rename inside one folder is reported as such. A move between two watched
                // folders becomes a removal here and an addition when the loop reaches its other
                // half.
                if (pair && events[pair].Wd == e.Wd) {
                    Dispatch(e, FILE_ACTION_RENAMED_OLD_NAME);
                    Dispatch(events[pair], FILE_ACTION_RENAMED_NEW_NAME);
                    // Emptied so that the loop does not report the new name again as an added
                    // file.
                    events[pair].Mask = 0;
                    continue;
                }
                Dispatch(e, FILE_ACTION_REMOVED);
                continue;
            }
            if (e.Mask & (IN_CREATE | IN_MOVED_TO)) Dispatch(e, FILE_ACTION_ADDED);
            if (e.Mask & IN_DELETE) Dispatch(e, FILE_ACTION_REMOVED);
            if (e.Mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) Dispatch(e, FILE_ACTION_MODIFIED);
            if (e.Mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                auto it = FListeners.find(e.Wd);
                if (it == FListeners.end()) continue;
                // Copied, as HandleGone can call Stop, which edits the hub's lists. On IN_IGNORED
                // the entry is erased before the calls, so Remove finds nothing and does not ask
                // the system to drop a descriptor that is already gone.
                const auto list = it->second;
                if (e.Mask & IN_IGNORED) FListeners.erase(it); // the system dropped the descriptor
                for (auto& w : list)
                    if (w) w->HandleGone(e.Wd);
            }
        }
    }

    std::unordered_map<int, std::vector<QPointer<TDirWatch>>> Snapshot() const { return FListeners; }

    void Dispatch(const TRaw& e, int action) {
        auto it = FListeners.find(e.Wd);
        if (it == FListeners.end()) return;
        const auto list = it->second;
        for (auto& w : list)
            if (w) w->HandleEvent(e.Wd, e.Mask, e.Name, action);
    }

    static inline TInotifyHub* FInstance = nullptr;
    int FFd = -1;
    QSocketNotifier* FNotifier = nullptr;
    std::unordered_map<int, std::vector<QPointer<TDirWatch>>> FListeners;
};

} // namespace

// Option bit i selects Bits[i]. The table skips 0x80, so a plain copy of the bits would not do:
// options 0x81 give 0x1 | 0x100 = 0x101.
quint32 NotifyFilterOfOptions(TDirWatchOptions options) {
    static constexpr quint32 Bits[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x100};
    quint32 filter = 0;
    for (int i = 0; i < 8; ++i)
        if (options & (1u << i)) filter |= Bits[i];
    return filter;
}

// Starts with every option except the access date. The loop relies on the option values being
// consecutive.
TDirWatch::TDirWatch(QObject* owner) : QObject(owner) {
    FOptions = 0;
    for (int o = dw_file_name; o <= dw_file_security; ++o)
        if (o != dw_file_access_date) FOptions |= DirWatchOption(TDirWatchOption(o));
}

TDirWatch::~TDirWatch() {
    OnChange = nullptr;
    Stop();
}

// Starting can fail and leave the watch disabled. OnChange is called all the same, so a handler
// has to read the state instead of assuming it.
void TDirWatch::SetEnabled(bool value) {
    if (value == FEnabled) return;
    if (value)
        Start();
    else
        Stop();
    DoChange();
}

// Calls OnChange twice when enabled, and the setters add one more call after it. If the new start
// fails, the watch stays off, and later changes of folder or options do not turn it on again.
void TDirWatch::Restart() {
    if (!FEnabled) return;
    SetEnabled(false);
    SetEnabled(true);
}

void TDirWatch::SetOptions(TDirWatchOptions value) {
    if (value == FOptions) return;
    FOptions = value;
    Restart();
    DoChange();
}

void TDirWatch::SetWatchSubTree(bool value) {
    if (value == FWatchSubTree) return;
    FWatchSubTree = value;
    Restart();
    DoChange();
}

QString TDirWatch::Directory() const {
    return FDirectory.isEmpty() ? QStringLiteral("./") : FDirectory;
}

void TDirWatch::SetDirectory(const QString& value) {
    const QString v = value.trimmed();
    // Linux paths are case-sensitive: only the same path is no change.
    if (SamePath(v, FDirectory)) return;
    FDirectory = v;
    Restart();
    DoChange();
}

void TDirWatch::DoChange() {
    if (OnChange) OnChange(this);
}

// The old name of a rename is only stored; the call comes with the new one. This relies on the hub
// sending the two directly after each other. For folder /p, renaming sub/a to sub/b gives one call
// with /p/sub/a and /p/sub/b.
void TDirWatch::DoNotify(int action, const QString& name) {
    if (!OnNotify) return;
    const QString full = IncludeTrailingSlash(Directory()) + name;
    if (action == FILE_ACTION_RENAMED_OLD_NAME) {
        FRenameOld = full;
        return;
    }
    if (action == FILE_ACTION_RENAMED_NEW_NAME)
        OnNotify(this, action, FRenameOld, full);
    else
        OnNotify(this, action, full, QString());
}

void TDirWatch::Start() {
    if (FEnabled) return;
    try {
        const QString dir = IncludeTrailingSlash(Directory());
        const QFileInfo info(dir);
        if (!info.isDir() || !TInotifyHub::Instance()) return;
        AddTree(dir, QString());
        // Enabled means that at least the root is watched. A subfolder that could not be added is
        // passed over.
        FEnabled = !FWatches.empty();
    } catch (const std::exception& e) {
        qWarning("TDirWatch: %s", e.what());
        // Gives back the folders added before the exception.
        Stop();
    }
}

// rel is the folder's path below the root with a trailing slash: empty for the root, "a/b/" for
// /p/a/b. Event names are appended to it directly.
void TDirWatch::AddTree(const QString& dir, const QString& rel) {
    TInotifyHub* hub = TInotifyHub::Instance();
    if (!hub) return;
    // Watched before its subfolders are listed, so a folder created meanwhile turns up in the
    // listing or as an event.
    const int wd = hub->Add(this, dir);
    if (wd < 0) return;
    for (const auto& w : FWatches)
        if (w.first == wd) return; // a link back into the tree
    FWatches.emplace_back(wd, rel);
    if (!FWatchSubTree) return;
    QDirIterator it(dir, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    while (it.hasNext()) {
        it.next();
        AddTree(IncludeTrailingSlash(it.filePath()), rel + it.fileName() + QLatin1Char('/'));
    }
}

// When the hub is already gone, only the watch's own list is cleared.
void TDirWatch::Stop() {
    if (TInotifyHub* hub = TInotifyHub::Instance())
        for (const auto& w : FWatches)
            hub->Remove(this, w.first);
    FWatches.clear();
    FEnabled = false;
}

// Creation, deletion and moves depend on the file or the folder name option, according to what the
// event is about. For the other kinds one matching option is enough: an attribute event passes
// with any of four.
bool TDirWatch::Wants(quint32 mask) const {
    const bool dir = mask & IN_ISDIR;
    if (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))
        return FOptions & DirWatchOption(dir ? dw_dir_name : dw_file_name);
    if (mask & IN_MODIFY)
        return FOptions & (DirWatchOption(dw_file_size) | DirWatchOption(dw_file_write_date));
    if (mask & IN_CLOSE_WRITE) return FOptions & DirWatchOption(dw_file_write_date);
    if (mask & IN_ATTRIB)
        return FOptions & (DirWatchOption(dw_file_attr) | DirWatchOption(dw_file_write_date) |
                           DirWatchOption(dw_file_security) | DirWatchOption(dw_file_creation_date));
    return false;
}

void TDirWatch::HandleEvent(int wd, quint32 mask, const QString& name, int action) {
    QString rel;
    bool found = false;
    for (const auto& w : FWatches)
        if (w.first == wd) {
            rel = w.second;
            found = true;
            break;
        }
    // An event without a name concerns the watched folder itself and is not reported as a file.
    if (!found || name.isEmpty()) return;
    // A new folder of the tree is watched from now on.
    if (FWatchSubTree && (mask & IN_ISDIR) && (mask & (IN_CREATE | IN_MOVED_TO)))
        AddTree(IncludeTrailingSlash(Directory()) + rel + name + QLatin1Char('/'),
                rel + name + QLatin1Char('/'));
    // Tested after the new folder was added, so the tree stays covered even when folder names are
    // not to be reported.
    if (!Wants(mask)) return;
    DoNotify(action, rel + name);
}

void TDirWatch::HandleOverflow() {
    if (FEnabled && OnOverflow) OnOverflow(this);
}

void TDirWatch::HandleGone(int wd) {
    auto it = std::find_if(FWatches.begin(), FWatches.end(), [wd](const auto& w) { return w.first == wd; });
    if (it == FWatches.end()) return;
    // Only the root has an empty relative path. A lost subfolder just leaves the list, without
    // OnChange, and the rest of the tree stays watched.
    const bool root = it->second.isEmpty();
    if (!root) {
        FWatches.erase(it);
        return;
    }
    // The watched folder itself went (deleted, moved away or unmounted): the watch ends.
    Stop();
    DoChange();
}
