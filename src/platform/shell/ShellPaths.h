#pragma once
// Path identity and name order, the same everywhere in the program.
#include <QString>

// Whether two paths name the same file: cleaned, then compared exactly (Linux file systems are case-sensitive).
// A trailing '/' does not matter.
bool SamePath(const QString& a, const QString& b);

// A path with '/' separators, cleaned, without a trailing '/' (except the root).
QString CleanPath(const QString& path);

// The folder form of a path: cleaned and ending with '/'.
QString IncludeTrailingSlash(const QString& path);
QString ExcludeTrailingSlash(const QString& path);

// The form of one path that look-ups compare, made again only when the path takes another value: the path
// cleaned (two paths have the same form exactly when SamePath holds for them), a folder path cleaned with its
// trailing '/', or the text as it stands. It keeps the value it was made from, shared with the path, so any
// change to the path's text gives the path another buffer and one pointer comparison tells.
class TCleanPathCache {
public:
    enum TForm { File, Folder, AsIs };
    explicit TCleanPathCache(TForm form = File) : FForm(form) {}
    // For a path that has the form already (a key, or a folder path made by IncludeTrailingSlash).
    static TCleanPathCache OfKey(TForm form, const QString& key) {
        TCleanPathCache c(form);
        c.FSource = c.FKey = key;
        return c;
    }
    // Whether the key was made from this very value.
    bool Holds(const QString& path) const {
        return path.constData() == FSource.constData() && path.size() == FSource.size();
    }
    // The key of path, made again when path is not the value it was made from.
    const QString& Key(const QString& path);
    const QString& Key() const { return FKey; }
    TForm Form() const { return FForm; }

private:
    QString FSource;
    QString FKey;
    TForm FForm = File;
};

// Natural name order: runs of digits compare as numbers, letters without regard to case; independent of the
// locale. Returns <0, 0 or >0.
int NaturalCompare(const QString& a, const QString& b);
