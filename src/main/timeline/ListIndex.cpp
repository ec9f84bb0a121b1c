/*
 * Keeps one key per list entry and a hash from key to position. Enter decides which of several
 * equal entries the hash names, which relies on positions coming in rising order, as Rebuild gives
 * them.
 */
#include "main/timeline/ListIndex.h"

int TListIndex::Find(const QString& value) const {
    // A value that is a key has that form already: only another one is brought to it.
    const int i = FindKey(value);
    return i >= 0 ? i : FindKey(TCleanPathCache(FForm).Key(value));
}

int TListIndex::FindKey(const QString& key) const {
    const auto it = FPositions.constFind(key);
    return it == FPositions.cend() ? -1 : *it;
}

void TListIndex::Append(const QString& value, const TCleanPathCache& keyed) {
    // The ready key is taken over only when it has this index's form and was made from this value;
    // otherwise an empty cache makes the key below.
    FKeys.push_back(keyed.Form() == FForm && keyed.Holds(value) ? keyed : TCleanPathCache(FForm));
    Enter(FKeys.back().Key(value), int(FKeys.size()) - 1);
}

void TListIndex::AppendKey(const QString& key) {
    FKeys.push_back(TCleanPathCache::OfKey(FForm, key));
    Enter(key, int(FKeys.size()) - 1);
}

void TListIndex::Enter(const QString& key, int i) {
    if (FMatch == TMatch::Last)
        FPositions.insert(key, i);
    else if (!FPositions.contains(key))
        FPositions.insert(key, i);
}

void TListIndex::Rebuild() {
    FPositions.clear();
    FPositions.reserve(qsizetype(FKeys.size()));
    for (int i = 0; i < int(FKeys.size()); ++i)
        Enter(FKeys[size_t(i)].Key(), i);
}
