#pragma once
// Look-ups in constant time into a list whose entries anyone may change in place (the source lists are
// public fields): the entries' positions by one text field. Before each use the index is brought up to the
// list in one pass that compares each entry's field with the value the index holds by their buffers (no text
// is compared or cleaned there); entries appended since are indexed, and a changed entry is keyed again.
#include "platform/shell/ShellPaths.h"

#include <QHash>
#include <QString>
#include <algorithm>
#include <vector>

class TListIndex {
public:
    // Which entry a key names when several have it.
    enum class TMatch { First, Last };

    TListIndex(TCleanPathCache::TForm form, TMatch match) : FForm(form), FMatch(match) {}

    // Brings the index up to a list of count entries; field(i) gives entry i's field.
    template <class Field> void Sync(int count, Field field) {
        bool changed = count < int(FKeys.size());
        const int kept = std::min(count, int(FKeys.size()));
        for (int i = 0; i < kept; ++i) {
            const QString& value = field(i);
            if (FKeys[size_t(i)].Holds(value)) continue;
            FKeys[size_t(i)].Key(value);
            changed = true;
        }
        FKeys.resize(size_t(count), TCleanPathCache(FForm));
        for (int i = kept; i < count; ++i) {
            const QString& key = FKeys[size_t(i)].Key(field(i));
            if (!changed) Enter(key, i);
        }
        if (changed) Rebuild();
    }
    // The list's new last entry has the field value: indexed without a pass over the others. keyed holds
    // value's key made already; AppendKey takes a value that has the index's form already.
    void Append(const QString& value, const TCleanPathCache& keyed);
    void AppendKey(const QString& key);
    // The entry whose key is value's key, -1 for none (after Sync); FindKey takes a key.
    int Find(const QString& value) const;
    int FindKey(const QString& key) const;
    // The key of entry i (after Sync).
    const QString& Key(int i) const { return FKeys[size_t(i)].Key(); }

private:
    void Enter(const QString& key, int i);
    void Rebuild();

    TCleanPathCache::TForm FForm;
    TMatch FMatch;
    std::vector<TCleanPathCache> FKeys;
    QHash<QString, int> FPositions;
};
