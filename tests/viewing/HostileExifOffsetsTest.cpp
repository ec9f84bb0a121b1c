// JPEGs whose EXIF header gives IFD0 at offset 0 (a camera file with those four bytes zeroed, and two whose
// directories loop) once killed the program as soon as they were added to the time line. Each goes through
// the time line's reading and the save in a copy of the test program of its own, so a crash fails the test.
#include "browser/strip/StripItemData.h"
#include "browser/strip/StripModel.h"
#include "common/FileRoutines.h"
#include "main/saving/Saving.h"
#include "platform/metadata/QlioHelper.h"
#include "support/ChildTask.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace {
constexpr int HangLimitMs = 10000;
// The file date a copy of the fixture gets; the capture time a save gives it (2014-05-06 06:00:00).
constexpr double FileDate = 43000.5;
constexpr double NewTime = 41765.25;
} // namespace

// "timeline": prints the capture date read and whether the time line's item took the file date;
// "saving": a corrected copy with new EXIF dates, then "saved <its original date>" or "not saved <why>".
OV_CHILD_TASK(exifOffsets) {
    const QString routine = args.value(0);
    QTemporaryDir dir;
    const QString file = ovtest::copyInto(args.value(1), dir.path());
    if (SetFileDateTime(file, FileDate) != 0) return 3;
    if (routine == "timeline") {
        const double captured = GetExifCaptureDate(file);
        TStripModel strip;
        strip.Options = opUseExifDateTime;
        strip.SetSortTarget(tstFileDate);
        strip.AddFiles({file}, true, true);
        if (strip.Count() != 1) return 4;
        std::printf("timeline %s %s\n",
                    HasDateTime(captured) ? qPrintable(QString::number(captured)) : "none",
                    strip.Data(0)->DateTime == FileDate ? "file date" : "other date");
    } else if (routine == "saving") {
        // As the save runs over the time line: the file an hour late, its copy into another folder.
        QTemporaryDir out;
        TRenameFileParams params;
        params.FolderMode = 2;
        params.OutputFolder = out.path();
        params.ChangeName = false;
        params.ChangeExif = true;
        const auto plan = MakeSavePlan({{file, NewTime - 1.0 / 24, NewTime}}, params, {file}, {});
        const std::atomic<bool> cancel{false};
        const TSaveSummary summary = RunSavePlan(plan, cancel);
        if (summary.Saved != 1) {
            std::printf("saving not saved %d\n",
                        summary.Failures.empty() ? -1 : int(summary.Failures[0].Why));
        } else {
            TQlioHelper meta;
            meta.LoadFromFile(summary.Written.value(0));
            std::printf("saving saved %s\n",
                        qPrintable(meta.GetMapTagString(QStringLiteral("Exif.Photo.DateTimeOriginal"))));
        }
    } else {
        return 2;
    }
    return 0;
}

TEST(HostileFiles, ExifWithoutItsFirstDirectoryIsReadWithNoDateAndSavedWithTheNewOne) {
    // The EXIF block names no directory: no capture date, so the time line takes the file date; the copy
    // gets new EXIF dates of its own.
    const QDir folder(ovtest::testFixture("hostile/exif-offsets"));
    const QStringList files = folder.entryList(QDir::Files);
    ASSERT_EQ(files.size(), 3);
    for (const QString& name : files) {
        for (const char* routine : {"timeline", "saving"}) {
            SCOPED_TRACE((name + ' ' + routine).toStdString());
            const ovtest::ChildRun run =
                ovtest::runChildTask("exifOffsets", {routine, folder.filePath(name)}, HangLimitMs);
            ASSERT_TRUE(run.started);
            EXPECT_FALSE(run.timedOut);
            EXPECT_EQ(run.signal, 0);
            ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
            const QByteArray result = run.output.trimmed().split('\n').last();
            EXPECT_EQ(result, routine == QByteArray("timeline")
                                  ? QByteArray("timeline none file date")
                                  : QByteArray("saving saved 2014:05:06 06:00:00"))
                << run.output.toStdString();
        }
    }
}
