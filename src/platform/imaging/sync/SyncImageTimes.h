#pragma once
// Automatic clock alignment between two cameras, from capture times alone.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// One capture time as the alignment takes it: the whole seconds from the capture to the moment of the call
// (moment minus capture, truncated toward zero; negative for a capture after the moment), then an integer
// that is always 0. Packed to the 12 bytes callers lay out in their arrays.
#pragma pack(push, 1)
struct TImageTimeEntry {
    double Seconds = 0;
    int32_t Reserved = 0;

    // The element of a capture time, both as day-count date-times.
    static TImageTimeEntry FromTimes(double captureTime, double moment);
};
#pragma pack(pop)
static_assert(sizeof(TImageTimeEntry) == 12, "a time element is 12 bytes");
static_assert(offsetof(TImageTimeEntry, Seconds) == 0 && offsetof(TImageTimeEntry, Reserved) == 8);

using QPImageTimeArray = std::vector<TImageTimeEntry>;

// What the alignment found between two folders, and how clearly.
struct TImageTimeFinding {
    // Whether the offset is clear enough to use.
    bool Found = false;
    // Seconds to add to the other folder's capture times so that they agree with the reference's (positive:
    // later): the offset found, or when none was, the best one looked at (0 when there was none).
    double Offset = 0;
    // Moments of the two folders matched one to one at that offset.
    int Matched = 0;
    // The evidence: the half-width in seconds within which moments count as matched, ln of how many offsets
    // would match as well by chance (lower is clearer), the lead of the offset's merit over the next best
    // one, and the weighted sum of all of it that decides when the lead alone does not.
    double MatchWidth = 0;
    double LogChance = 0;
    double Lead = 0;
    double Evidence = 0;
};

// Looks for the offset between two folders' capture times. Neither array is changed; the same input always
// gives the same finding.
TImageTimeFinding FindImageTimeOffset(std::span<const TImageTimeEntry> reference,
                                      std::span<const TImageTimeEntry> other);

// The number of seconds to add to the other folder's capture times so that they agree with the reference's
// (positive: later). 0 means no correction, or that the times carry too little common structure to tell.
// Neither array is changed; the same input always gives the same result.
double SyncImageTimes(std::span<const TImageTimeEntry> reference, std::span<const TImageTimeEntry> other);

// The same, called as the imaging library is: a flag (unused), each array as its first element and a count
// (a null pointer with count 0 when empty), and the element size, which must be 12.
double SyncImageTimes(int flags, const TImageTimeEntry* reference, int referenceCount,
                      const TImageTimeEntry* other, int otherCount, int elementSize);
