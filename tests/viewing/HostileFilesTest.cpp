// Damaged files made to hurt their readers: each is read by everything the program does with a file it shows
// (thumbnail, capture time, information panel), in a copy of the test program of its own, so that a hang,
// a crash or a runaway allocation fails the test instead of taking it down.
#include "browser/strip/StripItemData.h"
#include "common/PolyDib.h"
#include "common/Thumbnails.h"
#include "support/ChildTask.h"
#include "support/TestSupport.h"
#include "viewing/ExifIpts.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Well under a second each; the limit only tells a hang from slowness.
constexpr int HangLimitMs = 10000;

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
        const ovtest::ChildRun run = ovtest::runChildTask("readAsShown", {file}, HangLimitMs);
        ASSERT_TRUE(run.started);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        // No capture date and no tags from the metadata library: what is known of a video comes from ffprobe.
        EXPECT_TRUE(run.output.contains(" 0 ")) << run.output.toStdString();
    }
}
