#include "common/SessionHelpers.h"
#include "common/FileRoutines.h"
#include "platform/metadata/QlioHelper.h"
#include "support/ChildTask.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
int Orientation(const QString& file) {
    TQlioHelper m;
    if (!m.LoadFromFile(file) || !m.BuildTagMap()) return -1;
    return m.GetIntProp(qpOrientation);
}
// Mean absolute difference of the centres of two pictures of the same size, scaled down.
double Difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 1e9;
    const QImage x = a.scaled(60, 60).convertToFormat(QImage::Format_RGB32);
    const QImage y = b.scaled(60, 60).convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int j = 10; j < 50; ++j)
        for (int i = 10; i < 50; ++i)
            sum += std::abs(qGray(x.pixel(i, j)) - qGray(y.pixel(i, j)));
    return sum / 1600;
}
QImage Stored(const QString& file) {
    return QImage(file);
} // Qt's reader without auto transform
// Which turn (0, 90, 180, 270 degrees clockwise, +1000 when mirrored first) of the upright picture the stored
// pixels of the file look most like.
int StoredTurn(const QString& file) {
    const QImage upright(ovtest::testFixture("orientation/landscape_1.jpg"));
    const QImage stored = Stored(file);
    int best = -1;
    double bestDiff = 1e18;
    for (int m = 0; m < 2; ++m)
        for (int r = 0; r < 360; r += 90) {
            const QImage t =
                (m ? upright.mirrored(true, false) : upright).transformed(QTransform().rotate(r));
            const double d = Difference(stored, t);
            if (d < bestDiff) {
                bestDiff = d;
                best = m * 1000 + r;
            }
        }
    return best;
}
} // namespace

TEST(SessionHelpers, SessionsExcludedWhileLoading) {
    ImageSession* s = NewImageSession();
    ASSERT_TRUE(ql_cLoadImageW(s, ovtest::testFixture("cameras/Canon_40D.jpg"), 0));
    int w = 0, h = 0;
    EXPECT_TRUE(GetSessionSize(s, w, h));
    ExcludeSession(s);
    ExcludeSession(s);
    EXPECT_TRUE(IsSessionEmpty(s));
    EXPECT_FALSE(GetSessionSize(s, w, h));
    EXPECT_EQ(w, 0);
    RemoveExcludedSession(s);
    EXPECT_FALSE(IsSessionEmpty(s));
    EXPECT_TRUE(IsSessionEmpty(nullptr));
    EXPECT_TRUE(PrepareSessionForDisplay(s));
    FreeImageSession(s);
}

TEST(SessionHelpers, FileFormatByExtensionCheckedAgainstContent) {
    EXPECT_EQ(FileFormatTable().size(), 57u);
    const QString dir = ovtest::sandboxRoot() + "/formats";
    const QString jpg = ovtest::copyInto(ovtest::testFixture("cameras/Nikon_D70.jpg"), dir);
    const QString pngAsJpg = ovtest::copyInto(ovtest::testFixture("formats/PNG.png"), dir, "fake.jpg");
    const QString tifOdd = ovtest::copyInto(ovtest::testFixture("formats/ExifTool.tif"), dir, "scan.xyz");
    int code = 0;
    QString name;
    EXPECT_TRUE(GetImageFileFormat(jpg, code, name));
    EXPECT_EQ(code, 4);
    EXPECT_EQ(name, "JPEG");
    EXPECT_FALSE(GetImageFileFormat(pngAsJpg, code, name));
    EXPECT_EQ(code, 30);
    EXPECT_TRUE(name.isEmpty());
    EXPECT_TRUE(GetImageFileFormat(tifOdd, code, name));
    EXPECT_EQ(code, 18);
    EXPECT_EQ(name, "Tagged Interchange File Format");
}

TEST(SessionHelpers, OrientationRules) {
    const struct {
        int a, op, c;
    } turns[] = {{1, 1, 101},   {1, 2, 103},   {1, 3, 102},   {0, 1, 101},   {6, 0, 1},
                 {0, 0, 0},     {101, 1, 102}, {103, 1, 100}, {102, 3, 100}, {101, 2, 100},
                 {100, 1, 101}, {104, 1, 104}, {103, 0, 103}};
    for (const auto& t : turns)
        EXPECT_EQ(RotatedOrientation(t.a, t.op), t.c) << t.a << " " << t.op;
    const struct {
        int o, mode, op;
    } ops[] = {{3, 0, 3},   {6, 0, 1},   {8, 0, 2}, {101, 0, 0}, {101, 1, 1},
               {102, 2, 3}, {103, 2, 2}, {6, 2, 0}, {2, 1, 0}};
    for (const auto& o : ops)
        EXPECT_EQ(OrientationToRotateOp(o.o, o.mode), o.op) << o.o << " mode " << o.mode;
}

