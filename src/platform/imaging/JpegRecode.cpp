/*
 * Reads a JPEG's quantised DCT coefficients with libjpeg and writes them out under new Huffman
 * tables, so no sample is decoded or rounded again. The public function lends Recode an output
 * buffer, then copies it without its two start-of-image bytes. Any fatal libjpeg error jumps back
 * into Recode, which returns false.
 */
#include "platform/imaging/JpegRecode.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace {
// Mgr has to stay the first member: libjpeg hands back only a pointer to it, which JumpOut casts
// to the whole struct.
struct TJumpError {
    jpeg_error_mgr Mgr;
    std::jmp_buf Jump;
};

// Must not return to libjpeg, whose default handler would end the process.
[[noreturn]] void JumpOut(j_common_ptr info) {
    std::longjmp(reinterpret_cast<TJumpError*>(info->err)->Jump, 1);
}

void Quiet(j_common_ptr, int) {}

// Plain data only between setjmp and the end: a longjmp skips destructors.
bool Recode(const unsigned char* data, unsigned long size, bool progressive, unsigned char** out,
            unsigned long* outSize) {
    jpeg_decompress_struct src{};
    jpeg_compress_struct dst{};
    TJumpError error{};
    jpeg_std_error(&error.Mgr);
    error.Mgr.error_exit = JumpOut;
    error.Mgr.emit_message = Quiet;
    src.err = &error.Mgr;
    dst.err = &error.Mgr;
    // Volatile because they change after setjmp and are read after the jump; plain locals could
    // hold stale values there.
    volatile bool srcMade = false, dstMade = false;
    if (setjmp(error.Jump)) {
        if (dstMade) jpeg_destroy_compress(&dst);
        if (srcMade) jpeg_destroy_decompress(&src);
        return false;
    }
    jpeg_create_decompress(&src);
    srcMade = true;
    jpeg_create_compress(&dst);
    dstMade = true;
    jpeg_mem_src(&src, data, size);
    jpeg_read_header(&src, TRUE);
    // The arrays belong to src, so it must outlive the writing of dst.
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&src);
    jpeg_copy_critical_parameters(&src, &dst);
    // Set after the parameter copy, which resets dst to its defaults.
    dst.optimize_coding = TRUE;
    // The source's own application segments are kept as they stand; none is written here.
    dst.write_JFIF_header = FALSE;
    dst.write_Adobe_marker = FALSE;
    if (progressive) jpeg_simple_progression(&dst);
    jpeg_mem_dest(&dst, out, outSize);
    jpeg_write_coefficients(&dst, coefficients);
    jpeg_finish_compress(&dst);
    jpeg_finish_decompress(&src);
    jpeg_destroy_compress(&dst);
    jpeg_destroy_decompress(&src);
    return true;
}
} // namespace

bool RecodeJpegOptimized(const QByteArray& jpeg, bool progressive, QByteArray& picture) {
    // Null with size 0 makes jpeg_mem_dest allocate the buffer itself, with malloc, hence the free
    // below.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const bool ok = Recode(reinterpret_cast<const unsigned char*>(jpeg.constData()),
                           static_cast<unsigned long>(jpeg.size()), progressive, &out, &outSize);
    // The output starts with its start of image, then its tables.
    if (ok && out && outSize > 4)
        picture = QByteArray(reinterpret_cast<const char*>(out) + 2, qsizetype(outSize - 2));
    std::free(out);
    return ok && !picture.isEmpty();
}
