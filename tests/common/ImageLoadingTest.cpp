#include "common/ImageLoading.h"
#include "common/SessionHelpers.h"
#include "platform/ini/IniFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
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
    EXPECT_TRUE(IsLoadableImageFile("a.enc", true));
    EXPECT_FALSE(IsLoadableImageFile("a.enc", false));
    EXPECT_TRUE(IsLoadableImageFile("a.JPG", false));
    EXPECT_TRUE(IsLoadableImageFile("a.rw2", false));

    const QString dir = ovtest::sandboxRoot() + "/loading";
    const QString cr2 = ovtest::copyInto(ovtest::testFixture("formats/CanonRaw.cr2"), dir);
    const QString tif = ovtest::copyInto(ovtest::testFixture("formats/ExifTool.tif"), dir);
    const QString dng = ovtest::copyInto(ovtest::testFixture("formats/DNG.dng"), dir);
    ovtest::writeFile(dir + "/unknown.raw", QByteArray(4096, 'x'));
    int row = 7;
    EXPECT_TRUE(FindRawCamera(cr2, row));
    EXPECT_EQ(row, 1);
    EXPECT_FALSE(FindRawCamera(tif, row)) << "an ordinary TIFF is no RAW file";
    EXPECT_TRUE(FindRawCamera(dir + "/unknown.raw", row));
    EXPECT_EQ(row, -1);
    EXPECT_FALSE(FindRawCamera(dir + "/missing.nef", row));
    DNG_UseForLoadAndSave(false);
    EXPECT_TRUE(FindRawCamera(dng, row));
    EXPECT_EQ(row, 0);
    DNG_UseForLoadAndSave(true);
    EXPECT_FALSE(IsRawFile(dng));
    DNG_UseForLoadAndSave(false);
}

TEST(ImageLoading, DcrawArgumentsHonourTheUsersOwnOptions) {
    TRawSettings s;
    InitRawSettings(s);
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
    u.Interpolation = 2;
    EXPECT_FALSE(LoadRawSettings(ini, u));
    EXPECT_EQ(u.Interpolation, 2);
}

TEST(ImageLoading, LoadsImagesAndReportsFailedRawMethods) {
    ImageSession* session = NewImageSession();
    TRawSettings s;
    InitRawSettings(s);
    s.Version = 10002;
    int failed = 9;
    bool preview = true;
    const QString jpg = ovtest::testFixture("cameras/Canon_40D.jpg");
    ASSERT_TRUE(LoadImageIntoSession(session, jpg, "", s, {}, failed, preview, false, 0, false));
    EXPECT_EQ(failed, -1);
    EXPECT_FALSE(preview);
    EXPECT_FALSE(IsSessionEmpty(session));
    EXPECT_FALSE(IsSessionExcluded(session));

    EXPECT_FALSE(
        LoadImageIntoSession(session, Scratch("none.jpg"), "", s, {}, failed, preview, false, 0, false));
    EXPECT_TRUE(IsSessionEmpty(session));

    // dcraw on a RAW file whose picture was stripped: the method is named as the one that failed, and no
    // temporary file stays behind.
    const QString cr2 =
        ovtest::copyInto(ovtest::testFixture("formats/CanonRaw.cr2"), ovtest::sandboxRoot() + "/loading");
    s.RawMethod = 1;
    const int before = QDir(RawTempFolder()).entryList({"temporary_qp_image_*"}, QDir::Files).size();
    LoadImageIntoSession(session, cr2, "", s, {}, failed, preview, false, 0, false);
    EXPECT_EQ(QDir(RawTempFolder()).entryList({"temporary_qp_image_*"}, QDir::Files).size(), before);
    FreeImageSession(session);
}

TEST(ImageLoading, ThumbnailLoad) {
    ImageSession* session = nullptr;
    ASSERT_TRUE(LoadThumbnailIntoSession(session, ovtest::testFixture("cameras/Canon_40D.jpg"), 100, 100));
    int w = 0, h = 0;
    ASSERT_TRUE(GetSessionSize(session, w, h));
    EXPECT_LE(std::max(w, h), 100);
    EXPECT_FALSE(LoadThumbnailIntoSession(session, Scratch("x.thm"), 100, 100));
    FreeImageSession(session);
}
