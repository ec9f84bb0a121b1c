/*
 * Brings paths to one spelling so that they compare as text, and orders names by the numbers in
 * them. The slash helpers and SamePath go through CleanPath, and the cache's Key picks among these
 * forms and keeps its last result. Paths are handled as text only, so links are not resolved.
 */
#include "platform/shell/ShellPaths.h"

#include <QDir>

QString CleanPath(const QString& path) {
    if (path.isEmpty())
        return path;
    // A backslash is an ordinary character of a Linux file name; taking it for a separator would name
    // another folder.
    return QDir::cleanPath(path);
}

QString IncludeTrailingSlash(const QString& path) {
    if (path.isEmpty())
        return path;
    QString p = CleanPath(path);
    // The root is still "/" after cleaning; a slash added unasked would make it "//".
    if (!p.endsWith('/'))
        p += '/';
    return p;
}

QString ExcludeTrailingSlash(const QString& path) { return CleanPath(path); }

bool SamePath(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && b.isEmpty();
    return CleanPath(a) == CleanPath(b);
}

// The reference is to FKey, so a later call with another path changes what it shows.
const QString& TCleanPathCache::Key(const QString& path) {
    if (Holds(path)) return FKey;
    FSource = path;
    const QString key = FForm == Folder ? IncludeTrailingSlash(path) : FForm == File ? CleanPath(path) : path;
    // A path that is clean already shares its text with its key.
    FKey = key == path ? path : key;
    return FKey;
}

int NaturalCompare(const QString& a, const QString& b) {
    const int na = a.size(), nb = b.size();
    int i = 0, j = 0;
    while (i < na && j < nb) {
        const QChar ca = a[i], cb = b[j];
        if (ca.isDigit() && cb.isDigit() && ca.unicode() < 128 && cb.unicode() < 128) {
            int si = i, sj = j;
            while (si < na && a[si] == '0')
                ++si;
            while (sj < nb && b[sj] == '0')
                ++sj;
            int ei = si, ej = sj;
            while (ei < na && a[ei].isDigit() && a[ei].unicode() < 128)
                ++ei;
            while (ej < nb && b[ej].isDigit() && b[ej].unicode() < 128)
                ++ej;
            const int la = ei - si, lb = ej - sj;
            // Without leading zeros the longer run is the larger number, so nothing is converted
            // and no run can overflow: "10" against "9" is 2 digits against 1.
            if (la != lb)
                return la < lb ? -1 : 1;
            for (int k = 0; k < la; ++k)
                if (a[si + k] != b[sj + k])
                    return a[si + k] < b[sj + k] ? -1 : 1;
            // Equal values: fewer leading zeros first.
            if ((si - i) != (sj - j))
                return (si - i) < (sj - j) ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const QChar la = ca.toCaseFolded(), lb = cb.toCaseFolded();
        if (la != lb)
            return la < lb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < na)
        return 1;
    if (j < nb)
        return -1;
    // Both names ended together, so they differ in letter case at most; 0 is left for identical
    // text.
    return QString::compare(a, b, Qt::CaseSensitive) < 0 ? -1 : (a == b ? 0 : 1);
}
