#include "common/AppFolders.h"

#include "platform/ini/IniFile.h"
#include "platform/shell/ShellPaths.h"
#include "platform/shell/SpecialFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

QString ProgramPath;
QString PicturesPath;
QString SettingsPath;
QString RawSubfolder = QStringLiteral("raw/");
QString SessionsSubfolder = QStringLiteral("sessions/");
QString TempCachePath;
QString CommonPath;

std::array<QString, RecentFolderCount> RecentFolders;
std::array<QString, RecentFolderCount> StoredRecentFolders;

const char* const ProgramRegistryKey = "\\Software\\Quenvar\\Ostrevan\\1\\";

void InitProgramPaths() {
    ProgramPath = ProgramFolder();
    PicturesPath = UserPicturesFolder();
    if (PicturesPath.isEmpty()) PicturesPath = ProgramPath + QStringLiteral("images/");
}

QString ProgramIniFileName() {
    return SettingsPath + QStringLiteral("qp.ini");
}

namespace {
void LogIniFailure(const char* routine, const QString& key) {
    qWarning().noquote() << routine << "-" << key;
}

bool IniUsable() {
    return !SettingsPath.isEmpty();
}
} // namespace

bool writeIniEntryInteger(const QString& key, int value, const QString& section) {
    try {
        if (IniUsable() && IniFile(ProgramIniFileName()).WriteInteger(section, key, value)) return true;
    } catch (...) {
    }
    LogIniFailure("writeIniEntryInteger", key);
    return false;
}

int readIniEntryInteger(const QString& key, int def, const QString& section) {
    try {
        if (IniUsable()) return IniFile(ProgramIniFileName()).ReadInteger(section, key, def);
    } catch (...) {
        LogIniFailure("readIniEntryInteger", key);
    }
    return def;
}

bool writeIniEntryString(const QString& key, const QString& value, const QString& section) {
    try {
        if (IniUsable() && IniFile(ProgramIniFileName()).WriteString(section, key, value)) return true;
    } catch (...) {
    }
    LogIniFailure("writeIniEntryString", key);
    return false;
}

QString readIniEntryString(const QString& key, const QString& def, const QString& section) {
    try {
        if (IniUsable()) {
            IniFile ini(ProgramIniFileName());
            if (ini.ValueExists(section, key)) return ini.ReadString(section, key, def).trimmed();
        }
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
            QFile f(fileName);
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                LogIniFailure("checkIniEntries", fileName);
                return false;
            }
        }
        bool ok = true;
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
