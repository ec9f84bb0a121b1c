#include "platform/shell/SpecialFolders.h"

#include "platform/shell/ShellPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString Writable(QStandardPaths::StandardLocation location) {
    return IncludeTrailingSlash(QStandardPaths::writableLocation(location));
}
} // namespace

QString ProgramFolder() {
    return IncludeTrailingSlash(QCoreApplication::applicationDirPath());
}

QString LocalAppDataFolder() {
    return Writable(QStandardPaths::GenericDataLocation);
}

QString UserConfigFolder() {
    return Writable(QStandardPaths::GenericConfigLocation);
}

QString UserPicturesFolder() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Without an XDG pictures folder Qt answers the home folder; that is no pictures folder.
    if (path.isEmpty() || SamePath(path, QDir::homePath()) || !QFileInfo(path).isDir()) return QString();
    return IncludeTrailingSlash(path);
}

QString UserHomeFolder() {
    return IncludeTrailingSlash(QDir::homePath());
}

QString UserCacheFolder() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // A relative XDG_CACHE_HOME is not valid and is ignored, as the XDG folders are.
    if (path.isEmpty() || QDir::isRelativePath(path))
        return IncludeTrailingSlash(QDir::homePath() + "/.cache");
    return IncludeTrailingSlash(path);
}

QString UserRuntimeFolder() {
    return Writable(QStandardPaths::RuntimeLocation);
}

QString CommonAppDataFolder() {
    return QString();
}
