#pragma once
// What the targets of the date list share: a plan written over a copy of the bytes as the save writes it into
// a file, every write within the bytes.
#include "FuzzSupport.h"

#include "platform/metadata/ByteSource.h"
#include "platform/metadata/FileDates.h"

namespace ovfuzz {

// The bytes with the plan's values and then its fixups, pass by pass, written in.
inline QByteArray WithPlan(QByteArray bytes, const TDatePlan& plan) {
    const quint64 size = quint64(bytes.size());
    const auto put = [&](const TDateWrite& w) {
        OV_FUZZ_CHECK(w.At + quint64(w.Bytes.size()) <= size);
        bytes.replace(qsizetype(w.At), w.Bytes.size(), w.Bytes);
    };
    for (const TDateWrite& w : plan.Writes)
        put(w);
    for (const std::vector<TDateFixup>& pass : FixupPasses(plan.Fixups)) {
        std::vector<TDateWrite> fixes;
        OV_FUZZ_CHECK(PlanFixupWrites(TMemoryByteSource(bytes), pass, fixes));
        for (const TDateWrite& w : fixes)
            put(w);
    }
    OV_FUZZ_CHECK(quint64(bytes.size()) == size);
    return bytes;
}

} // namespace ovfuzz
