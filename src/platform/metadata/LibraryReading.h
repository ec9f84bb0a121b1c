#pragma once
// What the metadata library reads of a file, every entry (EXIF, IPTC, XMP, repeated ones each), and the
// comparison of two such readings of one photo before and after a change: every entry stands again with
// its value but where the change is allowed to touch it. A second, independent opinion on a file the
// program wrote over its own bytes.
#include "platform/metadata/QlioHelper.h"

#include <QByteArray>

#include <functional>
#include <vector>

// What the library read of one file. Read is false for a file it cannot read (a kind it does not know).
struct TLibraryReading {
    bool Read = false;
    std::vector<TMetadataEntry> Entries;
};

// The library's reading of an open file, through its descriptor (the very file that was opened).
TLibraryReading ReadLibraryEntries(int fd);
// The library's reading of the file a path names.
TLibraryReading ReadLibraryEntries(const QString& path);
// The reading of a set already open (from a file or from bytes), for a caller that reads more of it.
TLibraryReading ReadLibraryEntries(const TQlioHelper& loaded);

// What a change may do to the entries of a photo. Each entry of the reading before is matched with the next
// one of the same key after; Pair judges every matched pair (by default their values must be equal), Lost an
// entry that has no match after, Added an entry after that matched none (keyBefore: the key was there
// before). A judge that finds fault sets why to the reason, or leaves it empty for the default one.
struct TReadingRules {
    std::function<bool(const TMetadataEntry& before, const TMetadataEntry& after, QByteArray& why)> Pair;
    std::function<bool(const TMetadataEntry& before)> Lost;
    std::function<bool(const TMetadataEntry& after, bool keyBefore)> Added;
};

// Whether the reading after holds what the one before did, as the rules allow; why, where given, names the
// first entry that does not.
bool ReadingsAgree(const TLibraryReading& before, const TLibraryReading& after, const TReadingRules& rules,
                   QByteArray* why = nullptr);

// An entry's value as a reason quotes it: its first 80 bytes.
QByteArray QuotedValue(const QByteArray& value);