TEST(SessionHelpers, AutoRotateStoresTheProgramsOwnOrientation) {
    const QString dir = ovtest::sandboxRoot() + "/rotate";
    const QString f = ovtest::copyInto(ovtest::testFixture("orientation/landscape_6.jpg"), dir);
    bool failed = true;
    ASSERT_TRUE(AutoRotateImageFile(f, false, failed));
    EXPECT_FALSE(failed);
    EXPECT_EQ(Orientation(f), 101);
    EXPECT_EQ(StoredTurn(f), 0);
    ASSERT_TRUE(RotateImageFileLossless(f, 1, false));
    EXPECT_EQ(Orientation(f), 102);
    EXPECT_EQ(StoredTurn(f), 90);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"landscape_6.jpg"}); // no side files left
    // Nothing to do for an upright file.
    const QString g = ovtest::copyInto(ovtest::testFixture("orientation/landscape_1.jpg"), dir);
    EXPECT_FALSE(AutoRotateImageFile(g, false, failed));
    EXPECT_FALSE(failed);
}

TEST(SessionHelpers, TurningAFileFollowsWhatTheUserSees) {
    const QString dir = ovtest::sandboxRoot() + "/turn";
    for (int o = 2; o <= 8; ++o) {
        const QString f =
            ovtest::copyInto(ovtest::testFixture(QString("orientation/landscape_%1.jpg").arg(o)), dir);
        ASSERT_TRUE(RotateImageFileLossless(f, 1, false)) << o;
        EXPECT_EQ(Orientation(f), 1) << o;
        // Shown upright before, the picture is now stored turned a quarter clockwise, as the user asked.
        EXPECT_EQ(StoredTurn(f), 90) << "orientation " << o;
    }
    EXPECT_FALSE(RotateImageFileLossless(dir + "/missing.jpg", 1, false));
    EXPECT_FALSE(RotateImageFileLossless(dir + "/landscape_2.jpg", 9, false));
}

// A turned file keeps its date, two seconds on at the two-second steps of a DOS date.
TEST(SessionHelpers, TurningAFileKeepsItsDateTwoSecondsOn) {
    const ovtest::ScopedTimeZone berlin("Europe/Berlin");
    const QString dir = ovtest::sandboxRoot() + "/turn-date";
    const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
    };
    const struct {
        QDateTime before, after;
    } cases[] = {
        {utc(2019, 7, 13, 12, 25, 37), utc(2019, 7, 13, 12, 25, 38)},
        {utc(2019, 7, 13, 12, 25, 58), utc(2019, 7, 13, 12, 26, 0)},
        {utc(2019, 12, 31, 22, 59, 59), utc(2019, 12, 31, 23, 0, 0)},
        // Both passes of the hour the clock repeats when summer time ends (02:30 summer, then winter time).
        {utc(2021, 10, 31, 0, 30, 0), utc(2021, 10, 31, 0, 30, 2)},
        {utc(2021, 10, 31, 1, 30, 0), utc(2021, 10, 31, 1, 30, 2)},
        // Up to the hour the clock skips when summer time starts.
        {utc(2021, 3, 28, 0, 59, 58), utc(2021, 3, 28, 1, 0, 0)},
    };
    for (const auto& c : cases) {
        const QString f = ovtest::copyInto(ovtest::testFixture("orientation/landscape_1.jpg"), dir);
        {
            QFile file(f);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(c.before, QFileDevice::FileModificationTime));
        }
        ASSERT_TRUE(RotateImageFileLossless(f, 1, false));
        EXPECT_EQ(QFileInfo(f).lastModified().toUTC().toString(Qt::ISODate), c.after.toString(Qt::ISODate))
            << c.before.toString(Qt::ISODate).toStdString();
        QFile::remove(f);
    }
}

