#include "common/SessionHelpers.h"
#include "common/FileRoutines.h"
#include "common/FolderLocks.h"
#include "common/ImageLoading.h"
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
#include <sys/stat.h>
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
        // The same, coded arithmetically: never turned, so nothing to ask.
        {ovtest::testFixture("hostile/rotate-arith/landscape_6_arith.jpg"), 16, 16, false},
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

TEST(SessionHelpers, PicturesOtherThanJpegAreTurnedWholeWithTheirOrientation) {
    // The turned pixels are the turn: a TIFF's own orientation goes to 1, and a PNG or BMP that holds none
    // gets none added.
    QImage picture(30, 20, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 8, y * 12, 128));
    const struct {
        const char* format;
        int orientation; // 0: none to read
    } cases[] = {{"png", 0}, {"tiff", 1}, {"bmp", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const QString file = ovtest::sandboxRoot() + "/other-formats/p." + c.format;
        QDir().mkpath(QFileInfo(file).path());
        ASSERT_TRUE(picture.save(file, c.format));
        ASSERT_TRUE(RotateImageFileLossless(file, 1, false));
        EXPECT_EQ(Stored(file).convertToFormat(QImage::Format_RGB32),
                  picture.transformed(QTransform().rotate(90)));
        EXPECT_EQ(Orientation(file), c.orientation);
    }
}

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
// A copy of the photo with a second ICC chunk after its EXIF block that claims more than it holds: the
// metadata library refuses the whole file, while the JPEG decoder skips the chunk and other readers read the
// EXIF.
QString WithUnreadableMetadata(const QString& fixture, const QString& folder) {
    QByteArray jpeg = ovtest::readFile(fixture);
    for (qsizetype at = 2; at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF;) {
        const int length = uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]);
        at += 2 + length;
        if (uchar(jpeg[at - length - 1]) != 0xE1) continue;
        const QByteArray chunk = QByteArray("ICC_PROFILE\0\x01\x01\0\0\x10\0", 18) + QByteArray(12, '\0');
        jpeg.insert(at, QByteArray("\xFF\xE2", 2) + char((chunk.size() + 2) >> 8) + char(chunk.size() + 2) +
                            chunk);
        break;
    }
    const QString file = folder + "/" + QFileInfo(fixture).fileName();
    return ovtest::writeFile(file, jpeg) ? file : QString();
}

int RewriteSteps = 0;
void CountRewriteStep() {
    ++RewriteSteps;
}
} // namespace

TEST(SessionHelpers, ATurnWhoseOrientationCannotBeReadLeavesThePhotoAsItWas) {
    // Other readers read orientation 6: turned pixels under it would show turned twice there.
    const QString folder = ovtest::sandboxRoot() + "/unreadable";
    const QString photo = WithUnreadableMetadata(ovtest::testFixture("orientation/landscape_6.jpg"), folder);
    ASSERT_FALSE(photo.isEmpty());
    ASSERT_EQ(Orientation(photo), -1) << "the metadata library reads the damaged copy";
    ASSERT_EQ(ovtest::runTool("exiftool", {"-s3", "-n", "-Orientation", photo}).trimmed(), "6");
    ASSERT_FALSE(QImage(photo).isNull());
    const QByteArray before = ovtest::readFile(photo);
    for (const int operation : {1, 2, 3}) {
        SCOPED_TRACE(operation);
        EXPECT_FALSE(RotateImageFileLossless(photo, operation, false));
        EXPECT_EQ(ovtest::readFile(photo), before);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"landscape_6.jpg"});
    }
}

