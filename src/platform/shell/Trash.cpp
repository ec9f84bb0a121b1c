// GLib first: its headers use names that Qt defines as macros.
#include <gio/gio.h>

#include "platform/shell/Trash.h"

#include <QFile>
#include <QtDebug>

#include <cerrno>

namespace {
int ErrnoOf(const GError* e) {
    if (!e || e->domain != G_IO_ERROR) return EIO;
    switch (e->code) {
    case G_IO_ERROR_NOT_FOUND:
        return ENOENT;
    case G_IO_ERROR_EXISTS:
        return EEXIST;
    case G_IO_ERROR_IS_DIRECTORY:
        return EISDIR;
    case G_IO_ERROR_NOT_DIRECTORY:
        return ENOTDIR;
    case G_IO_ERROR_NOT_EMPTY:
        return ENOTEMPTY;
    case G_IO_ERROR_FILENAME_TOO_LONG:
        return ENAMETOOLONG;
    case G_IO_ERROR_INVALID_FILENAME:
        return EINVAL;
    case G_IO_ERROR_TOO_MANY_LINKS:
        return ELOOP;
    case G_IO_ERROR_NO_SPACE:
        return ENOSPC;
    case G_IO_ERROR_PERMISSION_DENIED:
        return EACCES;
    case G_IO_ERROR_NOT_SUPPORTED: // no trash on that volume, and none can be made
        return ENOTSUP;
    case G_IO_ERROR_READ_ONLY:
        return EROFS;
    case G_IO_ERROR_BUSY:
        return EBUSY;
    case G_IO_ERROR_CANCELLED:
        return ECANCELED;
    default:
        return EIO;
    }
}
} // namespace

bool TrashFile(const QString& path, int* error) {
    if (error) *error = 0;
    if (path.isEmpty()) {
        if (error) *error = ENOENT;
        return false;
    }
    // The local file system's own implementation: no desktop service is started or asked.
    GFile* file = g_vfs_get_file_for_path(g_vfs_get_local(), QFile::encodeName(path).constData());
    GError* failure = nullptr;
    const bool ok = g_file_trash(file, nullptr, &failure);
    g_object_unref(file);
    if (!ok) {
        const int reason = ErrnoOf(failure);
        qWarning("Cannot move %s to the trash: %s", qUtf8Printable(path),
                 failure ? failure->message : "no reason given");
        if (failure) g_error_free(failure);
        if (error) *error = reason;
    }
    return ok;
}
