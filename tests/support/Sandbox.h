#pragma once
// A process's own HOME and XDG folders below a root folder, so that nothing it runs touches a real user's
// files (the tests' entry and the benchmarks that start the main window use it).
#include <QByteArray>
#include <QDir>
#include <QString>

#include <cstdlib>
#include <sys/stat.h>

namespace ovtest {
inline void pointHomeAt(const QString& root) {
    const QByteArray base = root.toUtf8();
    const struct {
        const char* var;
        const char* sub;
    } dirs[] = {{"HOME", "/home"},
                {"XDG_CONFIG_HOME", "/home/.config"},
                {"XDG_DATA_HOME", "/home/.local/share"},
                {"XDG_CACHE_HOME", "/home/.cache"},
                {"XDG_RUNTIME_DIR", "/runtime"}};
    for (const auto& d : dirs) {
        const QByteArray path = base + d.sub;
        QDir().mkpath(QString::fromUtf8(path));
        setenv(d.var, path.constData(), 1);
    }
    chmod((base + "/runtime").constData(), 0700);
}
} // namespace ovtest