TEST(SessionHelpers, OperationZeroWritesOnlyAChangedOrientationAndOnlyThroughACopy) {
    // Operation 0 only sets a stored turn back to 1. Nothing to change is no write at all; a change goes
    // through the safe rewrite like a turn, and its failure is the operation's.
    const struct {
        const char* fixture; // "unreadable": landscape_6.jpg with metadata the library refuses
        bool readOnlyPhoto, readOnlyFolder;
        bool done, written;
        int orientation;
    } cases[] = {
        {"landscape_1.jpg", false, false, true, false, 1},
        {"landscape_1.jpg", false, true, true, false, 1}, // nothing written, so no copy needed
        {"landscape_6.jpg", true, false, true, true, 1},  // a read-only photo changes as it is turned
        {"landscape_6.jpg", false, true, false, false, 6},
        {"unreadable", false, false, true, false, -1}, // nothing it can read, so nothing to change
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + (c.readOnlyPhoto ? " read-only" : "") +
                     (c.readOnlyFolder ? " in a read-only folder" : ""));
        const QString folder = ovtest::sandboxRoot() + QString("/operation-zero/%1").arg(n++);
        const QString landscape6 = ovtest::testFixture("orientation/landscape_6.jpg");
        const QString photo =
            QString(c.fixture) == "unreadable"
                ? WithUnreadableMetadata(landscape6, folder)
                : ovtest::copyInto(ovtest::testFixture(QString("orientation/") + c.fixture), folder);
        ASSERT_FALSE(photo.isEmpty());
        const QByteArray before = ovtest::readFile(photo);
        ovtest::ScopedUserRights::openForOthers({folder});
        const QByteArray nativeFolder = QFile::encodeName(folder), nativePhoto = QFile::encodeName(photo);
        ::chmod(nativePhoto.constData(), c.readOnlyPhoto ? 0444 : 0666);
        ::chmod(nativeFolder.constData(), c.readOnlyFolder ? 0555 : 0777);
        RewriteSteps = 0;
        SetRewriteStepHookForTest(&CountRewriteStep);
        bool done = false;
        {
            const ovtest::ScopedUserRights user;
            done = RotateImageFileLossless(photo, 0, false);
        }
        SetRewriteStepHookForTest(nullptr);
        ::chmod(nativeFolder.constData(), 0755);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(Orientation(photo), c.orientation);
        EXPECT_EQ(ovtest::readFile(photo) != before, c.written);
        EXPECT_EQ(RewriteSteps > 0, c.written);
        struct stat st;
        ASSERT_EQ(::stat(nativePhoto.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.readOnlyPhoto ? 0444u : 0666u);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QFileInfo(photo).fileName()});
    }
}

TEST(SessionHelpers, TheNextTurnInAFolderRemovesTheCopiesAKilledTurnLeftThere) {
    // A killed turn leaves its copy under a name of the program's own: exactly such names go, and only
    // regular files of this user.
    const struct {
        const char* name;
        bool removed;
    } files[] = {
        {".ovcopy-Ab3dE9.tmp", true},   {".ovcopy-zz-z.z.tmp", true}, {".ovcopy-Ab3dE.tmp", false},
        {".ovcopy-Ab3dE9x.tmp", false}, {"ovcopy-Ab3dE9.tmp", false}, {".ovcopy-Ab3dE9.tmp.jpg", false},
        {".ovcopy-Ab3dE9.TMP", false},  {"img0123456789.tmp", false},
    };
    const QString folder = ovtest::sandboxRoot() + "/leftovers";
    const QString photo = ovtest::copyInto(ovtest::testFixture("orientation/landscape_1.jpg"), folder);
    for (const auto& f : files)
        ASSERT_TRUE(ovtest::writeFile(folder + "/" + f.name, "a turned copy"));
    QStringList kept = {".ovcopy-folder.tmp", ".ovcopy-linked.tmp"};
    ASSERT_TRUE(QDir().mkpath(folder + "/.ovcopy-folder.tmp"));
    const QString target = ovtest::copyInto(photo, ovtest::sandboxRoot() + "/leftovers-elsewhere");
    ASSERT_TRUE(QFile::link(target, folder + "/.ovcopy-linked.tmp"));
    if (::geteuid() == 0) {
        kept << ".ovcopy-others.tmp";
        ASSERT_TRUE(ovtest::writeFile(folder + "/.ovcopy-others.tmp", "another user's file"));
        ASSERT_EQ(::chown(QFile::encodeName(folder + "/.ovcopy-others.tmp").constData(), 65534, 65534), 0);
    }

    // While a save writes into the folder none of its copies goes: the turn is made, nothing is removed.
    {
        TFolderLocks save([](const char*) { return false; });
        ASSERT_TRUE(save.Enter(folder));
        ASSERT_TRUE(RotateImageFileLossless(photo, 1, false));
        for (const auto& f : files)
            EXPECT_TRUE(QFileInfo::exists(folder + "/" + f.name)) << f.name;
    }
    // The next turn there finds the folder free.
    ASSERT_TRUE(RotateImageFileLossless(photo, 1, false));
    EXPECT_EQ(Orientation(photo), 102);
    for (const auto& f : files)
        EXPECT_EQ(QFileInfo::exists(folder + "/" + f.name), !f.removed) << f.name;
    for (const QString& name : kept)
        EXPECT_TRUE(QFileInfo(folder + "/" + name).exists() || QFileInfo(folder + "/" + name).isSymLink())
            << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(target));
}

