#pragma once
// The segments of a JPEG from its start up to its image data, walked by their lengths.
#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <vector>

class TByteSource;

struct TJpegSegment {
    unsigned char Marker = 0;
    quint64 At = 0;   // where its marker stands
    quint64 Size = 0; // marker, length and body; for the start of scan everything from its marker to the end
    const unsigned char* Body = nullptr; // after the length; none for the start of scan or a source
    quint64 BodyAt = 0;                  // where the body starts
    quint64 BodySize = 0;
};

// What a walk over a JPEG's header passes over between its segments (stray bytes, and the 0xFF fill before a
// marker) before it gives up, and the segments it reads at most: far more than any camera or editor leaves
// there, far less than the run of zeros a file recovered from a memory card may hold after its start of
// image.
inline constexpr quint64 MaxJpegStrayBytes = 1 << 20;
inline constexpr int MaxJpegHeaderMarkers = 10000;

// Moves at to the first byte from at on, before end, that is 0xFF (ff) or that is not (!ff), adding the bytes
// passed over to passed. False where none is, or it lies past what MaxJpegStrayBytes leaves of passed. The
// source is read in blocks: a long run is passed at memory speed.
bool PassJpegBytes(const TByteSource& source, quint64& at, quint64 end, bool ff, quint64& passed);

// Calls visit for each segment after the start of image, up to and with the start of scan or the end of
// image. True when one of those two was reached; false when data is no JPEG, a length runs past its end or
// visit returned false. Bytes where a marker should stand end the walk too, unless lenient: then, among the
// application and comment segments before the first table, they are passed over up to the next marker, as
// decoders do. From the first table on they are the picture's. False too once the walk has passed over more
// than MaxJpegStrayBytes or read more than MaxJpegHeaderMarkers segments.
bool WalkJpegSegments(const unsigned char* data, quint64 size,
                      const std::function<bool(const TJpegSegment&)>& visit, bool lenient = false);
// The same walk over size bytes of a source from base on; At and BodyAt are offsets in the source, and
// Body stays null.
bool WalkJpegSegments(const TByteSource& source, quint64 base, quint64 size,
                      const std::function<bool(const TJpegSegment&)>& visit, bool lenient = false);

// An AFCP trailer after a JPEG's picture: a head ("AXS!", a version, a 16-bit count of entries, 4 more
// bytes), its entries (a tag such as "IPTC", "Nail" or "PrVw", then the size and offset of its data, each 4
// bytes big-endian), the entries' data, and a 12-byte foot ("AXS!" and the head's offset). Every offset
// counts from the file's start. Trailers may be chained: each one's head follows the foot of the one before,
// and the last one's foot ends the file.
struct TAfcpEntry {
    QByteArray Tag;
    quint64 EntryAt = 0; // where its entry stands
    quint64 At = 0, Size = 0;
};
struct TAfcpTrailer {
    quint64 At = 0;        // its head
    quint64 PointerAt = 0; // the foot's offset of the head
    std::vector<TAfcpEntry> Entries;
};
enum class TTrailerRead { None, Read, Unreadable };
// The trailers the source ends in, the last first. Unreadable when one of the chain does not stand whole
// from after on (the head's offset or an entry's data outside its trailer), is of the little-endian form, or
// the chain is longer than any writer makes it.
TTrailerRead ReadAfcpTrailers(const TByteSource& source, quint64 after, std::vector<TAfcpTrailer>& out);

// An MP index: the TIFF block of an APP2 "MPF\0" segment after its head, whose MP Entry (tag 0xB002) gives
// each picture's size and its offset from the block's header (0 for the first picture, the file's own).
struct TMpfPicture {
    quint64 At = 0, Size = 0; // in the source
    quint64 EntryAt = 0;      // where its MP Entry stands: attributes, size, offset and dependents, 16 bytes
};
struct TMpfIndex {
    bool Big = false;                  // the block's byte order
    quint64 FirstEntryAt = 0;          // the first picture's MP Entry
    quint64 FirstSize = 0;             // the size it gives
    std::vector<TMpfPicture> Pictures; // the further pictures the index names and the file holds, in order
};
// The index whose header stands at header (size bytes on) in a JPEG of fileSize bytes at fileBase. False
// when it cannot be read whole, or a picture does not stand after the first one and apart from the others,
// within the file.
bool ReadMpfIndex(const TByteSource& source, quint64 header, quint64 size, quint64 fileBase, quint64 fileSize,
                  TMpfIndex& out);
