// Damaged files made to hurt their readers: each is read by everything the program does with a file it shows
// (thumbnail, capture time, information panel), in a copy of the test program of its own, so that a hang,
// a crash or a runaway allocation fails the test instead of taking it down.
#include "browser/strip/StripItemData.h"
#include "common/PolyDib.h"
#include "common/SessionHelpers.h"
#include "common/Thumbnails.h"
#include "main/saving/Saving.h"
#include "platform/imaging/ImageBudget.h"
#include "platform/imaging/ImageFiles.h"
#include "platform/imaging/ImagingSession.h"
#include "support/ChildTask.h"
#include "support/TestSupport.h"
#include "viewing/ExifIpts.h"
#include "viewing/ImageView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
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
        std::printf("%d %g %d\n", int(thumb.size()), captured, int(panel.ExifList.size()));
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
        EXPECT_TRUE(run.output.contains(" 0 ")) << run.output.toStdString();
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

// One routine the program runs on each file it lists, by name: "thumbnail" (the strip's), "loading" (the
// viewer's) or "information" (the image information and the information panel). Prints the routine's name
// and its result: the thumbnail's bytes, the viewer's error key or picture size, the picture size the
// information found and its number of EXIF lines.
OV_CHILD_TASK(runRoutine) {
    const QString routine = args.value(0);
    const QString file = args.value(1);
    if (routine == "rotation") {
        // A quarter turn of a copy: "rotation turned", or refused with the copy as it was.
        QTemporaryDir scratch;
        const QString copy = ovtest::copyInto(file, scratch.path());
        QByteArray result = "turned";
        if (!RotateImageFileLossless(copy, 1, false)) {
            const TQlLoadError refusal = ql_GetRotationRefusal(copy);
            result = refusal == TQlLoadError::TooLarge  ? "too large"
                     : refusal == TQlLoadError::Damaged ? "damaged"
                                                        : "not turned";
            result += ovtest::readFile(copy) == ovtest::readFile(file) ? ", the copy unchanged"
                                                                       : ", the copy changed";
        }
        std::printf("rotation %s\n", result.constData());
        return 0;
    }
    if (routine == "thumbnail") {
        QByteArray thumb;
        TImgInfo info;
        MakeSafeThumb(file, thumb, info, nullptr, false);
        std::printf("thumbnail %d\n", int(thumb.size()));
    } else if (routine == "loading") {
        QString error;
        ImageSession* session = LoadViewerImage(file, error);
        if (session) {
            const QSize size = session->image().size();
            error = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            ql_cDestroySession(session);
        }
        std::printf("loading %s\n", qPrintable(error));
    } else if (routine == "information") {
        TImgInfo info;
        LoadImageInfo(file, true, info);
        TExifIptsObj panel;
        panel.FileName = file;
        panel.Reload();
        std::printf("information %dx%d %d\n", info.Width, info.Height, int(panel.ExifList.size()));
    } else if (routine == "saving") {
        // A corrected copy with new EXIF dates into a scratch folder: saved, or not saved and why.
        QTemporaryDir out;
        TSavePlanItem item;
        item.Source = file;
        item.Folder = out.path() + '/';
        item.Name = QFileInfo(file).fileName();
        item.NewTime = item.FileTime = 41765.25;
        item.WriteExif = true;
        item.ShiftSeconds = 3600;
        TNotSaved failure;
        const bool saved = SaveOneFile(item, nullptr, &failure) != TSaveResult::Failed;
        std::printf("saving %s %d\n", saved ? "saved" : "not saved", saved ? 0 : int(failure.Why));
    } else {
        return 2;
    }
    return 0;
}

TEST(HostileFiles, SecondRoundEndsQuicklyWithAClearResult) {
    // Nested RIFF chunks once sent the RAW decoder's parser down until the stack ran out (also under a
    // picture's name); damaged PNG chunk lengths, NEF headers claiming 93 and 140 megapixels and a DNG whose
    // strip table claims more than the file holds took seconds to half a minute and up to gigabytes. They
    // hold no picture: the strip shows its "cannot be shown" picture and the viewer says why. The other
    // groups damage what rotation and saving read; here each just ends with its result.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto folder = [](const QString& name) {
        QStringList list;
        const QDir d(ovtest::testFixture("hostile/" + name));
        for (const QString& f : d.entryList(QDir::Files))
            list << d.filePath(f);
        return list;
    };
    QStringList files = folder("riff-nest");
    files << ovtest::copyInto(files.first(), dir.path(), "riffnest_40000.nef") << folder("png-length")
          << folder("raw-dims") << ovtest::testFixture("hostile/save-picture/02072_DNG_t_strip_huge.dng");
    const qsizetype noPicture = files.size();
    ASSERT_EQ(noPicture, 3 + 2 + 2 + 1);
    for (const char* group :
         {"rotate-huge", "save-picture", "save-dates", "rotate-orientation", "catalogue-sql"})
        files << folder(group);
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString& file = files[i];
        for (const QString routine : {"thumbnail", "loading", "information", "rotation", "saving"}) {
            SCOPED_TRACE((QFileInfo(file).fileName() + " " + routine).toStdString());
            QElapsedTimer clock;
            clock.start();
            const ovtest::ChildRun run = ovtest::runChildTask("runRoutine", {routine, file}, HangLimitMs);
            const qint64 ms = clock.elapsed();
            ASSERT_TRUE(run.started);
            EXPECT_FALSE(run.timedOut);
            EXPECT_EQ(run.signal, 0);
            EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
            EXPECT_LT(run.maxRssKb, PeakMemoryLimitKb);
            if (run.exitCode != 0) continue;
            const QByteArray result = run.output.trimmed().split('\n').last();
            std::printf("%s %s: %lld ms, %ld MB: %s\n", qPrintable(QFileInfo(file).fileName()),
                        qPrintable(routine), ms, run.maxRssKb / 1024, result.constData());
            EXPECT_TRUE(result.startsWith(routine.toLatin1() + ' ')) << run.output.toStdString();
            // A turn that cannot be made leaves the file as it was; one above the budget says so.
            if (routine == "rotation" && file.contains("/rotate-huge/")) {
                EXPECT_EQ(result, "rotation too large, the copy unchanged");
            } else if (routine == "rotation") {
                EXPECT_TRUE(result == "rotation turned" || result.endsWith(", the copy unchanged"))
                    << result.constData();
            }
            if (i >= noPicture) continue;
            if (routine == "thumbnail") {
                EXPECT_EQ(result, "thumbnail 0");
            } else if (routine == "loading") {
                EXPECT_TRUE(result == "loading ER_Q_CANNOT_LOAD" || result == "loading ER_DATA_NOT_SUPPORTED")
                    << result.constData();
            }
        }
    }
}
