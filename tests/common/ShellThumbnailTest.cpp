// The desktop's thumbnail cache: found by the MD5 of the file's URI, taken only while its stamp is the file's
// modification time, its header checked before it is decoded, and never written to.
#include "common/PolyDib.h"
#include "common/Thumbnails.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

QString Stamp(const QString& file) {
    return QString::number(QFileInfo(file).lastModified().toSecsSinceEpoch());
}

QByteArray UriOfFolder(const QTemporaryDir& dir) {
    return "file://" + QUrl::toPercentEncoding(dir.path(), "/");
}

// A private cache folder with the thumbnails a desktop would have written, and a folder of files with one
// clip in it.
struct CacheFixture {
    QTemporaryDir dir;
    QString cache = dir.path() + "/cache";
    ovtest::ScopedEnv env{"XDG_CACHE_HOME", QFile::encodeName(cache)};
    QTemporaryDir files;
    QString clip = files.filePath("clip.mov");
    QByteArray uri = UriOfFolder(files) + "/clip.mov";
    QString stamp;

    CacheFixture() {
        EXPECT_TRUE(ovtest::writeFile(clip, "not a video"));
        stamp = Stamp(clip);
    }

    // The file's URI written out by hand: the folder as it stands (QTemporaryDir names are plain), then the
    // name's bytes escaped.
    static QString Md5Name(const QByteArray& uri) {
        return QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + ".png";
    }
    QString ThumbPath(const char* size, const QByteArray& uri) const {
        return cache + "/thumbnails/" + size + "/" + Md5Name(uri);
    }
    static QImage Picture(QSize size, QColor colour, const QString& mtime) {
        QImage img(size, QImage::Format_ARGB32);
        img.fill(colour);
        if (!mtime.isNull()) img.setText("Thumb::MTime", mtime);
        img.setText("Thumb::URI", "file:///somewhere");
        return img;
    }
    bool Put(const char* size, const QByteArray& uri, const QImage& img) const {
        const QString path = ThumbPath(size, uri);
        return QDir().mkpath(QFileInfo(path).path()) && img.save(path, "PNG");
    }
    // Every entry below the cache with its size and modification time.
    QStringList Snapshot() const {
        QStringList out;
        QDirIterator it(cache, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo fi(it.next());
            out << QString("%1 %2 %3")
                       .arg(fi.filePath())
                       .arg(fi.size())
                       .arg(fi.lastModified().toMSecsSinceEpoch());
        }
        out.sort();
        return out;
    }
};

quint32 Crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The PNG with the picture size in its header replaced (the header's checksum made right again).
QByteArray WithHeaderSize(QByteArray png, quint32 width, quint32 height) {
    // Signature (8), IHDR length (4), "IHDR" (4), then width and height; the checksum follows the 13 bytes.
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    qToBigEndian(Crc32(png.mid(12, 17)), png.data() + 29);
    return png;
}

} // namespace

