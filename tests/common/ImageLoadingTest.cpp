/*
 * Drives image loading from the question of whether a file is loadable or RAW, through the dcraw
 * options and the stored settings, to a session that holds a picture or stays empty. The load
 * tests share one pattern: fill a TRawSettings, pass it with a session and a file to the loader,
 * then check the result, the reported method and the temporary files left over. One test puts a
 * script in place of dcraw through PATH, so that its runs and limits can be counted. Some state is
 * process-wide (the DNG switch, SettingsPath, PATH) and has to be put back before the next test.
 */
#include "common/ImageLoading.h"
#include "common/AppFolders.h"
#include "common/SessionHelpers.h"
#include "platform/imaging/ImageBudget.h"
#include "platform/ini/IniFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <gtest/gtest.h>

namespace {
QString Scratch(const QString& name) {
    return ovtest::sandboxRoot() + "/loading/" + name;
}
} // namespace

TEST(ImageLoading, LoadableAndRawFiles) {
    EXPECT_EQ(RawParamsTable().size(), 17u);
    EXPECT_FALSE(IsLoadableImageFile("a.thm", true));
    EXPECT_FALSE(IsLoadableImageFile("a.db", true));
    // The same name gives opposite answers here, so the second argument alone decides about .enc;
    // .thm and .db are refused even with it set.
    EXPECT_TRUE(IsLoadableImageFile("a.enc", true));
    EXPECT_FALSE(IsLoadableImageFile("a.enc", false));
    EXPECT_TRUE(IsLoadableImageFile("a.JPG", false));
    EXPECT_TRUE(IsLoadableImageFile("a.rw2", false));

    const QString dir = ovtest::sandboxRoot() + "/loading";
    const QString cr2 = ovtest::copyInto(ovtest::testFixture("formats/CanonRaw.cr2"), dir);
    const QString tif = ovtest::copyInto(ovtest::testFixture("formats/ExifTool.tif"), dir);
    const QString dng = ovtest::copyInto(ovtest::testFixture("formats/DNG.dng"), dir);
    // These bytes carry no camera header, so the later true answer can rest only on the extension,
    // and the row is then -1.
    ovtest::writeFile(dir + "/unknown.raw", QByteArray(4096, 'x'));
    // Starts at a value that none of the checks expects, so that the 1 below proves the call wrote
    // it.
    int row = 7;
    EXPECT_TRUE(FindRawCamera(cr2, row));
    EXPECT_EQ(row, 1);
    EXPECT_FALSE(FindRawCamera(tif, row)) << "an ordinary TIFF is no RAW file";
    EXPECT_TRUE(FindRawCamera(dir + "/unknown.raw", row));
    EXPECT_EQ(row, -1);
    EXPECT_FALSE(FindRawCamera(dir + "/missing.nef", row));
    // The switch takes no object and so acts on the whole process. Off, a DNG counts as RAW and
    // gives row 0; on, the same file is no RAW file.
    DNG_UseForLoadAndSave(false);
    EXPECT_TRUE(FindRawCamera(dng, row));
    EXPECT_EQ(row, 0);
    DNG_UseForLoadAndSave(true);
    EXPECT_FALSE(IsRawFile(dng));
    // Left on, the setting would carry over to tests that run later in the same process.
    DNG_UseForLoadAndSave(false);
}

TEST(ImageLoading, DcrawArgumentsHonourTheUsersOwnOptions) {
    TRawSettings s;
    InitRawSettings(s);
    // Highlights 0 and 1 come out swapped as -H 1 and -H 0, 5 passes through, and 10 gives no -H.
    // WhiteBalance 1 gives -w, 0 gives -a, 2 neither. An option letter found in the user's text
    // drops the generated one: with "-w -q 0" both -w and -q 3 go, leaving -H 0 -6, then the
    // user's text, then -T. The letters are compared singly, so -a stays beside the user's -w.
    const struct {
        int wb, highlights;
        const char* add;
        const char* args;
    } cases[] = {{1, 1, "", "-w -H 0 -q 3 -6 -T"},
                 {0, 0, "", "-a -H 1 -q 3 -6 -T"},
                 {1, 5, "", "-w -H 5 -q 3 -6 -T"},
                 {1, 10, "", "-w -q 3 -6 -T"},
                 {1, 1, "-w -q 0", "-H 0 -6 -w -q 0 -T"},
                 {0, 1, "-w -q 0", "-a -H 0 -6 -w -q 0 -T"},
                 {2, 1, "-H 2 -n 100", "-q 3 -6 -H 2 -n 100 -T"}};
    for (const auto& c : cases) {
        s.WhiteBalance = c.wb;
        s.Highlights = c.highlights;
        s.DCAdd = c.add;
        EXPECT_EQ(DcrawArguments(s).join(' '), c.args) << c.add;
    }
}

