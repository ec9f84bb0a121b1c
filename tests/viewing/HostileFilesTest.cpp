// Damaged files made to hurt their readers: each is read by everything the program does with a file it shows
// (thumbnail, capture time, information panel), in a copy of the test program of its own, so that a hang,
// a crash or a runaway allocation fails the test instead of taking it down.
#include "browser/strip/StripItemData.h"
#include "common/DayCounts.h"
#include "common/FileRoutines.h"
#include "common/PolyDib.h"
#include "common/SessionHelpers.h"
#include "common/Thumbnails.h"
#include "main/saving/Saving.h"
#include "platform/imaging/ImageBudget.h"
#include "platform/imaging/ImageFiles.h"
#include "platform/imaging/ImagingSession.h"
#include "platform/metadata/QlioHelper.h"
#include "support/ChildTask.h"
#include "support/TestSupport.h"
#include "viewing/ExifIpts.h"
#include "viewing/ImageView.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

// Well under a second each; the limit only tells a hang from slowness.
constexpr int HangLimitMs = 10000;
// Decoding 154 megapixels takes about 2 s on an idle machine and many times that when every core is busy.
constexpr int LargeDecodeLimitMs = 120000;
// What showing one picture may take at its peak, the program's own code and libraries included.
constexpr long PeakMemoryLimitKb = 300 * 1024;

// A grey baseline JPEG of any size whose every 8 x 8 block is flat: one-bit Huffman codes for "no change"
// and "end of block" make each block two bits, so the file is real and small.
QByteArray FlatGreyJpeg(int width, int height) {
    QByteArray j("\xFF\xD8", 2);
    j += QByteArray("\xFF\xDB\x00\x43\x00", 5) + QByteArray(64, '\x01');
    j += QByteArray("\xFF\xC0\x00\x0B\x08", 5);
    j += char(height >> 8);
    j += char(height & 0xFF);
    j += char(width >> 8);
    j += char(width & 0xFF);
    j += QByteArray("\x01\x01\x11\x00", 4);
    for (const char table : {'\x00', '\x10'}) {
        j += QByteArray("\xFF\xC4\x00\x14", 4);
        j += table;
        j += '\x01';
        j += QByteArray(15, '\0');
        j += '\x00';
    }
    j += QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    const qint64 blocks = qint64((width + 7) / 8) * ((height + 7) / 8);
    j += QByteArray(qsizetype((blocks * 2 + 7) / 8), '\0');
    j += QByteArray("\xFF\xD9", 2);
    return j;
}

// The fixtures of one hostile folder, each also under a picture's name, so that it is known by content.
QStringList HostileFiles(const QString& folder, const QString& otherSuffix, const QTemporaryDir& dir) {
    QStringList files;
    for (const QString& name : QDir(ovtest::testFixture("hostile/" + folder)).entryList(QDir::Files)) {
        const QString file = ovtest::testFixture("hostile/" + folder + "/" + name);
        files << file << ovtest::copyInto(file, dir.path(), QFileInfo(name).completeBaseName() + otherSuffix);
    }
    return files;
}

} // namespace

// Prints what each reader made of the file: "<thumbnail bytes> <capture date> <EXIF lines>".
OV_CHILD_TASK(readAsShown) {
    for (const QString& file : args) {
        QByteArray thumb;
        TImgInfo info;
        MakeSafeThumb(file, thumb, info, nullptr, false);
        TImgInfo described;
        LoadImageInfo(file, true, described);
        const double captured = GetExifCaptureDate(file);
        TExifIptsObj panel;
        panel.FileName = file;
        panel.Reload();
        std::printf("%d %s %d\n", int(thumb.size()),
                    HasDateTime(captured) ? qPrintable(QString::number(captured)) : "none",
                    int(panel.ExifList.size()));
    }
    return 0;
}