TEST(ShellThumbnail, TakenOnlyWhileItsStampIsTheFilesModificationTime) {
    CacheFixture f;
    QTemporaryDir files;
    const QString video = files.filePath(QString::fromUtf8("Urlaub 2019 \xC3\xA4.mp4"));
    ASSERT_TRUE(ovtest::writeFile(video, "not a video"));
    const QByteArray uri = UriOfFolder(files) + "/Urlaub%202019%20%C3%A4.mp4";
    const QString stamp = Stamp(video);

    // Nothing cached, and no cache folder at all: nothing, and nothing made.
    EXPECT_TRUE(GetShellThumbnail(video, Qt::black).isNull());
    EXPECT_FALSE(QFileInfo::exists(f.cache));

    struct Case {
        const char* what;
        QString mtime; // null: no stamp
        bool taken;
    };
    const Case cases[] = {
        {"the right stamp", stamp, true},
        {"a stamp a second later", QString::number(stamp.toLongLong() + 1), false},
        {"a stamp a second earlier", QString::number(stamp.toLongLong() - 1), false},
        {"no stamp", QString(), false},
        {"a stamp that is no number", "yesterday", false},
        {"the stamp with milliseconds", stamp + "000", false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(
            f.Put("large", uri, CacheFixture::Picture(QSize(256, 144), QColor(200, 30, 30), c.mtime)));
        const QImage got = GetShellThumbnail(video, Qt::black);
        EXPECT_EQ(!got.isNull(), c.taken) << c.what;
        if (c.taken) {
            EXPECT_EQ(got.size(), QSize(256, 144)) << c.what;
            EXPECT_EQ(got.pixel(100, 70), QColor(200, 30, 30).rgb()) << c.what;
            EXPECT_FALSE(got.hasAlphaChannel()) << c.what;
        }
    }

    // A file changed after its thumbnail was made no longer matches it.
    ASSERT_TRUE(f.Put("large", uri, CacheFixture::Picture(QSize(256, 144), QColor(200, 30, 30), stamp)));
    ASSERT_FALSE(GetShellThumbnail(video, Qt::black).isNull());
    {
        QFile touch(video);
        ASSERT_TRUE(touch.open(QIODevice::ReadWrite));
        ASSERT_TRUE(touch.setFileTime(QFileInfo(video).lastModified().addSecs(-3600),
                                      QFileDevice::FileModificationTime));
    }
    EXPECT_TRUE(GetShellThumbnail(video, Qt::black).isNull());
    // A folder has no thumbnail of its own; a missing file neither.
    EXPECT_TRUE(GetShellThumbnail(files.path(), Qt::black).isNull());
    EXPECT_TRUE(GetShellThumbnail(files.filePath("gone.mp4"), Qt::black).isNull());
}

TEST(ShellThumbnail, SizesInTheirOrderTransparencyOnTheBackgroundAndGlibNames) {
    CacheFixture f;

    // The 128-pixel one when it is the only one; the 512-pixel one before it; the 256-pixel one first.
    ASSERT_TRUE(f.Put("normal", f.uri, CacheFixture::Picture(QSize(128, 72), Qt::green, f.stamp)));
    EXPECT_EQ(GetShellThumbnail(f.clip, Qt::black).size(), QSize(128, 72));
    ASSERT_TRUE(f.Put("x-large", f.uri, CacheFixture::Picture(QSize(512, 288), Qt::blue, f.stamp)));
    EXPECT_EQ(GetShellThumbnail(f.clip, Qt::black).size(), QSize(512, 288));
    // A stale large one is passed over for the next size.
    ASSERT_TRUE(f.Put("large", f.uri, CacheFixture::Picture(QSize(256, 144), Qt::red, "1")));
    EXPECT_EQ(GetShellThumbnail(f.clip, Qt::black).size(), QSize(512, 288));
    QImage half = CacheFixture::Picture(QSize(256, 144), Qt::red, f.stamp);
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 128; ++x)
            half.setPixelColor(x, y, Qt::transparent);
    ASSERT_TRUE(f.Put("large", f.uri, half));
    const QImage got = GetShellThumbnail(f.clip, QColor(10, 20, 30));
    ASSERT_EQ(got.size(), QSize(256, 144));
    EXPECT_EQ(got.pixel(10, 10), QColor(10, 20, 30).rgb());
    EXPECT_EQ(got.pixel(200, 10), QColor(Qt::red).rgb());

    // GLib escapes ';', '[' and ']' in the URI it hashes, Qt does not: either name is found.
    const QString odd = f.files.filePath("take;2 [b].avi");
    ASSERT_TRUE(ovtest::writeFile(odd, "not a video"));
    const QByteArray glibUri = UriOfFolder(f.files) + "/take%3B2%20%5Bb%5D.avi";
    const QByteArray qtUri = UriOfFolder(f.files) + "/take;2%20[b].avi";
    ASSERT_TRUE(f.Put("normal", glibUri, CacheFixture::Picture(QSize(100, 50), Qt::yellow, Stamp(odd))));
    EXPECT_EQ(GetShellThumbnail(odd, Qt::black).size(), QSize(100, 50));
    ASSERT_TRUE(f.Put("large", qtUri, CacheFixture::Picture(QSize(200, 100), Qt::yellow, Stamp(odd))));
    EXPECT_EQ(GetShellThumbnail(odd, Qt::black).size(), QSize(200, 100));
}

