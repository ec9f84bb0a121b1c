/*
 * Lists every metadata entry of a file and compares two such lists key by key. The path overload
 * opens the file and hands its descriptor on; the descriptor overload loads that file through
 * /proc and passes the loaded set to the overload that lists it. A failure on the way comes out as
 * a reading with Read false and no entries, and the comparison looks at the entries alone.
 */
#include "platform/metadata/LibraryReading.h"

#include <QFile>
#include <QHash>

TLibraryReading ReadLibraryEntries(int fd) {
    TQlioHelper meta;
    // The descriptor's own file, whatever its name has come to lead to meanwhile.
    if (!meta.LoadFromFile(QStringLiteral("/proc/self/fd/%1").arg(fd))) return {};
    return ReadLibraryEntries(meta);
}

TLibraryReading ReadLibraryEntries(const TQlioHelper& loaded) {
    TLibraryReading reading;
    reading.Read = loaded.GetAllEntries(reading.Entries);
    return reading;
}

TLibraryReading ReadLibraryEntries(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // f has to stay open until the reading is done, since the /proc name lasts only as long as the
    // descriptor.
    return ReadLibraryEntries(f.handle());
}

QByteArray QuotedValue(const QByteArray& value) {
    return '\'' + value.left(80) + (value.size() > 80 ? "...'" : "'");
}

bool ReadingsAgree(const TLibraryReading& before, const TLibraryReading& after, const TReadingRules& rules,
                   QByteArray* why) {
    const auto fail = [why](const QByteArray& text) {
        if (why) *why = text;
        return false;
    };
    // The entries after by key, each key's in the order they stand; taken as they are matched.
    QHash<QString, std::vector<std::size_t>> afterByKey;
    for (std::size_t i = 0; i < after.Entries.size(); ++i)
        afterByKey[after.Entries[i].Key].push_back(i);
    QHash<QString, std::size_t> taken;
    std::vector<bool> matched(after.Entries.size(), false);
    for (const TMetadataEntry& s : before.Entries) {
        const QByteArray key = s.Key.toUtf8();
        const std::vector<std::size_t>& same = afterByKey.value(s.Key);
        // This lookup enters the key in taken even when nothing matches, which is how the last
        // loop knows the key was there before. With two entries of a key before and one after, the
        // second finds n = 1 and counts as lost.
        std::size_t& n = taken[s.Key];
        if (n >= same.size()) {
            if (rules.Lost && rules.Lost(s)) continue;
            return fail(key + " is lost");
        }
        matched[same[n]] = true;
        const TMetadataEntry& c = after.Entries[same[n++]];
        QByteArray reason;
        const bool stands = rules.Pair ? rules.Pair(s, c, reason) : c.Value == s.Value;
        if (!stands)
            return fail(!reason.isEmpty()
                            ? reason
                            : key + " reads " + QuotedValue(c.Value) + ", not " + QuotedValue(s.Value));
    }
    for (std::size_t i = 0; i < after.Entries.size(); ++i) {
        if (matched[i]) continue;
        const TMetadataEntry& c = after.Entries[i];
        if (!rules.Added || !rules.Added(c, taken.contains(c.Key)))
            return fail(c.Key.toUtf8() + " " + QuotedValue(c.Value) + " was not there before");
    }
    return true;
}