TEST(HostileFiles, VideosAreReadQuicklyWithoutCrashing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList files = HostileFiles("video", ".jpg", dir);
    ASSERT_EQ(files.size(), 10);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        // Each read runs ffmpeg and ffprobe three times: outside programs whose start alone takes seconds on
        // a loaded machine.
        const ovtest::ChildRun run = ovtest::runChildTask("readAsShown", {file}, HangLimitMs * 3);
        ASSERT_TRUE(run.started);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        // No capture date and no tags from the metadata library: what is known of a video comes from ffprobe.
        EXPECT_TRUE(run.output.contains(" none ")) << run.output.toStdString();
    }
}

// Shows one picture as the program does: its thumbnail, the viewer and the information panel. Prints
// "<thumbnail bytes> <viewer error key or the picture's size>".
OV_CHILD_TASK(showPicture) {
    const QString file = args.value(0);
    QByteArray thumb;
    TImgInfo info;
    MakeSafeThumb(file, thumb, info, nullptr, false);
    QString error;
    ImageSession* session = LoadViewerImage(file, error);
    QString viewed = error;
    if (session) {
        const QImage picture = session->image();
        viewed = QStringLiteral("%1x%2").arg(picture.width()).arg(picture.height());
        ql_cDestroySession(session);
    }
    TExifIptsObj panel;
    panel.FileName = file;
    panel.Reload();
    std::printf("%d %s\n", int(thumb.size()), qPrintable(viewed));
    return 0;
}

TEST(HostileFiles, HugePicturesAreRefusedWithinBoundedMemory) {
    // Small files whose headers claim pictures of 256 to 900 megapixels once took gigabytes. A JPEG whose
    // data ends long before its picture is damaged; the others are above the pixel budget and cannot be read
    // at a smaller scale, as is the camera RAW file that claims 600 megapixels of sensor data.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString raw = ovtest::copyInto(ovtest::testFixture("formats/DNG.dng"), dir.path(), "huge.dng");
    ovtest::runTool("exiftool", {"-q", "-overwrite_original", "-SubIFD:ImageWidth=30000",
                                 "-SubIFD:ImageHeight=20000", raw});
    ASSERT_EQ(ovtest::runTool("exiftool", {"-s3", "-SubIFD:ImageWidth", raw}).trimmed(), "30000");
    const struct {
        QString file;
        const char* viewer;
    } cases[] = {
        {ovtest::testFixture("hostile/huge/jpeg_sof30000_tiny.jpg"), "ER_Q_CANNOT_LOAD"},
        {ovtest::testFixture("hostile/huge/00142_Canon_PowerShot_S40_sofdims.jpg"), "ER_Q_CANNOT_LOAD"},
        {ovtest::testFixture("hostile/huge/png_gray_16000.png"), "ER_IMAGE_TOO_LARGE"},
        {ovtest::testFixture("hostile/huge/tiff_deflate_20000.tif"), "ER_IMAGE_TOO_LARGE"},
        {raw, "ER_IMAGE_TOO_LARGE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const ovtest::ChildRun run = ovtest::runChildTask("showPicture", {c.file}, HangLimitMs * 3);
        ASSERT_TRUE(run.started);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.signal, 0);
        ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
        // No thumbnail, so the strip shows its "cannot be shown" picture; the viewer tells why it shows none.
        EXPECT_EQ(run.output.trimmed().split('\n').last(), QByteArray("0 ") + c.viewer)
            << run.output.toStdString();
        EXPECT_LT(run.maxRssKb, PeakMemoryLimitKb);
    }
}

// Loads the file as a thumbnail into 300 x 300 and whole; prints both sizes.
OV_CHILD_TASK(loadScaled) {
    std::unique_ptr<ImageSession> session(ql_cNewSession());
    const bool thumb = ql_cLoadThumbnailExW(session.get(), args.value(0), 300, 300, 6);
    const QSize thumbSize = session->image().size();
    const bool whole = ql_cLoadImageW(session.get(), args.value(0), 0);
    const QSize wholeSize = session->image().size();
    std::printf("%d %dx%d %d %dx%d\n", int(thumb), thumbSize.width(), thumbSize.height(), int(whole),
                wholeSize.width(), wholeSize.height());
    return 0;
}