TEST(ShellThumbnail, DamagedOrOversizedCacheFilesAreRefusedAndTheCacheIsNeverWritten) {
    CacheFixture f;
    ASSERT_TRUE(f.Put("large", f.uri, CacheFixture::Picture(QSize(256, 144), Qt::red, f.stamp)));
    const QByteArray good = ovtest::readFile(f.ThumbPath("large", f.uri));
    ASSERT_FALSE(good.isEmpty());

    struct Case {
        const char* what;
        QByteArray bytes;
    };
    QByteArray oversized;
    {
        // A whole picture larger than any the cache holds, and small enough for any decoder to make.
        QBuffer buffer(&oversized);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(CacheFixture::Picture(QSize(2000, 1000), Qt::red, f.stamp).save(&buffer, "PNG"));
    }
    const Case cases[] = {
        {"a picture of 2000 x 1000", oversized},
        {"a header claiming 7000 x 7000", WithHeaderSize(good, 7000, 7000)},
        {"a header claiming 60000 x 60000", WithHeaderSize(good, 60000, 60000)},
        {"a header claiming 0 x 144", WithHeaderSize(good, 0, 144)},
        {"cut off after the header", good.left(80)},
        {"no PNG at all", QByteArray(4096, 'x')},
        {"empty", QByteArray()},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ovtest::writeFile(f.ThumbPath("large", f.uri), c.bytes)) << c.what;
        EXPECT_TRUE(GetShellThumbnail(f.clip, Qt::black).isNull()) << c.what;
    }
    // A huge file is not read at all, even with a good picture at its start.
    ASSERT_TRUE(ovtest::writeFile(f.ThumbPath("large", f.uri), good + QByteArray(40 * 1024 * 1024, '\0')));
    EXPECT_TRUE(GetShellThumbnail(f.clip, Qt::black).isNull());

    // Lookups, hits and misses alike, leave every entry of the cache as it was.
    ASSERT_TRUE(ovtest::writeFile(f.ThumbPath("large", f.uri), good));
    ASSERT_TRUE(f.Put("normal", f.uri, CacheFixture::Picture(QSize(128, 72), Qt::red, "1")));
    const QStringList before = f.Snapshot();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(GetShellThumbnail(f.clip, Qt::black).isNull());
        EXPECT_TRUE(GetShellThumbnail(f.files.filePath("other.mov"), Qt::black).isNull());
    }
    EXPECT_EQ(f.Snapshot(), before);
}

// Without ffmpeg a video's thumbnail is the desktop's; with neither there is none.
TEST(ShellThumbnail, AVideoFfmpegCannotReadGetsTheDesktopsThumbnail) {
    CacheFixture f;
    QTemporaryDir files;
    const QString clip = files.filePath("clip.avi");
    ASSERT_TRUE(ovtest::writeFile(clip, "RIFF but not really"));
    ovtest::ScopedEnv path("PATH", QFile::encodeName(files.filePath("no-tools")));

    QByteArray out;
    TImgInfo info;
    QImage raw;
    MakeSafeThumb(clip, out, info, &raw);
    EXPECT_TRUE(out.isEmpty());

    ASSERT_TRUE(f.Put("large", UriOfFolder(files) + "/clip.avi",
                      CacheFixture::Picture(QSize(256, 192), QColor(30, 160, 30), Stamp(clip))));
    MakeSafeThumb(clip, out, info, &raw);
    ASSERT_FALSE(out.isEmpty());
    const QImage thumb = QImage::fromData(out, "JPEG");
    EXPECT_EQ(thumb.size(), QSize(256, 192));
    EXPECT_GT(qGreen(thumb.pixel(128, 96)), 140);
    EXPECT_EQ(raw.size(), QSize(256, 192));
    EXPECT_EQ(info.Width, 256);
    EXPECT_EQ(info.Height, 192);
    EXPECT_EQ(info.Latitude, 361);
}
