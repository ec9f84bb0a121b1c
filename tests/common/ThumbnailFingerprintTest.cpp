#include "common/Thumbnails.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Byte i is i mod 251, so every sampled position shows in the digest.
QByteArray PatternBytes(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

} // namespace

// The expected digests were computed outside this program, from the byte layout alone: 300 bytes read one at
// a time (0..98 from the start, 99..198 from half the size rounded to even, 199..299 from 101 bytes before
// the end; a read at the end gives 0 and stays there, a seek before the start is refused), then DOS time +
// size little-endian, MD5 over the first 303 of the 304 bytes. The write time is 2020-06-15 12:34:56 UTC (DOS
// 0x50CF645C).
TEST(ThumbnailFingerprint, FileDigestsFollowTheStoredLayout) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDateTime when(QDate(2020, 6, 15), QTime(12, 34, 56), Qt::UTC);
    const struct {
        int size;
        const char* digest;
    } cases[] = {
        {0, "51C2C53C3D9C4EAA5927D138F5DFECC8"},    // zeros only
        {50, "040A36D4BEA2F0B7351D5BAC97F615E4"},   // shorter than one sample: reads stop at the end
        {101, "5F024B29A2382E700B17E38A8C458526"},  // middle 50.5 -> 50; the tail seek lands on 0
        {103, "7576DD325EA5846916F11BC0DB2C829C"},  // middle 51.5 -> 52
        {1000, "4AE5BCA851A4DAE26266575261DA9F41"}, // three separate samples
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString("f%1.bin").arg(c.size));
        ASSERT_TRUE(ovtest::writeFile(path, PatternBytes(c.size)));
        ASSERT_TRUE(ovtest::setModified(path, when));
        EXPECT_EQ(GetFileFingerprint(path), c.digest) << c.size;
    }

    // The write time is part of the key: a touched file gets another one.
    const QString path = dir.filePath("f1000.bin");
    ASSERT_TRUE(ovtest::setModified(path, when.addSecs(2)));
    EXPECT_NE(GetFileFingerprint(path), "4AE5BCA851A4DAE26266575261DA9F41");

    EXPECT_EQ(GetFileFingerprint(dir.filePath("missing.jpg")), QString());
    EXPECT_EQ(GetFileFingerprint(dir.path()), QString());
}

TEST(ThumbnailFingerprint, PathDigestsFollowTheStoredLayout) {
    const QString longPath = QString(400, 'x');
    const struct {
        QString path;
        const char* digest;
    } cases[] = {
        {"/a/b.c", "FC59AF7A92C9C2441DD2F56E1D593E0E"},
        // Same length, same kept characters in the same order: the same key.
        {"/ab/.c", "FC59AF7A92C9C2441DD2F56E1D593E0E"},
        // One more separator: another length, another key.
        {"/a//b.c", "7DF73FE998315FF034A36B937CBE30F3"},
        {"/home/user/Pictures/IMG_0001.JPG", "76EF07435781219FD2BF6659CFA0D975"},
        // Only the low byte of each UTF-16 unit counts.
        {QString::fromUtf8("/fotos/\xC3\x84rger \xE2\x82\xAC.jpg"), "8E11D2578002CE81977692D38FDF0575"},
        {QString(), "BE9A60D34F059D2ADB8DE94BCC620AF6"},
        // Past 300 kept characters only the last 300 count, plus the length.
        {longPath, "004BA66BE394BC0D5AE13267D1143E75"},
        {"y" + longPath.mid(1), "004BA66BE394BC0D5AE13267D1143E75"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetPathFingerprint(c.path), c.digest) << c.path.toStdString();
}

TEST(ThumbnailFingerprint, BytesToHexIsUpperCaseTwoDigitsPerByte) {
    const char bytes[] = {'\x00', '\x0a', '\xff', '\x7f'};
    EXPECT_EQ(BytesToHex(bytes, 4), "000AFF7F");
    EXPECT_EQ(BytesToHex(bytes, 0), QString());
}
