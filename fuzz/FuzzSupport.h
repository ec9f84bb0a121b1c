#pragma once
// What every fuzz target shares: the entry libFuzzer calls, a check that stops the run on a broken promise of
// the routine under test (libFuzzer keeps the input), and the bytes as the types the routines take.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace ovfuzz {

// Aborts with the condition's text: libFuzzer and the replay both take it as a crash of this input.
[[noreturn]] void Broken(const char* what, const char* file, int line);

// The input as a QByteArray of its own (a copy: routines that write take one).
inline QByteArray Bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A path whose file holds the input, for routines that read files: the same file, rewritten for each input.
QString AsFile(const uint8_t* data, size_t size);

} // namespace ovfuzz

#define OV_FUZZ_CHECK(condition)                                                                             \
    do {                                                                                                     \
        if (!(condition)) ovfuzz::Broken(#condition, __FILE__, __LINE__);                                    \
    } while (false)