TEST(ImageLoading, RawSettingsFile) {
    const QString ini = Scratch("qraw.ini");
    // A file left by an earlier run would make the first load succeed instead of writing the
    // defaults.
    QFile::remove(ini);
    TRawSettings s;
    InitRawSettings(s);
    s.Version = 10002;
    s.RawMethod = 1;
    EXPECT_FALSE(LoadRawSettings(ini, s)); // missing: written with the record's values
    ASSERT_TRUE(QFileInfo::exists(ini));
    TRawSettings t;
    t.Version = 10002;
    ASSERT_TRUE(LoadRawSettings(ini, t));
    EXPECT_EQ(t.RawMethod, 1);

    // Longer than the stored limit: after the save and load 250 of the 300 characters remain.
    s.DCAdd = QString(300, 'x');
    s.Data[20][15] = 42;
    s.Interpolation = 1;
    ASSERT_TRUE(SaveRawSettings(ini, s));
    ASSERT_TRUE(LoadRawSettings(ini, t));
    EXPECT_EQ(t.DCAdd.size(), 250);
    EXPECT_EQ(t.Data[20][15], 42);
    EXPECT_EQ(t.Interpolation, 1);

    // An older file leaves the record as it is.
    IniFile(ini).WriteInteger("DCRaw", "Ver", 9000);
    TRawSettings u;
    u.Version = 10002;
    // Differs from the 1 now in the file, so a load that read values before rejecting the version
    // would show.
    u.Interpolation = 2;
    EXPECT_FALSE(LoadRawSettings(ini, u));
    EXPECT_EQ(u.Interpolation, 2);
}

TEST(ImageLoading, LoadsImagesAndReportsFailedRawMethods) {
    ImageSession* session = NewImageSession();
    TRawSettings s;
    InitRawSettings(s);
    s.Version = 10002;
    // Both outputs start at values that a good load must overwrite, with -1 for no failed method
    // and false for no preview.
    int failed = 9;
    bool preview = true;
    const QString jpg = ovtest::testFixture("cameras/Canon_40D.jpg");
    ASSERT_TRUE(LoadImageIntoSession(session, jpg, "", s, {}, failed, preview, false, 0, false));
    EXPECT_EQ(failed, -1);
    EXPECT_FALSE(preview);
    EXPECT_FALSE(IsSessionEmpty(session));
    EXPECT_FALSE(IsSessionExcluded(session));

    // The session still holds the Canon picture at this point, so the check after it proves that a
    // failed load empties the session.
    EXPECT_FALSE(
        LoadImageIntoSession(session, Scratch("none.jpg"), "", s, {}, failed, preview, false, 0, false));
    EXPECT_TRUE(IsSessionEmpty(session));

    // dcraw on a RAW file whose picture was stripped: the method is named as the one that failed, and no
    // temporary file stays behind.
    const QString cr2 =
        ovtest::copyInto(ovtest::testFixture("formats/CanonRaw.cr2"), ovtest::sandboxRoot() + "/loading");
    s.RawMethod = 1;
    // The count is compared before and after, so that files already in the folder do not matter.
    const int before = QDir(RawTempFolder()).entryList({"temporary_qp_image_*"}, QDir::Files).size();
    LoadImageIntoSession(session, cr2, "", s, {}, failed, preview, false, 0, false);
    EXPECT_EQ(QDir(RawTempFolder()).entryList({"temporary_qp_image_*"}, QDir::Files).size(), before);
    FreeImageSession(session);
}