// The crop choice of a lossless turn follows the blocks the picture is coded in, not a fixed 8 pixels.
TEST(SessionHelpers, CropChoiceFollowsTheCodingBlocks) {
    const QString dir = ovtest::sandboxRoot() + "/blocks/";
    QDir().mkpath(dir);
    // Pictures made here: sizes that fit 16 x 16 blocks, and a PNG that is turned pixel by pixel.
    QImage even(1024, 768, QImage::Format_RGB32);
    even.fill(Qt::darkGreen);
    ASSERT_TRUE(even.save(dir + "even.jpg", "JPEG", 90));
    QImage odd(1001, 751, QImage::Format_RGB32);
    odd.fill(Qt::darkRed);
    ASSERT_TRUE(odd.save(dir + "odd.png"));
    const struct {
        QString file;
        int blockW, blockH;
        bool asks;
    } cases[] = {
        {ovtest::testFixture("cameras/Canon_40D.jpg"), 8, 8, true},             // 100 x 68, 4:4:4
        {ovtest::testFixture("cameras/Canon_PowerShot_S40.jpg"), 16, 16, true}, // 480 x 360, 4:2:0
        {ovtest::testFixture("cameras/Panasonic_DMC-FZ30.jpg"), 8, 16, true},   // 100 x 75, 4:4:0
        {ovtest::testFixture("orientation/landscape_6.jpg"), 16, 16, true},     // 450 x 600, 4:2:0
        {dir + "even.jpg", -1, -1, false},
        {dir + "odd.png", 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        int w = 0, h = 0;
        ASSERT_TRUE(GetLosslessBlockSize(c.file, w, h));
        if (c.blockW > 0) {
            EXPECT_EQ(w, c.blockW);
            EXPECT_EQ(h, c.blockH);
        }
        EXPECT_EQ(RotationNeedsCropChoice(c.file), c.asks);
    }
    int w = 0, h = 0;
    EXPECT_FALSE(GetLosslessBlockSize(dir + "missing.jpg", w, h));
    EXPECT_FALSE(RotationNeedsCropChoice(dir + "missing.jpg"));
}

namespace {
// A photo with files of the user's own beside it under the names the turn once used for its own.
struct TPhotoBeside {
    QString Folder, Photo;
    QMap<QString, QByteArray> Before; // every file of the folder, by name, as it was
    TPhotoBeside(const QString& folder, const QString& fixture) : Folder(folder) {
        Photo = ovtest::copyInto(fixture, folder, "a.jpg");
        ovtest::writeFile(folder + "/a.jpg.cop", "the user's own copy");
        ovtest::writeFile(folder + "/a.jpg.!!!", "the user's own notes");
        Before = Files();
    }
    QMap<QString, QByteArray> Files() const {
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(Folder).entryList(QDir::Files | QDir::Hidden))
            files[name] = ovtest::readFile(Folder + "/" + name);
        return files;
    }
};
} // namespace

TEST(SessionHelpers, TurningAPhotoLeavesTheFilesBesideItAlone) {
    // Turned: the photo changes, the files beside it stay, nothing else is left.
    const TPhotoBeside turned(ovtest::sandboxRoot() + "/beside/turned",
                              ovtest::testFixture("orientation/landscape_6.jpg"));
    ASSERT_TRUE(RotateImageFileLossless(turned.Photo, 1, false));
    QMap<QString, QByteArray> after = turned.Files();
    EXPECT_EQ(after.keys(), turned.Before.keys());
    EXPECT_NE(after.take("a.jpg"), turned.Before["a.jpg"]);
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        EXPECT_EQ(it.value(), turned.Before[it.key()]) << it.key().toStdString();
    EXPECT_EQ(StoredTurn(turned.Photo), 90);

    // Not turned (no picture, a damaged one): every file as it was.
    for (const QString& fixture : {ovtest::testFixture("hostile/riff-nest/riffnest_40000.jpg"),
                                   ovtest::testFixture("hostile/png-length/01521_PNG_p_len.png")}) {
        SCOPED_TRACE(fixture.toStdString());
        const TPhotoBeside refused(ovtest::sandboxRoot() + "/beside/" + QFileInfo(fixture).baseName(),
                                   fixture);
        EXPECT_FALSE(RotateImageFileLossless(refused.Photo, 1, false));
        EXPECT_EQ(refused.Files(), refused.Before);
    }

    // A read-only photo is turned whole, its new orientation too, and stays read-only.
    const QString dir = ovtest::sandboxRoot() + "/beside/read-only";
    const QString photo = ovtest::copyInto(ovtest::testFixture("orientation/landscape_6.jpg"), dir);
    ASSERT_TRUE(QFile::setPermissions(photo, QFile::ReadOwner | QFile::ReadGroup));
    const QFile::Permissions readOnly = QFile::permissions(photo);
    ASSERT_TRUE(RotateImageFileLossless(photo, 1, false));
    EXPECT_EQ(StoredTurn(photo), 90);
    EXPECT_EQ(Orientation(photo), 1);
    EXPECT_EQ(QFile::permissions(photo), readOnly);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"landscape_6.jpg"});
}

