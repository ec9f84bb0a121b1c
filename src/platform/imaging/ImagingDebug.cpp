/*
 * Gives the imaging layer a steady millisecond clock and debug lines sent to a Qt logging category
 * picked by name. PrintToDebugWindow gets the category from CategoryFor, which creates it on first
 * use under a mutex, and builds the line after checking that debug output is on.
 */
#include "platform/imaging/ImagingDebug.h"

#include <QLoggingCategory>
#include <QMutex>
#include <chrono>
#include <map>
#include <memory>

namespace {

// One category object per name for the life of the process (QLoggingCategory keeps a pointer to its name).
const QLoggingCategory& CategoryFor(const QString& name) {
    struct Entry {
        QByteArray name;
        std::unique_ptr<QLoggingCategory> category;
    };
    static QMutex mutex;
    static std::map<QString, Entry> categories;
    QMutexLocker lock(&mutex);
    auto it = categories.find(name);
    if (it == categories.end()) {
        Entry e;
        e.name = "ov.imaging." + (name.isEmpty() ? QByteArray("debug") : name.toUtf8());
        // QtWarningMsg keeps debug lines off until a logging rule enables them. The category
        // points into e.name's buffer, which moves along with the entry into the map.
        e.category = std::make_unique<QLoggingCategory>(e.name.constData(), QtWarningMsg);
        it = categories.emplace(name, std::move(e)).first;
    }
    return *it->second.category;
}

} // namespace

double GetExactTime() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void PrintToDebugWindow(const QString& text, const QList<double>& numbers, const QString& category) {
    const QLoggingCategory& cat = CategoryFor(category);
    if (!cat.isDebugEnabled()) return;
    QString line = text;
    for (double n : numbers)
        line += QLatin1Char(' ') + QString::number(n, 'g', 12);
    qCDebug(cat).noquote() << line;
}