TEST(HostileFiles, AJpegAboveTheBudgetIsDecodedScaled) {
    // 201 megapixels in a real 800 KB JPEG: its DCT scaling makes a smaller picture without the whole.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("flat.jpg");
    ASSERT_TRUE(ovtest::writeFile(file, FlatGreyJpeg(16384, 12288)));
    ASSERT_FALSE(FitsPixelBudget(16384, 12288));
    const ovtest::ChildRun run = ovtest::runChildTask("loadScaled", {file}, LargeDecodeLimitMs);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    int thumbOk = 0, tw = 0, th = 0, wholeOk = 0, ww = 0, wh = 0;
    ASSERT_EQ(
        std::sscanf(run.output.constData(), "%d %dx%d %d %dx%d", &thumbOk, &tw, &th, &wholeOk, &ww, &wh), 6)
        << run.output.toStdString();
    EXPECT_EQ(thumbOk, 1);
    EXPECT_EQ(QSize(tw, th), QSize(300, 225));
    EXPECT_EQ(wholeOk, 1);
    // The largest eighth that fits: 7/8 of each side.
    EXPECT_EQ(QSize(ww, wh), QSize(14336, 10752));
    EXPECT_TRUE(FitsPixelBudget(ww, wh));
}

// Decodes the file's bytes as the program decodes a JPEG held in memory (a stored thumbnail, a video frame, a
// RAW file's preview); prints "<session loaded> <its size> <bitmap size>".
OV_CHILD_TASK(loadScaledFromMemory) {
    const QByteArray bytes = ovtest::readFile(args.value(0));
    std::unique_ptr<ImageSession> session(ql_cNewSession());
    const bool loaded = ql_cLoadJpegFromMemory(session.get(), bytes);
    const QSize sessionSize = session->image().size();
    session.reset();
    QImage bitmap;
    LoadBitmapFromJpegStream(bytes, bitmap);
    std::printf("%d %dx%d %dx%d\n", int(loaded), sessionSize.width(), sessionSize.height(), bitmap.width(),
                bitmap.height());
    return 0;
}

TEST(HostileFiles, AJpegAboveTheBudgetInMemoryIsDecodedScaledToo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("flat.jpg");
    ASSERT_TRUE(ovtest::writeFile(file, FlatGreyJpeg(16384, 12288)));
    const ovtest::ChildRun run = ovtest::runChildTask("loadScaledFromMemory", {file}, LargeDecodeLimitMs);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    int loaded = 0, sw = 0, sh = 0, bw = 0, bh = 0;
    const QByteArray last = run.output.trimmed().split('\n').last();
    ASSERT_EQ(std::sscanf(last.constData(), "%d %dx%d %dx%d", &loaded, &sw, &sh, &bw, &bh), 5)
        << run.output.toStdString();
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(QSize(sw, sh), QSize(14336, 10752));
    EXPECT_EQ(QSize(bw, bh), QSize(14336, 10752));
}

