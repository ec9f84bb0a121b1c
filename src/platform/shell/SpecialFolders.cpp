#include "platform/shell/SpecialFolders.h"

#include "platform/shell/ShellPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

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

namespace {
// Whether the user's folders file (user-dirs.dirs) names the pictures folder at all.
bool UserDirsNamePictures() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QFile file(config + QStringLiteral("/user-dirs.dirs"));
    if (config.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    // A file of a few lines; a larger one is read no further than a sane size.
    const QList<QByteArray> lines = file.read(1 << 16).split('\n');
    return std::any_of(lines.begin(), lines.end(),
                       [](const QByteArray& line) { return line.trimmed().startsWith("XDG_PICTURES_DIR="); });
}
} // namespace

QString UserPicturesFolder() {
    const QString home = QDir::homePath();
    // As xdg-user-dir reads it: the user's folders file, else the environment, else ~/Pictures (which is
    // also Qt's answer without the file's entry).
    QString path = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString env = qEnvironmentVariable("XDG_PICTURES_DIR");
    if (QDir::isAbsolutePath(env) && !UserDirsNamePictures()) path = env;
    // The home folder itself, the file's way of saying there is none, is no pictures folder.
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || SamePath(path, home))
        path = home + QStringLiteral("/Pictures");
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