namespace {
QString LockedCopyFolder;
// Takes the write rights of the program's turned copy before its orientation is written.
void LockTheTurnedCopy() {
    for (const QFileInfo& f : QDir(LockedCopyFolder).entryInfoList(QDir::Files | QDir::Hidden))
        if (f.fileName().startsWith('.')) QFile::setPermissions(f.filePath(), QFile::ReadOwner);
}
} // namespace

TEST(SessionHelpers, ATurnWhoseOrientationCannotBeWrittenLeavesThePhotoAsItWas) {
    // Turned pixels under the old orientation would show turned twice: nothing is changed, and it says so.
    LockedCopyFolder = ovtest::sandboxRoot() + "/beside/locked";
    const TPhotoBeside locked(LockedCopyFolder, ovtest::testFixture("orientation/landscape_6.jpg"));
    SetRewriteStepHookForTest(&LockTheTurnedCopy);
    EXPECT_FALSE(RotateImageFileLossless(locked.Photo, 1, false));
    SetRewriteStepHookForTest(nullptr);
    EXPECT_EQ(locked.Files(), locked.Before);
    EXPECT_EQ(Orientation(locked.Photo), 6);
}

namespace {
int StepsBeforeKill = 0;
void KillAtStep() {
    if (--StepsBeforeKill == 0) ::kill(::getpid(), SIGKILL);
}
} // namespace

// Turns the photo a quarter clockwise, killed as by the user or the system at the given step of the turn.
OV_CHILD_TASK(turnKilledAtStep) {
    StepsBeforeKill = args.value(0).toInt();
    SetRewriteStepHookForTest(&KillAtStep);
    std::printf("%s\n", RotateImageFileLossless(args.value(1), 1, false) ? "turned" : "failed");
    return 0;
}

TEST(SessionHelpers, TurningAPhotoKilledAtAnyStepLeavesItWholeUnderItsName) {
    // The children's own sandboxes go inside this one's: a killed child cannot remove its own.
    struct TTempInSandbox {
        const bool Had = qEnvironmentVariableIsSet("TMPDIR");
        const QByteArray Old = qgetenv("TMPDIR");
        TTempInSandbox() { qputenv("TMPDIR", ovtest::sandboxRoot().toUtf8()); }
        ~TTempInSandbox() { Had ? qputenv("TMPDIR", Old) : qunsetenv("TMPDIR"); }
    } tempInSandbox;
    // Two turns (the stored orientation first, then the user's) and the new orientation: the turned photo
    // as it is when nothing stops it.
    const QString fixture = ovtest::testFixture("orientation/landscape_6.jpg");
    const QString whole = ovtest::copyInto(fixture, ovtest::sandboxRoot() + "/killed/whole");
    ASSERT_TRUE(RotateImageFileLossless(whole, 1, false));
    const QByteArray turned = ovtest::readFile(whole);
    int killedBefore = 0, killedAfter = 0;
    for (int step = 1; step < 40; ++step) {
        SCOPED_TRACE(step);
        const TPhotoBeside photo(ovtest::sandboxRoot() + QString("/killed/%1").arg(step), fixture);
        const ovtest::ChildRun run =
            ovtest::runChildTask("turnKilledAtStep", {QString::number(step), photo.Photo}, 20000);
        ASSERT_TRUE(run.started);
        ASSERT_FALSE(run.timedOut);
        QMap<QString, QByteArray> after = photo.Files();
        if (run.signal == 0) {
            // No step left to be killed at: the turn ended as it does alone.
            EXPECT_EQ(run.output.trimmed().split('\n').last(), "turned");
            EXPECT_EQ(after.keys(), photo.Before.keys());
            EXPECT_EQ(after["a.jpg"], turned);
            EXPECT_GE(killedBefore, 3); // the copy made, turned twice
            EXPECT_GE(killedAfter, 1);
            break;
        }
        ASSERT_EQ(run.signal, SIGKILL);
        // The photo is under its name, as it was or wholly turned; the user's files are as they were. What
        // else is left is a copy of the program's own.
        const QByteArray now = after.take("a.jpg");
        EXPECT_TRUE(now == photo.Before["a.jpg"] || now == turned);
        (now == turned ? killedAfter : killedBefore)++;
        EXPECT_EQ(after.take("a.jpg.cop"), photo.Before["a.jpg.cop"]);
        EXPECT_EQ(after.take("a.jpg.!!!"), photo.Before["a.jpg.!!!"]);
        for (const QString& left : after.keys())
            EXPECT_TRUE(left.startsWith(".ovcopy-") && left.endsWith(".tmp")) << left.toStdString();
        ASSERT_LT(step, 39) << "the turn was killed at every step tried";
    }
}

