// What the video tools report: ffprobe's JSON and ffmpeg's console text.
#include "FuzzSupport.h"

#include "common/DayCounts.h"
#include "common/Ffmpeg.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = ovfuzz::Bytes(data, size);
    TVideoFacts json;
    if (ParseProbeJson(bytes, json)) OV_FUZZ_CHECK(std::isfinite(json.Duration) && json.Duration >= 0);
    TVideoFacts text;
    ParseToolOutput(QString::fromUtf8(bytes), text);
    // A creation time is a real day count or the mark of none.
    OV_FUZZ_CHECK(std::isfinite(text.Duration) &&
                  (std::isfinite(text.CreationTime) || text.CreationTime == NoDateTime));
    return 0;
}