TEST(SessionHelpers, AnArithmeticCodedJpegIsNotTurnedButStillShown) {
    // One recoded from a camera picture (stored turned, orientation 6) and one that claims 100 megapixels in
    // 8 KB: turned, each would be written back Huffman-coded, another file than the user's.
    const struct {
        const char* name;
        bool storedTurn;
    } cases[] = {{"landscape_6_arith.jpg", true}, {"arith_10000.jpg", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = ovtest::sandboxRoot() + "/arithmetic/" + QFileInfo(c.name).baseName();
        const QString photo =
            ovtest::copyInto(ovtest::testFixture(QString("hostile/rotate-arith/") + c.name), folder);
        const QByteArray before = ovtest::readFile(photo);
        EXPECT_FALSE(RotateImageFileLossless(photo, 1, false));
        bool failed = false;
        EXPECT_FALSE(AutoRotateImageFile(photo, false, failed));
        EXPECT_EQ(failed, c.storedTurn);
        EXPECT_EQ(ovtest::readFile(photo), before);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{c.name});
    }
    // Its thumbnail and its picture are decoded as any JPEG's: the same coefficients give the same pixels.
    const auto load = [](const QString& file, bool thumbnail) {
        ImageSession* session = nullptr;
        bool loaded = false;
        if (thumbnail) {
            loaded = LoadThumbnailIntoSession(session, file, 100, 100);
        } else {
            session = NewImageSession();
            TRawSettings raw;
            InitRawSettings(raw);
            int failedMethod = -1;
            bool previewOnly = false;
            loaded = LoadImageIntoSession(session, file, QString(), raw, {}, failedMethod, previewOnly, false,
                                          0, false);
        }
        const QImage image = loaded ? session->image() : QImage();
        FreeImageSession(session);
        return image;
    };
    const QString arithmetic = ovtest::testFixture("hostile/rotate-arith/landscape_6_arith.jpg");
    const QString huffman = ovtest::testFixture("orientation/landscape_6.jpg");
    for (const bool thumbnail : {true, false}) {
        SCOPED_TRACE(thumbnail ? "thumbnail" : "picture");
        const QImage shown = load(arithmetic, thumbnail);
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown, load(huffman, thumbnail));
    }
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
        // The next turn in the folder takes away what the killed one left.
        ASSERT_TRUE(RotateImageFileLossless(photo.Photo, 2, false));
        EXPECT_EQ(photo.Files().keys(), photo.Before.keys());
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
        // The file an older version turned, turned back, its bad value replaced; its source turned as that
        // version did.
        {after, 2, before},
        {before, 1, after},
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
