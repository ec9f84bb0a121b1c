// Every kind of file the tests hold, saved as a corrected copy with new EXIF dates the way a user saves it
// (the time line's capture time, the folder's shift, the save's own plan and run), and judged by an outside
// reader: the copy is its source with the capture dates moved and nothing else changed, or it is refused
// with a reason where its dates cannot be moved.
#include "browser/strip/StripItemData.h"
#include "common/DayCounts.h"
#include "main/saving/Saving.h"
#include "main/timeline/TimeSync.h"
#include "support/ChildTask.h"
#include "support/CopyJudge.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>

namespace {
// The folder's shift: 1 day 2 h 3 min 4 s.
constexpr qint64 Shift = ((24 + 2) * 60 + 3) * 60 + 4;
// The sources' file date, which the time line takes where a file holds no capture date.
const QDateTime SourceFileDate(QDate(2019, 6, 7), QTime(8, 9, 10));
// A small file is saved in well under a second; a busy machine may take some.
constexpr int SaveLimitMs = 60000;

enum class TWant {
    Faithful,          // saved, and the judge finds nothing but the dates moved
    FaithfulOrRefused, // damaged files: a faithful copy, or none with a reason
    NoNewDates,        // saved with its new name and file date only: byte for byte the source
    Added,             // it held no capture date: faithful, and every byte but the added dates' kept
    ImageDateInPlace,  // its one date is IFD0's DateTime and none can be added: faithful, none added
    Refused,           // not saved, with a reason about its content
};

struct TCopyCase {
    const char* File; // under tests/fixtures/
    TWant Want;
    // The reason a refusal must give, where the row knows it.
    std::optional<TSaveFailure> Reason = std::nullopt;
    // What the save gets wrong with this file today; while set, a failing row is skipped with what it shows.
    const char* NotYet = nullptr;
};

// Each row's outcome as the user asked it. Rows with a note are kept to show what is still wrong.
const TCopyCase Cases[] = {
    {"cameras/Canon_40D.jpg", TWant::Faithful},
    {"cameras/Canon_PowerShot_S40.jpg", TWant::Faithful},
    {"cameras/Fujifilm_FinePix_E500.jpg", TWant::Faithful},
    {"cameras/Kodak_CX7530.jpg", TWant::Faithful},
    {"cameras/Nikon_D70.jpg", TWant::Faithful},
    {"cameras/Olympus_C8080WZ.jpg", TWant::Faithful},
    {"cameras/PaintTool_sample.jpg", TWant::Faithful},
    {"cameras/Panasonic_DMC-FZ30.jpg", TWant::Faithful},
    {"cameras/Pentax_K10D.jpg", TWant::Faithful},
    {"cameras/Sony_HDR-HC3.jpg", TWant::Faithful},
    {"orientation/landscape_1.jpg", TWant::Faithful},
    {"orientation/landscape_2.jpg", TWant::Faithful},
    {"orientation/landscape_3.jpg", TWant::Faithful},
    {"orientation/landscape_4.jpg", TWant::Faithful},
    {"orientation/landscape_5.jpg", TWant::Faithful},
    {"orientation/landscape_6.jpg", TWant::Faithful},
    {"orientation/landscape_7.jpg", TWant::Faithful},
    {"orientation/landscape_8.jpg", TWant::Faithful},
    {"orientation/nikon-nef_6.nef", TWant::Faithful},
    {"broken/35-empty.jpg", TWant::FaithfulOrRefused},
    {"broken/67-0_length_string.jpg", TWant::FaithfulOrRefused},
    {"broken/87_OSError.jpg", TWant::FaithfulOrRefused},
    {"broken/corrupted.jpg", TWant::FaithfulOrRefused},
    {"broken/Panasonic-first-368-bytes.rw2", TWant::Refused},
    {"broken/image00971.jpg", TWant::FaithfulOrRefused},
    {"broken/image01088.jpg", TWant::FaithfulOrRefused},
    {"formats/AFCP.jpg", TWant::Faithful},
    {"formats/BMP.bmp", TWant::NoNewDates},
    {"formats/CanonRaw.cr2", TWant::Faithful},
    {"formats/CanonRaw.cr3", TWant::Faithful},
    {"formats/CanonRaw.crw", TWant::Faithful},
    {"formats/DNG.dng", TWant::Faithful},
    {"formats/ExifTool.tif", TWant::Faithful},
    {"formats/FujiFilm.raf", TWant::Faithful},
    {"formats/four-pages.tif", TWant::Faithful},
    {"formats/GIF.gif", TWant::NoNewDates},
    {"formats/Minolta.mrw", TWant::Faithful},
    {"formats/Nikon.nef", TWant::Faithful},
    {"formats/PNG.png", TWant::Added},
    {"formats/Panasonic.rw2", TWant::Faithful},
    {"formats/QuickTime.mov", TWant::NoNewDates},
    {"formats/RIFF.avi", TWant::NoNewDates},
    {"dates/exif-pointer-short.jpg", TWant::Faithful},
    {"dates/iptc-agency.jpg", TWant::Faithful},
    {"dates/iptc-only.jpg", TWant::Faithful},
    {"dates/iptc-split.jpg", TWant::Faithful},
    {"dates/iptc-standard.jpg", TWant::Faithful},
    {"dates/mpf.jpg", TWant::Faithful},
    {"dates/png-itxt-exif.png", TWant::Faithful},
    {"dates/tiff-iptc-photoshop.tif", TWant::Faithful},
    {"dates/trailer-afcp.jpg", TWant::Faithful},
    {"dates/xmp-attributes.jpg", TWant::Faithful},
    {"dates/xmp-elements.jpg", TWant::Faithful},
    {"dates/xmp-extended.jpg", TWant::Faithful},
    {"dates/xmp-minutes.jpg", TWant::Refused},
    {"dates/xmp-modify-only.jpg", TWant::Faithful},
    {"dates/xmp-only.jpg", TWant::Faithful},
    {"dates/xmp-partial-dates.jpg", TWant::Faithful},
    {"dates/xmp-second-packet.jpg", TWant::Faithful},
    {"dates/xmp-twice.jpg", TWant::Faithful},
    {"dates/tiff-iptc-digest.tif", TWant::Faithful},
    {"dates/exif-ifd0-iptc.jpg", TWant::Faithful},
    {"dates/ciff-app0.jpg", TWant::Faithful},
    {"dates/ifd0-datetime-unordered.jpg", TWant::Faithful},
    {"dates/ifd0-datetime-odd-exif.jpg", TWant::ImageDateInPlace},
    {"dates/afcp-chain-no-date.jpg", TWant::Added},
    // Photos a turn must keep whole: orientations of other types, multi-picture files, BMP headers.
    {"turns/orient6_long.jpg", TWant::Faithful},
    {"turns/orient6_sshort.jpg", TWant::Faithful},
    {"turns/orient6_short_count2.jpg", TWant::Faithful},
    {"turns/mpf-three.jpg", TWant::Faithful},
    {"turns/mpf-cut.jpg", TWant::Refused},
    {"turns/not-square.jpg", TWant::Faithful},
    {"turns/not-square6.jpg", TWant::Faithful},
    {"turns/v5-icc.bmp", TWant::NoNewDates},
    {"turns/v4-4bit.bmp", TWant::NoNewDates},
    {"turns/rle8.bmp", TWant::NoNewDates},
    {"capture-dates/exif-over-xmp.jpg", TWant::Faithful},
    {"capture-dates/exif-zero-xmp.jpg", TWant::Faithful},
    {"capture-dates/iptc-date-only.jpg", TWant::Faithful},
    {"capture-dates/iptc-short-time.jpg", TWant::Faithful},
    {"capture-dates/iptc-zone.jpg", TWant::Faithful},
    {"capture-dates/xmp-all.jpg", TWant::Faithful},
    {"capture-dates/edited-2009.jpg", TWant::Faithful},
    {"capture-dates/xmp-day-iptc-time.jpg", TWant::Faithful},
    {"capture-dates/exif-digitized.jpg", TWant::Faithful},
    {"capture-dates/xmp-create.jpg", TWant::Faithful},
    {"capture-dates/xmp-exif.jpg", TWant::Faithful},
    {"capture-dates/xmp-over-iptc.jpg", TWant::Faithful},
    {"capture-dates/xmp.png", TWant::Faithful},
    // Files without any date: the two EXIF dates are added.
    {"no-date/exif-trailer.jpg", TWant::Added},
    {"no-date/exif.png", TWant::Added},
    {"no-date/exif.tif", TWant::Added},
    {"no-date/simple.webp", TWant::Added},
    {"no-date/xmp.webp", TWant::Added},
    // Every layout of PNG (the turn's samples), none with a date.
    {"png-turns/bad-crc.png", TWant::FaithfulOrRefused},
    {"png-turns/critical.png", TWant::FaithfulOrRefused},
    {"png-turns/cut.png", TWant::FaithfulOrRefused},
    {"png-turns/exif6-late.png", TWant::Added},
    {"png-turns/exif6-not-square.png", TWant::Added},
    {"png-turns/exif6.png", TWant::Added},
    {"png-turns/grey-alpha16.png", TWant::Added},
    {"png-turns/grey-alpha8.png", TWant::Added},
    {"png-turns/grey1.png", TWant::Added},
    {"png-turns/grey16.png", TWant::Added},
    {"png-turns/grey2-interlaced.png", TWant::Added},
    {"png-turns/grey2.png", TWant::Added},
    {"png-turns/grey4.png", TWant::Added},
    {"png-turns/grey8-trns.png", TWant::Added},
    {"png-turns/idot.png", TWant::Added},
    {"png-turns/late-exif.png", TWant::Added},
    {"png-turns/not-square.png", TWant::Added},
    {"png-turns/palette1.png", TWant::Added},
    {"png-turns/palette2.png", TWant::Added},
    {"png-turns/palette4-interlaced.png", TWant::Added},
    {"png-turns/palette4-trns.png", TWant::Added},
    {"png-turns/palette8-trns.png", TWant::Added},
    {"png-turns/rgb16.png", TWant::Added},
    {"png-turns/rgb8-interlaced.png", TWant::Added},
    {"png-turns/rgb8.png", TWant::Added},
    {"png-turns/rgba16-interlaced.png", TWant::Added},
    {"png-turns/rgba16.png", TWant::Added},
    {"png-turns/rgba8.png", TWant::Added},
    {"png-turns/scal-equal.png", TWant::Added},
    {"png-turns/scal.png", TWant::Added},
    // TIFFs made to be turned, of every layout and coding; none holds a date but the one with metadata.
    {"tiff-turns/bilevel-lsb.tif", TWant::Added},
    {"tiff-turns/deflate16.tif", TWant::Added},
    {"tiff-turns/grey16-be.tif", TWant::Added},
    {"tiff-turns/lzw.tif", TWant::Added},
    {"tiff-turns/meta.tif", TWant::Faithful},
    {"tiff-turns/not-square-pages.tif", TWant::Added},
    {"tiff-turns/not-square6-be.tif", TWant::Added},
    {"tiff-turns/old-deflate16.tif", TWant::Added},
    {"tiff-turns/orient6-lzw.tif", TWant::Added},
    {"tiff-turns/packbits-tiled-be.tif", TWant::Added},
    {"tiff-turns/planar.tif", TWant::Added},
    {"tiff-turns/refused-ccitt.tif", TWant::Added},
    {"tiff-turns/refused-jpeg.tif", TWant::Added},
    {"tiff-turns/refused-layers.tif", TWant::Added},
    {"tiff-turns/rgb8-strips.tif", TWant::Added},
    {"tiff-turns/tiled-be.tif", TWant::Added},
    {"tiff-turns/two-pages.tif", TWant::Added},
    // Cameras whose EXIF is damaged where no date stands, or overlaps a date only past a text's NUL or
    // under a maker note's declared size.
    {"wild/kodak-proback.jpg", TWant::Faithful},
    {"wild/nikon-d1x.jpg", TWant::Faithful},
    {"wild/traveler-sx330z.jpg", TWant::Faithful},
    {"wild/trust-powercam.jpg", TWant::Faithful},
    {"dates/webp-exif-head.webp", TWant::Faithful},
    {"dates/heic-exif-extents.heic", TWant::Faithful},
    {"dates/heic-no-date.heic", TWant::NoNewDates}, // no date, and none is added to its kind
    {"wild/nikon-p7000-xmp.webp", TWant::Faithful},
    {"wild/phone-exif-at-end.heic", TWant::Faithful},
    {"wild/photo.avif", TWant::Faithful},
    // XMP and IPTC dates in forms of their own: a comma text, a time with a fraction, a time to the minute.
    // Its photoshop:DateCreated is the text "2009-09-09T17:00:00, 2009-09-09", no one date: it cannot take
    // its new value.
    {"wild/edited-xmp-seq-dates.jpg", TWant::Refused, TSaveFailure::DatesNotWritable},
    {"wild/iptc-time-fraction.jpg", TWant::Faithful},
    {"wild/xmp-minutes-date.jpg", TWant::Faithful},
    // Files without any date whose metadata the library's rewrite once changed.
    {"wild/gimp-no-date.jpg", TWant::Added},
    {"wild/no-date-comment.jpg", TWant::Added},
    // Kinds the program cannot write dates into.
    {"wild/photoshop-xmp.psd", TWant::NoNewDates},
    {"wild/relax.jp2", TWant::NoNewDates},
};

// Inputs that once fooled the save: each is saved faithfully or refused with a reason.
const TCopyCase HostileCases[] = {
    {"hostile/afcp-trailer/head-past-end.jpg", TWant::Refused},
    {"hostile/exif-offsets/00684_Olympus_C8080WZ_xt_ifd_loop.jpg", TWant::FaithfulOrRefused},
    {"hostile/exif-offsets/02845_PaintTool_sample_xt_ifd_loop.jpg", TWant::FaithfulOrRefused},
    {"hostile/exif-offsets/ifd0_zero.jpg", TWant::FaithfulOrRefused},
    {"hostile/save-dates/00040_landscape_6_j_two_exif.jpg", TWant::FaithfulOrRefused},
    {"hostile/save-dates/00053_Nikon_D70_j_xmp_ext.jpg", TWant::FaithfulOrRefused},
    {"hostile/save-dates/00586_Sony_HDR-HC3_j_dup_seg.jpg", TWant::FaithfulOrRefused},
    {"hostile/save-dates/fuzz-text-after-nul.jpg", TWant::FaithfulOrRefused},
    {"hostile/save-dates/fuzz-xmp-long-value.jpg", TWant::FaithfulOrRefused},
    {"hostile/save-dates/fuzz-overlapping-dates.png", TWant::FaithfulOrRefused},
    {"hostile/save-dates/fuzz-extended-xmp-unnamed.jpg", TWant::Faithful},
    {"hostile/save-dates/y9999.jpg", TWant::Refused},
    {"hostile/save-dates-two/crw_date_record_over_imageinfo_rotation.crw", TWant::Refused},
    {"hostile/save-dates-two/crw_date_record_over_imageinfo_width.crw", TWant::Refused},
    {"hostile/save-dates-two/exif_createdate_undefined.jpg", TWant::Faithful},
    {"hostile/save-dates-two/exif_dto_byte.jpg", TWant::Faithful},
    {"hostile/save-dates-two/exif_dto_undefined.jpg", TWant::Faithful},
    {"hostile/save-dates-two/iptc_two_resources.jpg", TWant::Faithful},
    {"hostile/save-dates-two/iptc_two_segments.jpg", TWant::Faithful},
    {"hostile/save-dates-two/iptc_zero_date_time.jpg", TWant::Faithful},
    {"hostile/save-dates-two/only_exif_ff.jpg", TWant::Faithful},
    {"hostile/save-dates-two/only_exif_lowercase.jpg", TWant::Faithful},
    {"hostile/save-dates-two/second_exif_ff.jpg", TWant::Faithful},
    {"hostile/save-dates-two/second_exif_lowercase.jpg", TWant::Faithful},
    {"hostile/save-dates-two/tiff_iptc_three_places.tif", TWant::Faithful},
    {"hostile/save-dates-two/xmp_after_iend.png", TWant::Faithful},
    {"hostile/save-dates-two/xmp_elem_cdata.jpg", TWant::Faithful},
    {"hostile/save-dates-two/xmp_elem_resource.jpg", TWant::Faithful},
    {"hostile/save-dates-two/xmp_elem_seq.jpg", TWant::Faithful},
    {"hostile/save-dates-two/xmp_extension_part_twice.jpg", TWant::Faithful},
    {"hostile/save-dates-two/xmp_header_without_nul.jpg", TWant::Faithful},
    {"hostile/save-dates-two/png_raw_profile_damaged.png", TWant::Added},
    {"hostile/save-dates-two/tif_exiftool_ifd0_empty.tif", TWant::Added},
    // A PNG's eXIf after its image data takes the dates where it stands; EXIF in a text profile cannot.
    {"hostile/save-dates-three/late-exif.png", TWant::Added},
    {"hostile/save-dates-three/late-exif-makernote.png", TWant::Added},
    {"hostile/save-dates-three/exif-text-profile.png", TWant::Refused},
    {"hostile/save-dates-three/canon40d_dto_sbyte.jpg", TWant::Faithful},
    {"hostile/save-dates-three/canon40d_two_afcp_trailers.jpg", TWant::Faithful},
    {"hostile/save-dates-three/digitized-plus-second-original.jpg", TWant::Faithful},
    {"hostile/save-dates-three/noexif_afcp_then_empty_afcp.jpg", TWant::Faithful},
    // An XMP capture date written with a character reference ("&#x2B;02:00") cannot take its new value in
    // place, whether the file holds EXIF dates or none.
    {"hostile/save-dates-three/exif_xmp_dto_charref.jpg", TWant::Refused, TSaveFailure::DatesNotWritable},
    {"hostile/save-dates-three/noexif_xmp_dto_charref.jpg", TWant::Refused, TSaveFailure::DatesNotWritable},
    // XMP broken where its dates stand: other readers place them their own way.
    {"hostile/save-xmp-broken/nikon-d70-end-tag-misspelt.jpg", TWant::Refused,
     TSaveFailure::MetadataUnreadable},
    {"hostile/save-xmp-broken/pentax-k10d-start-tag-broken.jpg", TWant::Refused,
     TSaveFailure::MetadataUnreadable},
    {"hostile/save-xmp-broken/second-packet-foreign-wrapper.jpg", TWant::Refused,
     TSaveFailure::MetadataUnreadable},
    {"hostile/save-xmp-broken/second-packet-undeclared-prefix.jpg", TWant::Refused,
     TSaveFailure::MetadataUnreadable},
    {"hostile/save-xmp-broken/webp-description-misspelt.webp", TWant::Refused,
     TSaveFailure::MetadataUnreadable},
    {"hostile/save-xmp-broken/xmp-head-misspelt.jpg", TWant::Refused, TSaveFailure::MetadataUnreadable},
    // An EXIF head other readers take and ours do not; two whole Photoshop segments, a digest in each.
    {"hostile/save-dates-four/canon40d_exif_head_0001.jpg", TWant::Refused, TSaveFailure::MetadataUnreadable},
    {"hostile/save-dates-four/iptc_only_app13_twice.jpg", TWant::Faithful},
    {"hostile/save-picture/01121_ExifTool_t_entries_huge.tif", TWant::FaithfulOrRefused},
    {"hostile/save-picture/01286_gen_deflate_t_dup_entry+t_strip_huge.tif", TWant::FaithfulOrRefused},
    {"hostile/save-picture/01688_CanonRaw_t_entries_huge.cr2", TWant::FaithfulOrRefused},
    {"hostile/save-picture/02020_DNG_t_entries_huge.dng", TWant::FaithfulOrRefused},
    {"hostile/save-picture/02072_DNG_t_strip_huge.dng", TWant::FaithfulOrRefused},
    {"hostile/save-unverified/00059_Canon_40D_exif_strip_bad.jpg", TWant::FaithfulOrRefused},
    {"hostile/save-unverified/00200_Canon_PowerShot_S40_exif_strip_bad+seg_drop.jpg",
     TWant::FaithfulOrRefused},
    {"hostile/save-unverified/00233_Fujifilm_FinePix_E500_exif_dup_entry+seg_drop.jpg",
     TWant::FaithfulOrRefused},
    {"hostile/save-unverified/00480_Nikon_D70_exif_dup_entry+insert.jpg", TWant::FaithfulOrRefused},
    {"hostile/save-unverified/00839_Panasonic_DMC-FZ30_exif_valoff_overlap.jpg", TWant::FaithfulOrRefused},
    {"hostile/save-unverified/00863_Panasonic_DMC-FZ30_bitflip.jpg", TWant::FaithfulOrRefused},
    {"hostile/save-unverified/01940_PNG_ch_drop.png", TWant::FaithfulOrRefused},
    {"hostile/save-unverified/01996_PNG_text_huge+ch_drop.png", TWant::FaithfulOrRefused},
    {"hostile/save-unverified/02007_PNG_ihdr_dims+bitflip.png", TWant::FaithfulOrRefused},
    {"hostile/save-unverified/02201_CanonRaw_dims_huge+bitflip.cr2", TWant::FaithfulOrRefused},
    {"hostile/xmp-unreadable/00197_image00971_j_xmp+j_process.jpg", TWant::FaithfulOrRefused},
    {"hostile/xmp-unreadable/00677_image00971_j_xmp.jpg", TWant::FaithfulOrRefused},
    {"hostile/xmp-unreadable/00807_Pentax_K10D_j_no_eoi+j_xmp.jpg", TWant::FaithfulOrRefused},
    {"hostile/xmp-unreadable/pentax_bad_first_xmp.jpg", TWant::FaithfulOrRefused},
};

void PrintTo(const TCopyCase& c, std::ostream* os) {
    *os << c.File;
}

// Failures that say the machine got in the way, not what the file holds.
bool IsContentReason(TSaveFailure why) {
    switch (why) {
    case TSaveFailure::NoDestination:
    case TSaveFailure::FolderNotMade:
    case TSaveFailure::SourceUnreadable:
    case TSaveFailure::NotWritten:
    case TSaveFailure::NoFreeName:
    case TSaveFailure::NotPlaced:
    case TSaveFailure::TempReplaced:
    case TSaveFailure::FolderBusy:
    case TSaveFailure::Cancelled:
    case TSaveFailure::Stopped:
        return false;
    default:
        return true;
    }
}

QString WallText(const QDate& d, const QTime& t) {
    return d.toString(QStringLiteral("yyyy:MM:dd")) + QLatin1Char(' ') +
           t.toString(QStringLiteral("HH:mm:ss"));
}

// What the save made of a file: the plan it worked out and where the copy stands, or why there is none.
struct TSaveOutcome {
    QString NewTime; // "yyyy:MM:dd HH:mm:ss"
    qint64 ShiftSeconds = 0;
    bool WriteExif = false;
    QString Copy;
    int Why = -1; // the failure when not saved
    QString Log;
};

// The user's road for one file: the time line's capture time, the folder's shift, the plan, the run.
OV_CHILD_TASK(saveCorrectedCopy) {
    const QString source = args.value(0);
    TRenameFileParams params;
    params.FolderMode = 2;
    params.OutputFolder = args.value(1);
    params.ChangeName = false;
    params.ChangeFileDate = true;
    params.ChangeExif = true;
    const double original = GetItemDateTime(source, true, true);
    const std::vector<TSavePlanItem> plan = MakeSavePlan(
        {{source, original, IncSeconds(original, double(Shift))}}, params, {source}, TFoldersSelected());
    if (plan.size() != 1) return 3;
    QDate day;
    QTime clock;
    DaysToDateTime(plan[0].NewTime, day, clock);
    std::printf("plan %s|%lld|%d\n", qUtf8Printable(WallText(day, clock)),
                static_cast<long long>(plan[0].ShiftSeconds), plan[0].WriteExif ? 1 : 0);
    const std::atomic<bool> cancel{false};
    const TSaveSummary s = RunSavePlan(plan, cancel);
    if (s.Saved == 1)
        std::printf("saved %s\n", qUtf8Printable(s.Written.value(0)));
    else
        std::printf("refused %d\n", s.Failures.empty() ? -1 : int(s.Failures.front().Why));
    return 0;
}

TSaveOutcome Save(const QString& source, const QString& folder, QStringList& problems) {
    TSaveOutcome o;
    const ovtest::ChildRun run = ovtest::runChildTask("saveCorrectedCopy", {source, folder}, SaveLimitMs);
    o.Log = QString::fromUtf8(run.output);
    if (!run.started || run.timedOut || run.signal != 0 || run.exitCode != 0) {
        problems << QStringLiteral("the save did not end by itself (timed out %1, signal %2, exit %3): %4")
                        .arg(run.timedOut)
                        .arg(run.signal)
                        .arg(run.exitCode)
                        .arg(o.Log.right(2000));
        return o;
    }
    for (const QString& line : o.Log.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("plan "))) {
            const QStringList f = line.mid(5).split(QLatin1Char('|'));
            o.NewTime = f.value(0);
            o.ShiftSeconds = f.value(1).toLongLong();
            o.WriteExif = f.value(2) == QLatin1String("1");
        } else if (line.startsWith(QLatin1String("saved "))) {
            o.Copy = line.mid(6);
        } else if (line.startsWith(QLatin1String("refused "))) {
            o.Why = line.mid(8).toInt();
        }
    }
    if (o.NewTime.isEmpty() || (o.Copy.isEmpty() && o.Why < 0))
        problems << QStringLiteral("the save told nothing: %1").arg(o.Log.right(2000));
    return o;
}

