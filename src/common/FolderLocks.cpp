#include "common/FolderLocks.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

TFolderLocks::TFolderLocks(bool (*isLeftover)(const char* name)) : FIsLeftover(isLeftover) {}

TFolderLocks::~TFolderLocks() {
    ReleaseAll();
}

bool TFolderLocks::Enter(const QString& folder) {
    if (FHeld.contains(folder)) return true;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Where no run can lock the folder, none can clear it either.
    if (fd < 0) return true;
    // A folder another run holds now is cleared at a later Enter, once it is free.
    if (!FCleared.contains(folder) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        FCleared.insert(folder);
        RemoveLeftovers(fd, folder);
    }
    // Shared from here on: other runs may write here too, but none clears the folder meanwhile. One that is
    // clearing it now is done in moments; it gets three seconds.
    const int tries = FBusy.contains(folder) ? 1 : 300;
    int error = 0;
    for (int i = 0; i < tries; ++i) {
        if (i > 0) ::usleep(10000);
        error = ::flock(fd, LOCK_SH | LOCK_NB) == 0 ? 0 : errno;
        if (error != EWOULDBLOCK && error != EINTR) break;
    }
    if (error == EWOULDBLOCK || error == EINTR) {
        ::close(fd);
        FBusy.insert(folder);
        return false;
    }
    FBusy.remove(folder);
    FHeld.insert(folder, fd);
    return true;
}

void TFolderLocks::ReleaseAll() {
    for (const int fd : std::as_const(FHeld))
        ::close(fd);
    FHeld.clear();
}

void TFolderLocks::RemoveLeftovers(int folderFd, const QString& folder) const {
    const int fd = ::dup(folderFd);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        struct stat st;
        if (!FIsLeftover(e->d_name) || ::fstatat(folderFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (::unlinkat(folderFd, e->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    if (removed > 0)
        qWarning("Removed %d temporary files a stopped run left in %s", removed, qUtf8Printable(folder));
}

bool IsRewriteCopyName(const char* name) {
    static constexpr char Head[] = ".ovcopy-", Tail[] = ".tmp";
    constexpr std::size_t head = sizeof(Head) - 1, tail = sizeof(Tail) - 1;
    return std::strlen(name) == head + 6 + tail && std::strncmp(name, Head, head) == 0 &&
           std::strcmp(name + head + 6, Tail) == 0;
}
