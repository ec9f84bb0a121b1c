#pragma once
// The second reading of a corrected copy: the metadata library reads its source (once, while the copy is
// written) and the copy before it gets its name. Every entry the source holds (EXIF, IPTC, XMP, repeated ones
// each) must stand in the copy with the same value, but the dates the plan moved, which must read their new
// values; the copy may hold no entry its source lacks but the dates the program added and the pointer that
// reaches them. This sees what the date module's own re-listing cannot: a lost XMP packet, a date in a form
// our readers do not list, a changed tag that is no date.
//
// Excepted, each for a reason of its own:
// - a value of bytes (a maker note, whole or decoded; an embedded preview such as a RW2's; a TIFF's XMP
//   packet, IPTC block or Photoshop block) may differ only where a planned date stands in its bytes, by that
//   date's own new text, and where the plan makes a digest again (runs of at most the digest's size);
// - Xmp.xmpNote.HasExtendedXMP may change where the plan makes an extended packet's MD5 again (it is that
//   digest);
// - Exif.Image.DateTime and Exif.Photo.DateTimeOriginal holding the new date, and the Exif.Image.ExifTag
//   pointer, may be added where the source lacks them.
// Offsets the library gives as values (the EXIF, GPS and Interop pointers, a thumbnail's
// JPEGInterchangeFormat, strip offsets) are not excepted where the dates are written in place: they count
// from their own TIFF header, which that road does not move. Only where the library wrote the EXIF block
// anew (exifRewritten) may these, and a TIFF's XMP, IPTC and Photoshop blocks (whose entries are compared
// one by one as XMP and IPTC), take new values; they must still stand.
#include "main/saving/CopyDates.h"
#include "platform/metadata/LibraryReading.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>
#include <vector>

// A source the library cannot read (Read false: a kind it does not know) is compared as one holding nothing,
// so its copy may hold only the dates the program added.

// Whether the copy's reading holds what the source's did, as the list's plan moves its dates; why, where
// given, names the first entry that does not.
bool CopyReadsAsSource(const TLibraryReading& source, const TLibraryReading& copy,
                       const TFileDateList& listed, const TDatePlan& plan, const QByteArray& newDate,
                       bool exifRewritten, QByteArray* why = nullptr);

// Reads the copy from its name, only while the name leads to that file, and compares it with the source's
// reading. Fails with CopyDiffers (the first differing key logged) or CopyUnreadable.
bool VerifyCopyReading(const QString& path, dev_t device, ino_t inode, const TLibraryReading& source,
                       const TCopyDates& dates, TDatesFailure& failure);