// Reads the TIFF through Qt's reader, which is libtiff: what libtiff says of the file goes to standard error.
OV_CHILD_TASK(readTiff) {
    QImageReader reader(args.value(0), "tiff");
    std::printf("read %d\n", int(!reader.read().isNull()));
    return 0;
}

namespace {
QByteArray LibtiffComplaints(const QString& file) {
    const ovtest::ChildRun run = ovtest::runChildTask("readTiff", {file}, 20000);
    QByteArray complaints;
    for (const QByteArray& line : run.output.split('\n'))
        if (line.contains("Orientation")) complaints += line + '\n';
    return run.exitCode == 0 ? complaints : "the reader did not end: " + run.output;
}
} // namespace

TEST(SessionHelpers, ATurnedTiffCarriesAnOrientationLibtiffAccepts) {
    // The pixels are turned, so the TIFF says 1 (libtiff refuses the program's own 101); JPEGs keep those.
    const QString dir = ovtest::sandboxRoot() + "/tiff";
    const QString before = ovtest::testFixture("hostile/rotate-orientation/before.tif");
    const QString after = ovtest::testFixture("hostile/rotate-orientation/after_rotate_cw.tif");
    ASSERT_TRUE(LibtiffComplaints(after).contains("Bad value 101")) << "the reader no longer tells the fault";
    const struct {
        QString fixture;
        int operation;
        QString samePixelsAs;
    } cases[] = {
        {before, 1, after}, // turned right: the pixels of the file an older version turned
        {after, 2, before}, // that file turned back, its bad value replaced
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture.toStdString());
        const QString file = ovtest::copyInto(c.fixture, dir);
        ASSERT_TRUE(RotateImageFileLossless(file, c.operation, false));
        EXPECT_EQ(ovtest::runTool("exiftool", {"-s3", "-n", "-IFD0:Orientation", file}).trimmed(), "1");
        EXPECT_EQ(LibtiffComplaints(file), "");
        EXPECT_EQ(Stored(file).convertToFormat(QImage::Format_RGB32),
                  Stored(c.samePixelsAs).convertToFormat(QImage::Format_RGB32));
        EXPECT_EQ(ovtest::runTool("exiftool", {"-s3", "-Model", file}).trimmed(), "Canon EOS 40D");
    }
}

TEST(SessionHelpers, ColoursBitmapsAndMargins) {
    EXPECT_EQ(ShadeColor(QColor(255, 255, 255), -0.1f), QColor(229, 229, 229));
    EXPECT_GT(ShadeColor(QColor(128, 128, 128), 0.5f).red(), 128);
    EXPECT_LT(ShadeColor(QColor(128, 128, 128), -0.5f).red(), 128);
    EXPECT_EQ(MixColors(QColor(0, 0, 0), QColor(255, 255, 255), 0.5f), QColor(128, 128, 128));

    QImage img(100, 80, QImage::Format_RGB888);
    img.fill(Qt::black);
    for (int y = 8; y < 72; ++y)
        for (int x = 10; x < 90; ++x)
            img.setPixelColor(x, y, QColor(200, 180, 160));
    QImage cropped = img;
    CropBlackMargins(cropped);
    EXPECT_EQ(cropped.size(), QSize(80, 64));
    QImage wide(100, 80, QImage::Format_RGB888);
    wide.fill(Qt::black);
    for (int y = 0; y < 80; ++y)
        for (int x = 25; x < 100; ++x)
            wide.setPixelColor(x, y, Qt::white);
    QImage kept = wide;
    CropBlackMargins(kept);
    EXPECT_EQ(kept.size(), wide.size()); // a 25 % margin is part of the picture

    QImage plain(40, 30, QImage::Format_RGB888);
    plain.fill(QColor(90, 120, 200));
    QImage untouched = plain;
    CropBlackMargins(untouched);
    EXPECT_EQ(untouched.size(), plain.size()); // nothing to crop: the last row and column stay

    QImage flip(2, 3, QImage::Format_RGB888);
    flip.fill(Qt::white);
    flip.setPixelColor(0, 0, Qt::red);
    FlipBitmapVertical(flip);
    EXPECT_EQ(flip.pixelColor(0, 2), QColor(Qt::red));
}