namespace {
// A stand-in for dcraw, first on PATH while it lives: it notes each run with the address-space limit it got,
// and leaves as its TIFF a PPM header that claims 30000 x 30000 pixels.
struct TFakeDcraw {
    const QString Folder = ovtest::sandboxRoot() + "/fake-dcraw";
    // Must stay below Folder: members are initialised in the order of declaration, and this one
    // reads Folder.
    const ovtest::ScopedEnv Path{"PATH", QFile::encodeName(Folder) + ':' + qgetenv("PATH")};
    TFakeDcraw() {
        const QByteArray runs = QFile::encodeName(Folder + "/runs");
        // The empty loop leaves the last argument, the input file, in $last. Cutting its extension
        // gives the output name, so /tmp/a.nef leads to /tmp/a.tiff.
        EXPECT_TRUE(ovtest::writeFile(Folder + "/dcraw",
                                      "#!/bin/sh\n"
                                      "grep 'Max address space' /proc/$$/limits >> '" +
                                          runs +
                                          "'\n"
                                          "for last; do :; done\n"
                                          "printf 'P6\\n30000 30000\\n255\\n' > \"${last%.*}.tiff\"\n"));
        // Without the execute bit the PATH search would pass over the script.
        QFile::setPermissions(Folder + "/dcraw", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Each run appends one line, and the empty piece after the last newline is skipped, so the
    // size of the list is the number of runs.
    QStringList Runs() const {
        return QString::fromUtf8(ovtest::readFile(Folder + "/runs")).split('\n', Qt::SkipEmptyParts);
    }
};
} // namespace

TEST(ImageLoading, TheDcrawRoadHasTheBuiltInDecodersBounds) {
    const TFakeDcraw dcraw;
    // The conversions' temporary files go under the settings folder.
    const QString savedSettings = SettingsPath;
    SettingsPath = ovtest::sandboxRoot() + "/dcraw-settings/";
    // A guard and not a plain assignment at the end, because a failing ASSERT returns from the
    // test early.
    const auto restore = qScopeGuard([&savedSettings] { SettingsPath = savedSettings; });
    TRawSettings s;
    InitRawSettings(s);
    s.Version = 10002;
    s.RawMethod = 1;
    const QString dir = ovtest::sandboxRoot() + "/dcraw-road";
    // A header LibRaw reads, claiming 141 megapixels in 6 KB: refused before dcraw, as the built-in decoder
    // refuses it. One LibRaw cannot read: dcraw runs under its limits, and its picture above the budget is
    // refused.
    const QString claims =
        ovtest::copyInto(ovtest::testFixture("hostile/raw-dims/01937_Nikon_t_dims_huge.nef"), dir);
    const QString unknown = dir + "/unknown.nef";
    ASSERT_TRUE(ovtest::writeFile(unknown, QByteArray(6000, 'x')));
    // The script's picture claims 30000 x 30000, which is 900 million pixels, hence TooLarge; the
    // first file is refused with no run at all.
    const struct {
        QString file;
        TQlLoadError error;
        int runs;
    } cases[] = {{claims, TQlLoadError::Damaged, 0}, {unknown, TQlLoadError::TooLarge, 1}};
    ImageSession* session = NewImageSession();
    // Counted after SettingsPath is switched, since the conversions write below that folder.
    const int temporaries = QDir(RawTempFolder()).entryList({"temporary_qp_image_*"}, QDir::Files).size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const qsizetype before = dcraw.Runs().size();
        // Starts at the value for success, so the 1 expected below has to come from the loader
        // naming the dcraw method.
        int failed = -1;
        bool preview = false;
        EXPECT_FALSE(LoadImageIntoSession(session, c.file, "", s, {}, failed, preview, false, 0, false));
        EXPECT_EQ(int(ql_GetLastLoadError()), int(c.error));
        EXPECT_EQ(failed, 1);
        EXPECT_TRUE(IsSessionEmpty(session));
        EXPECT_EQ(dcraw.Runs().size() - before, c.runs);
    }
    FreeImageSession(session);
    EXPECT_EQ(QDir(RawTempFolder()).entryList({"temporary_qp_image_*"}, QDir::Files).size(), temporaries);
    // The run's address space was bounded: what a damaged file makes dcraw allocate fails in dcraw.
    const QStringList runs = dcraw.Runs();
    ASSERT_EQ(runs.size(), 1);
    // The noted line reads "Max address space", then the soft limit, the hard limit and the unit.
    // Split at spaces, the soft limit is part 3.
    const QStringList limit = runs[0].split(' ', Qt::SkipEmptyParts);
    ASSERT_GE(limit.size(), 4) << runs[0].toStdString();
    bool bounded = false;
    // The word "unlimited" does not convert, so bounded stays false when no limit was set.
    const qint64 bytes = limit[3].toLongLong(&bounded);
    ASSERT_TRUE(bounded) << runs[0].toStdString();
    EXPECT_GE(bytes, MaxDecodeBytes);
    // The cast comes before the shift because 4 << 30 does not fit a 32-bit int.
    EXPECT_LE(bytes, qint64(4) << 30);
}

TEST(ImageLoading, ThumbnailLoad) {
    // Goes in as null and is used right after, so the thumbnail loader has to create the session
    // itself.
    ImageSession* session = nullptr;
    ASSERT_TRUE(LoadThumbnailIntoSession(session, ovtest::testFixture("cameras/Canon_40D.jpg"), 100, 100));
    int w = 0, h = 0;
    ASSERT_TRUE(GetSessionSize(session, w, h));
    EXPECT_LE(std::max(w, h), 100);
    EXPECT_FALSE(LoadThumbnailIntoSession(session, Scratch("x.thm"), 100, 100));
    FreeImageSession(session);
}
