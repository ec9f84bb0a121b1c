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

// The number of seconds to add to the other folder's capture times so that they agree with the reference's
// (positive: later). 0 means no correction, or that the times carry too little common structure to tell.
// Neither array is changed; the same input always gives the same result.
double SyncImageTimes(std::span<const TImageTimeEntry> reference, std::span<const TImageTimeEntry> other);

// The same, called as the imaging library is: a flag (unused), each array as its first element and a count
// (a null pointer with count 0 when empty), and the element size, which must be 12.
double SyncImageTimes(int flags, const TImageTimeEntry* reference, int referenceCount,
                      const TImageTimeEntry* other, int otherCount, int elementSize);