// Everything that is wrong with the save of one file, in words a developer can act on.
QStringList Judge(const TCopyCase& c, const ovtest::TTagListing& sourceTags, const QByteArray& sourceBytes,
                  const TSaveOutcome& o, const QString& folder) {
    QStringList problems;
    const QDateTime newTime = QDateTime::fromString(o.NewTime, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    const QDateTime newWall(newTime.date(), newTime.time(), Qt::UTC);
    const bool saved = !o.Copy.isEmpty();
    const QStringList cannot = ovtest::DatesThatCannotMove(sourceTags, Shift, newWall);
    if (!saved) {
        const TSaveFailure why = static_cast<TSaveFailure>(o.Why);
        if (c.Want == TWant::Faithful || c.Want == TWant::NoNewDates || c.Want == TWant::Added ||
            c.Want == TWant::ImageDateInPlace)
            problems << QStringLiteral("not saved (reason %1)%2")
                            .arg(o.Why)
                            .arg(cannot.isEmpty() ? QString()
                                                  : QStringLiteral("; the table should want a refusal: ") +
                                                        cannot.join(QStringLiteral("; ")));
        else if (!IsContentReason(why))
            problems
                << QStringLiteral("not saved for a reason that is not about the file (reason %1)").arg(o.Why);
        else if (c.Reason && why != *c.Reason)
            problems << QStringLiteral("refused with reason %1, not %2").arg(o.Why).arg(int(*c.Reason));
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        if (!left.isEmpty())
            problems << QStringLiteral("left behind: %1").arg(left.join(QStringLiteral(", ")));
        return problems;
    }
    if (c.Want == TWant::Refused)
        problems << QStringLiteral("saved, though %1")
                        .arg(cannot.isEmpty() ? QStringLiteral("it should be refused")
                                              : cannot.join(QStringLiteral("; ")));
    const QString fileDate = QFileInfo(o.Copy).lastModified().toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (fileDate != o.NewTime)
        problems
            << QStringLiteral("the copy's file date is %1, not the new time %2").arg(fileDate, o.NewTime);
    if (c.Want == TWant::NoNewDates) {
        if (ovtest::readFile(o.Copy) != sourceBytes)
            problems << QStringLiteral("the copy is not its source byte for byte");
        return problems;
    }
    if (!o.WriteExif) problems << QStringLiteral("the plan asks no new EXIF dates");
    if (o.ShiftSeconds != Shift)
        problems << QStringLiteral("the plan moves the other dates by %1 s, not %2 s")
                        .arg(o.ShiftSeconds)
                        .arg(Shift);
    // The time line must have read the capture time the file itself gives.
    const QDateTime held = ovtest::HeldCaptureTime(sourceTags);
    if (held.isValid() && held.addSecs(Shift) != newWall)
        problems << QStringLiteral(
                        "the new time is %1, but the file's own capture time %2 moved by the shift is %3")
                        .arg(o.NewTime, held.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")),
                             held.addSecs(Shift).toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")));
    const QStringList differences = ovtest::JudgeCopy(sourceTags, ovtest::ReadAllTags(o.Copy), Shift, newWall,
                                                      c.Want != TWant::ImageDateInPlace);
    problems << differences;
    if (c.Want == TWant::Added) problems << ovtest::JudgeAddedBytes(sourceBytes, ovtest::readFile(o.Copy));
    return problems;
}

class FaithfulCopy : public testing::TestWithParam<TCopyCase> {};

TEST_P(FaithfulCopy, IsItsSourceWithTheDatesMovedOrRefused) {
    const TCopyCase& c = GetParam();
    const QString dir = ovtest::sandboxRoot() + "/faithful/";
    QDir(dir).removeRecursively();
    const QString source = ovtest::copyInto(ovtest::testFixture(c.File), dir + "in");
    ASSERT_FALSE(source.isEmpty());
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(SourceFileDate, QFileDevice::FileModificationTime));
    }
    const QByteArray before = ovtest::readFile(source);
    const ovtest::TTagListing sourceTags = ovtest::ReadAllTags(source);
    ASSERT_TRUE(sourceTags.Error.isEmpty()) << qPrintable(sourceTags.Error);

    QStringList problems;
    const TSaveOutcome o = Save(source, dir + "out", problems);
    EXPECT_EQ(ovtest::readFile(source), before) << "the source changed";
    if (problems.isEmpty()) problems = Judge(c, sourceTags, before, o, dir + "out");
    std::printf("%s: %s\n", c.File,
                o.Copy.isEmpty() ? qUtf8Printable(QStringLiteral("refused, reason %1").arg(o.Why)) : "saved");
    if (problems.isEmpty()) {
        if (c.NotYet) std::printf("%s is right now: its note can go (%s)\n", c.File, c.NotYet);
        return;
    }
    const std::string list = ("\n  " + problems.join(QStringLiteral("\n  "))).toStdString();
    if (c.NotYet) GTEST_SKIP() << "not faithful yet: " << c.NotYet << list;
    FAIL() << c.File << list;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FaithfulCopy, testing::ValuesIn(Cases));
