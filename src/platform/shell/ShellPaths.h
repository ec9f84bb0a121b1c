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

// Natural name order: runs of digits compare as numbers, letters without regard to case; independent of the
// locale. Returns <0, 0 or >0.
int NaturalCompare(const QString& a, const QString& b);