namespace {
// The reason a copy was not saved, as the enum names it.
const char* FailureName(TSaveFailure why) {
    switch (why) {
    case TSaveFailure::NoDestination:
        return "NoDestination";
    case TSaveFailure::FolderNotMade:
        return "FolderNotMade";
    case TSaveFailure::SourceUnreadable:
        return "SourceUnreadable";
    case TSaveFailure::NotWritten:
        return "NotWritten";
    case TSaveFailure::MetadataUnreadable:
        return "MetadataUnreadable";
    case TSaveFailure::DatesNotVerified:
        return "DatesNotVerified";
    case TSaveFailure::DateOutOfRange:
        return "DateOutOfRange";
    case TSaveFailure::DatesInOtherBlocks:
        return "DatesInOtherBlocks";
    case TSaveFailure::DatesNotWritable:
        return "DatesNotWritable";
    case TSaveFailure::NoPlaceForDates:
        return "NoPlaceForDates";
    case TSaveFailure::NoRoomForDates:
        return "NoRoomForDates";
    case TSaveFailure::ExifDateUnread:
        return "ExifDateUnread";
    case TSaveFailure::CopyUnreadable:
        return "CopyUnreadable";
    case TSaveFailure::CopyDiffers:
        return "CopyDiffers";
    case TSaveFailure::NoFreeName:
        return "NoFreeName";
    case TSaveFailure::NotPlaced:
        return "NotPlaced";
    case TSaveFailure::TempReplaced:
        return "TempReplaced";
    case TSaveFailure::FolderBusy:
        return "FolderBusy";
    case TSaveFailure::Cancelled:
        return "Cancelled";
    case TSaveFailure::Stopped:
        return "Stopped";
    }
    return "?";
}

QString SizeText(const QSize& size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// A capture date as the EXIF text, "none" for none.
QString CaptureText(double time) {
    if (!HasDateTime(time)) return QStringLiteral("none");
    const QDateTime wall = DaysToQDateTime(time);
    return wall.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"));
}
} // namespace

// One routine the program runs on a file it lists, by name, with its result on a line of its own after "@":
// "thumbnail" (the strip's: its size, or none), "loading" (the viewer's: the picture's size or the reason for
// none), "information" (the picture's size, the capture date the time line takes, whether the information
// panel lists EXIF tags), "rotation" (a quarter turn of a copy) and "saving" (a corrected copy with new EXIF
// dates an hour before the capture time: saved with the copy's capture date, or not saved and why).
OV_CHILD_TASK(runRoutine) {
    const QString routine = args.value(0);
    const QString file = args.value(1);
    QString result;
    if (routine == "thumbnail") {
        QByteArray thumb;
        TImgInfo info;
        MakeSafeThumb(file, thumb, info, nullptr, false);
        QImage picture;
        if (!thumb.isEmpty()) LoadBitmapFromJpegStream(thumb, picture);
        result = thumb.isEmpty()    ? QStringLiteral("none")
                 : picture.isNull() ? "undecodable"
                                    : SizeText(picture.size());
    } else if (routine == "loading") {
        QString error;
        ImageSession* session = LoadViewerImage(file, error);
        result = error;
        if (session) {
            result = SizeText(session->image().size());
            ql_cDestroySession(session);
        }
    } else if (routine == "information") {
        TImgInfo info;
        LoadImageInfo(file, true, info);
        TExifIptsObj panel;
        panel.FileName = file;
        panel.Reload();
        result = QStringLiteral("%1, taken %2, %3")
                     .arg(SizeText(QSize(info.Width, info.Height)), CaptureText(GetExifCaptureDate(file)),
                          panel.ExifList.isEmpty() ? "no EXIF listed" : "EXIF listed");
    } else if (routine == "rotation") {
        QTemporaryDir scratch;
        const QString copy = ovtest::copyInto(file, scratch.path());
        result = "turned";
        if (!RotateImageFileLossless(copy, 1, false)) {
            const TQlLoadError refusal = ql_GetRotationRefusal(copy);
            result = refusal == TQlLoadError::TooLarge  ? "too large"
                     : refusal == TQlLoadError::Damaged ? "damaged"
                                                        : "not turned";
            result += ovtest::readFile(copy) == ovtest::readFile(file) ? ", the copy unchanged"
                                                                       : ", the copy changed";
        }
    } else if (routine == "saving") {
        // As the save plans it: the time the time line took (the file's capture date, else a file date).
        QTemporaryDir out;
        const double captured = GetExifCaptureDate(file);
        const double original = HasDateTime(captured) ? captured : 41765.25;
        TRenameFileParams params;
        params.FolderMode = 2;
        params.OutputFolder = out.path();
        params.ChangeName = false;
        params.ChangeExif = true;
        const std::vector<TSavePlanItem> plan =
            MakeSavePlan({{file, original, ShiftTime(original, -1.0L / 24)}}, params, {file}, {});
        TNotSaved failure;
        QString written;
        if (plan.size() != 1) {
            result = "not planned";
        } else if (SaveOneFile(plan[0], &written, &failure) == TSaveResult::Failed) {
            result = QStringLiteral("not saved: ") + FailureName(failure.Why);
        } else {
            TQlioHelper copy;
            const bool read = copy.LoadFromFile(written) && copy.BuildTagMap();
            const QString date = read ? copy.GetMapTagString("Exif.Photo.DateTimeOriginal") : QString();
            result = QStringLiteral("saved, taken ") + (date.isEmpty() ? QStringLiteral("none") : date);
        }
    } else {
        return 2;
    }
    std::printf("@%s %s\n", qPrintable(routine), qPrintable(result));
    return 0;
}

namespace {
// What each hostile file gives every routine the program runs on it. A file that holds no picture gets no
// thumbnail (the strip shows its "cannot be shown" picture) and the viewer says why; a turn that cannot be
// made leaves the file as it was; a copy that would not be the source with its dates moved is not saved.
struct THostileCase {
    const char* File; // under tests/fixtures/hostile/
    const char* Information;
    const char* Loading;
    const char* Thumbnail;
    const char* Rotation;
    const char* Saving;
};

const THostileCase HostileCases[] = {
    // A damaged catalogue: no picture, saved as a file of no picture kind (its name and file date).
    {"catalogue-sql/quenvar.dat", "0x0, taken none, no EXIF listed", "ER_DATA_NOT_SUPPORTED", "none",
     "not turned, the copy unchanged", "saved, taken none"},
    // Dates before 1899-12-30: the copy takes the capture time moved by the shift, across day zero too.
    {"dates-before-1900/y1850.jpg", "100x68, taken 1850:06:01 12:00:00, EXIF listed", "100x68", "100x68",
     "turned", "saved, taken 1850:06:01 11:00:00"},
    {"dates-before-1900/y1899.jpg", "100x68, taken 1899:12:30 00:30:00, EXIF listed", "100x68", "100x68",
     "turned", "saved, taken 1899:12:29 23:30:00"},
    // Headers claiming pictures of 256 to 900 megapixels: a JPEG whose data ends long before its picture is
    // damaged, the others are above the pixel budget; none is turned. The copy's dates move all the same.
    {"huge/00142_Canon_PowerShot_S40_sofdims.jpg", "32768x16384, taken 2003:12:14 12:01:44, EXIF listed",
     "ER_Q_CANNOT_LOAD", "none", "too large, the copy unchanged", "saved, taken 2003:12:14 11:01:44"},
    {"huge/jpeg_sof30000_tiny.jpg", "30000x30000, taken none, no EXIF listed", "ER_Q_CANNOT_LOAD", "none",
     "too large, the copy unchanged", "saved, taken 2014:05:06 05:00:00"},
    {"huge/png_gray_16000.png", "16000x16000, taken none, no EXIF listed", "ER_IMAGE_TOO_LARGE", "none",
     "too large, the copy unchanged", "saved, taken 2014:05:06 05:00:00"},
    {"huge/tiff_deflate_20000.tif", "20000x20000, taken none, EXIF listed", "ER_IMAGE_TOO_LARGE", "none",
     "too large, the copy unchanged", "saved, taken 2014:05:06 05:00:00"},
    // Garbage before the markers, then a frame of 49157 x 27397 the decoder finds past it: the header walk
    // finds it too, and its 613 bytes cannot hold it.
    {"jpeg-resync/garbage-before-huge-frame.jpg", "49157x27397, taken none, no EXIF listed",
     "ER_Q_CANNOT_LOAD", "none", "too large, the copy unchanged", "not saved: MetadataUnreadable"},
    // Damaged PNG chunk lengths: nothing of them can be read but, by our own date readers, a date before the
    // damaged chunk.
    {"png-length/01361_PNG_p_rawprofile+p_len.png", "0x0, taken 2008:05:04 16:47:24, no EXIF listed",
     "ER_Q_CANNOT_LOAD", "none", "damaged, the copy unchanged", "not saved: MetadataUnreadable"},
    {"png-length/01521_PNG_p_len.png", "0x0, taken none, no EXIF listed", "ER_Q_CANNOT_LOAD", "none",
     "damaged, the copy unchanged", "not saved: MetadataUnreadable"},
    // NEF headers claiming 93 and 140 megapixels: refused; their dates are read and move.
    {"raw-dims/01848_Nikon_t_makernote+t_dims_huge.nef", "46340x2014, taken 2004:06:09 16:02:35, EXIF listed",
     "ER_Q_CANNOT_LOAD", "none", "not turned, the copy unchanged", "saved, taken 2004:06:09 15:02:35"},
    {"raw-dims/01937_Nikon_t_dims_huge.nef", "3039x46341, taken 2004:06:09 16:02:35, EXIF listed",
     "ER_Q_CANNOT_LOAD", "none", "not turned, the copy unchanged", "saved, taken 2004:06:09 15:02:35"},
    // Nested RIFF chunks, once under a picture's name: refused by content.
    {"riff-nest/riffnest_40000.avi", "0x0, taken none, no EXIF listed", "ER_DATA_NOT_SUPPORTED", "none",
     "not turned, the copy unchanged", "saved, taken none"},
    {"riff-nest/riffnest_40000.jpg", "0x0, taken none, no EXIF listed", "ER_Q_CANNOT_LOAD", "none",
     "not turned, the copy unchanged", "not saved: MetadataUnreadable"},
    // JPEG frame headers claiming huge pictures: not turned, the file as it was.
    {"rotate-huge/00291_Fujifilm_FinePix_E500_j_sof_dims+xt_date_mess.jpg",
     "16383x65500, taken 2006:08:17 09:24:48, EXIF listed", "ER_Q_CANNOT_LOAD", "none",
     "too large, the copy unchanged", "saved, taken 2006:08:17 08:24:48"},
    {"rotate-huge/00624_image01088_j_sof_dims.jpg", "30000x30000, taken 2010:04:13 09:37:22, EXIF listed",
     "ER_Q_CANNOT_LOAD", "none", "too large, the copy unchanged", "saved, taken none"},
    {"rotate-huge/00901_landscape_3_xt_count_huge+j_sof_dims.jpg", "30000x46000, taken none, EXIF listed",
     "ER_Q_CANNOT_LOAD", "none", "too large, the copy unchanged", "saved, taken 2014:05:06 05:00:00"},
    // A TIFF before and after a lossless turn (orientation 101): read, shown and turned like any other.
    {"rotate-orientation/after_rotate_cw.tif", "240x320, taken 2008:05:30 15:56:01, EXIF listed", "240x320",
     "225x300", "turned", "saved, taken 2008:05:30 14:56:01"},
    {"rotate-orientation/before.tif", "320x240, taken 2008:05:30 15:56:01, EXIF listed", "320x240", "300x225",
     "turned", "saved, taken 2008:05:30 14:56:01"},
    // Capture dates in further EXIF segments or XMP packets: every copy moves, or the copy is not saved (the
    // two-segment file's time is its second segment's original date, which our readers find where the
    // library, reading the first segment only, finds none).
    {"save-dates/00040_landscape_6_j_two_exif.jpg", "450x600, taken 2003:12:14 12:01:44, EXIF listed",
     "600x450", "300x225", "turned", "saved, taken none"},
    {"save-dates/00053_Nikon_D70_j_xmp_ext.jpg", "100x66, taken 2008:03:15 09:52:01, EXIF listed", "100x66",
     "100x66", "turned", "not saved: DatesInOtherBlocks"},
    {"save-dates/00586_Sony_HDR-HC3_j_dup_seg.jpg", "100x64, taken 2007:06:15 04:42:32, EXIF listed",
     "100x64", "100x64", "turned", "saved, taken 2007:06:15 03:42:32"},
    {"save-dates/y9999.jpg", "100x68, taken 9999:12:31 23:30:00, EXIF listed", "100x68", "100x68", "turned",
     "saved, taken 9999:12:31 22:30:00"},
    // Damaged strip tables and entry counts: dates written in place leave the picture data as it is; a file
    // whose directories cannot be read whole gets none added. A strip past the end is not turned.
    {"save-picture/01121_ExifTool_t_entries_huge.tif", "0x0, taken none, no EXIF listed", "ER_Q_CANNOT_LOAD",
     "none", "not turned, the copy unchanged", "not saved: MetadataUnreadable"},
    {"save-picture/01286_gen_deflate_t_dup_entry+t_strip_huge.tif",
     "320x240, taken 2008:05:30 15:56:01, EXIF listed", "320x240", "300x225", "damaged, the copy unchanged",
     "saved, taken 2008:05:30 14:56:01"},
    {"save-picture/01688_CanonRaw_t_entries_huge.cr2", "0x0, taken none, no EXIF listed", "ER_Q_CANNOT_LOAD",
     "none", "not turned, the copy unchanged", "not saved: MetadataUnreadable"},
    {"save-picture/02020_DNG_t_entries_huge.dng", "0x0, taken none, no EXIF listed", "ER_Q_CANNOT_LOAD",
     "none", "not turned, the copy unchanged", "not saved: MetadataUnreadable"},
    {"save-picture/02072_DNG_t_strip_huge.dng", "3474x2314, taken 2005:08:03 18:59:18, EXIF listed",
     "ER_Q_CANNOT_LOAD", "none", "not turned, the copy unchanged", "saved, taken 2005:08:03 17:59:18"},
    // Damaged EXIF structures: a copy whose new dates do not read back is not saved.
    {"save-unverified/00059_Canon_40D_exif_strip_bad.jpg", "100x68, taken 2008:05:30 15:56:01, EXIF listed",
     "100x68", "100x68", "turned", "not saved: DatesNotWritable"},
    {"save-unverified/00200_Canon_PowerShot_S40_exif_strip_bad+seg_drop.jpg",
     "480x360, taken 2003:12:14 12:01:44, EXIF listed", "480x360", "300x225", "turned",
     "not saved: DatesNotWritable"},
    {"save-unverified/00233_Fujifilm_FinePix_E500_exif_dup_entry+seg_drop.jpg",
     "59x100, taken 2006:08:17 09:24:48, EXIF listed", "ER_Q_CANNOT_LOAD", "none",
     "not turned, the copy unchanged", "saved, taken 2006:08:17 08:24:48"},
    {"save-unverified/00480_Nikon_D70_exif_dup_entry+insert.jpg",
     "0x0, taken 2008:03:15 09:52:01, EXIF listed", "ER_Q_CANNOT_LOAD", "none",
     "not turned, the copy unchanged", "saved, taken 2008:03:15 08:52:01"},
    {"save-unverified/00839_Panasonic_DMC-FZ30_exif_valoff_overlap.jpg",
     "100x75, taken 2008:07:16 11:33:20, EXIF listed", "100x75", "100x75", "turned",
     "not saved: DatesNotWritable"},
    {"save-unverified/00863_Panasonic_DMC-FZ30_bitflip.jpg", "100x75, taken 2008:07:16 11:33:20, EXIF listed",
     "100x75", "100x75", "turned", "not saved: DatesNotWritable"},
    {"save-unverified/01940_PNG_ch_drop.png", "0x0, taken none, EXIF listed", "ER_Q_CANNOT_LOAD", "none",
     "not turned, the copy unchanged", "saved, taken 2014:05:06 05:00:00"},
    {"save-unverified/01996_PNG_text_huge+ch_drop.png", "0x0, taken none, EXIF listed", "ER_Q_CANNOT_LOAD",
     "none", "not turned, the copy unchanged", "saved, taken 2014:05:06 05:00:00"},
    {"save-unverified/02007_PNG_ihdr_dims+bitflip.png", "0x0, taken none, no EXIF listed", "ER_Q_CANNOT_LOAD",
     "none", "not turned, the copy unchanged", "not saved: MetadataUnreadable"},
    // Its maker note's type is one nobody knows, which hides no date; its IFD0 DateTime claims 276 bytes.
    {"save-unverified/02201_CanonRaw_dims_huge+bitflip.cr2", "0x0, taken 2005:08:03 18:59:18, EXIF listed",
     "ER_Q_CANNOT_LOAD", "none", "not turned, the copy unchanged", "not saved: DatesNotWritable"},
    // QuickTime files that hurt the metadata library: what is known of them comes from ffprobe; a video
    // keeps its bytes and gets its name and file date only.
    {"video/quicktime_hang_movieheader.mov", "0x0, taken none, no EXIF listed", "ER_DATA_NOT_SUPPORTED",
     "none", "not turned, the copy unchanged", "saved, taken none"},
    {"video/quicktime_hang_multipleentries.mov", "0x0, taken none, EXIF listed", "ER_DATA_NOT_SUPPORTED",
     "none", "not turned, the copy unchanged", "saved, taken none"},
    {"video/quicktime_hang_sampledesc.mov", "0x0, taken none, EXIF listed", "ER_DATA_NOT_SUPPORTED", "none",
     "not turned, the copy unchanged", "saved, taken none"},
    {"video/quicktime_hang_timetosample.mov", "0x0, taken none, no EXIF listed", "ER_DATA_NOT_SUPPORTED",
     "none", "not turned, the copy unchanged", "saved, taken none"},
    {"video/quicktime_heap_overflow_userdata.mov", "0x0, taken none, EXIF listed", "ER_DATA_NOT_SUPPORTED",
     "none", "not turned, the copy unchanged", "saved, taken none"},
};

void PrintTo(const THostileCase& c, std::ostream* os) {
    *os << c.File;
}

class HostileFile : public testing::TestWithParam<THostileCase> {};

// Runs each routine on the file in a child of its own: each ends within the limit, well within the memory
// bound, with the result the case gives.
void ExpectEachRoutineEndsQuickly(const QString& file, const THostileCase& c) {
    const std::pair<const char*, const char*> routines[] = {{"information", c.Information},
                                                            {"loading", c.Loading},
                                                            {"thumbnail", c.Thumbnail},
                                                            {"rotation", c.Rotation},
                                                            {"saving", c.Saving}};
    for (const auto& [routine, expected] : routines) {
        SCOPED_TRACE(routine);
        const ovtest::ChildRun run = ovtest::runChildTask("runRoutine", {routine, file}, HangLimitMs);
        ASSERT_TRUE(run.started);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_LT(run.maxRssKb, PeakMemoryLimitKb);
        QByteArray result;
        for (const QByteArray& line : run.output.split('\n'))
            if (line.startsWith('@')) result = line.mid(1);
        EXPECT_EQ(result.toStdString(), std::string(routine) + ' ' + expected) << run.output.toStdString();
    }
}
} // namespace

TEST_P(HostileFile, EachRoutineEndsQuicklyWithItsResult) {
    const THostileCase& c = GetParam();
    const QString file = ovtest::testFixture(QString("hostile/") + c.File);
    ASSERT_TRUE(QFileInfo::exists(file));
    ExpectEachRoutineEndsQuickly(file, c);
}

// A file recovered or cut off on a memory card: its start of image, then 100 MB of zeros that hold no
// marker. Each routine looks through no more of them than a header walk passes over.
TEST(HostileFiles, AStartOfImageFollowedByZerosIsReadQuickly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("recovered.jpg");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write("\xFF\xD8", 2), 2);
        const QByteArray zeros(1 << 20, '\0');
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(f.write(zeros), zeros.size());
    }
    ExpectEachRoutineEndsQuickly(file, {"", "0x0, taken none, no EXIF listed", "ER_Q_CANNOT_LOAD", "none",
                                        "not turned, the copy unchanged", "not saved: MetadataUnreadable"});
}

// Each file is a test of its own, named by its path under hostile/.
INSTANTIATE_TEST_SUITE_P(HostileFiles, HostileFile, testing::ValuesIn(HostileCases));