INSTANTIATE_TEST_SUITE_P(Hostile, FaithfulCopy, testing::ValuesIn(HostileCases));

// A new sample gets its row: every file of the picture folders is in the table, every hostile save input too.
TEST(FaithfulCopyTable, HasARowForEveryFixture) {
    QSet<QString> listed;
    for (const TCopyCase& c : Cases)
        listed << QString::fromLatin1(c.File);
    for (const TCopyCase& c : HostileCases)
        listed << QString::fromLatin1(c.File);
    const QString root = QDir::cleanPath(ovtest::testFixture(QString()));
    QStringList missing;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(root).relativeFilePath(it.next());
        const bool hostileSave = rel.startsWith(QLatin1String("hostile/save-")) ||
                                 rel.startsWith(QLatin1String("hostile/xmp-unreadable/")) ||
                                 rel.startsWith(QLatin1String("hostile/exif-offsets/"));
        // Time series and the video tools' reports are no pictures.
        if ((rel.startsWith(QLatin1String("hostile/")) && !hostileSave) ||
            rel.startsWith(QLatin1String("sync/")) || rel.startsWith(QLatin1String("probe/")))
            continue;
        const QString suffix = QFileInfo(rel).suffix();
        if (suffix == QLatin1String("md") || suffix == QLatin1String("py") || suffix == QLatin1String("sh"))
            continue;
        if (!listed.contains(rel)) missing << rel;
    }
    EXPECT_TRUE(missing.isEmpty()) << qPrintable(missing.join(QStringLiteral(", ")));
    for (const QString& file : std::as_const(listed))
        EXPECT_TRUE(QFileInfo::exists(root + '/' + file)) << qPrintable(file);
}

} // namespace
