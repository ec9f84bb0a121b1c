/*
 * Loads a photo's EXIF, IPTC and XMP through Exiv2, answers questions about them, changes them in
 * memory and writes them into a copy of the file's bytes. A key's prefix picks the family; getters
 * look the key up there, setters build a value of the key's type, and the property methods map ids
 * onto keys. The loaded set lives in TData until Unload or destruction, and edits reach a file
 * only through a save, which obeys the flags kept beside it. Failed lookups come back as empty or
 * zero, failed edits and saves as false.
 */
#include "platform/metadata/QlioHelper.h"

#include "platform/imaging/ImageSniff.h"
#include "platform/imaging/ImagingSession.h"
#include "platform/metadata/Exiv2Include.h"
#include "platform/metadata/JpegSegments.h"
#include "platform/metadata/QlioLib.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace {

enum class TKeyFamily { Invalid, Exif, Iptc, Xmp };

// Only the prefix is judged, with its case and its dot: "Exif.Image.Make" is EXIF,
// "exif.Image.Make" is Invalid. Exiv2's key classes throw when the rest is malformed, so keys are
// built inside a try.
TKeyFamily FamilyOf(const QString& key) {
    if (key.startsWith(QLatin1String("Exif."))) return TKeyFamily::Exif;
    if (key.startsWith(QLatin1String("Iptc."))) return TKeyFamily::Iptc;
    if (key.startsWith(QLatin1String("Xmp."))) return TKeyFamily::Xmp;
    return TKeyFamily::Invalid;
}

std::string ToStd(const QString& s) {
    return s.toUtf8().toStdString();
}

// Always the file of that name: Exiv2's own path opening treats "http://...", "data:..." and "-" (standard
// input) specially, and a relative file name may well look like one of them.
Exiv2::BasicIo::AutoPtr LocalFileIo(const QString& fileName) {
    return Exiv2::BasicIo::AutoPtr(new Exiv2::FileIo(QFile::encodeName(fileName).toStdString()));
}

// Exiv2 looks for each marker of a JPEG a byte at a time, through the whole rest of the file where none
// follows (the run of zeros of a file recovered from a memory card). A file is read through one of these:
// for a JPEG, past as many bytes read one at a time in a row as our own header walks pass over, the file
// ends for the library, as if it had been cut off there. Only ever read: a write goes over the whole file.
struct TMarkerSearch {
    bool Bounded = false; // the file is a JPEG
    bool Cut = false;     // the file ended early for the library
};

// Counts the single-byte reads of whichever Exiv2 IO class it wraps. A block read or a seek sets
// the count back, so only an unbroken run of getb calls reaches the bound. The flags sit in a base
// that is no template, so ReadCut can find them without knowing whether a file or memory is behind
// the image.
template <class Io> class TBoundedMarkerSearch : public Io, public TMarkerSearch {
public:
    using Io::Io;
    int getb() override {
        // With the bound at 1 << 20, 1048576 calls in a row get through and the next one returns
        // EOF. Run is not raised then, so the end of file holds for further calls until a block
        // read or a seek.
        if (Bounded && Run >= MaxJpegStrayBytes) {
            Cut = true;
            return EOF;
        }
        ++Run;
        return Io::getb();
    }
    long read(Exiv2::byte* buf, long count) override {
        Run = 0;
        return Io::read(buf, count);
    }
    Exiv2::DataBuf read(long count) override {
        Run = 0;
        return Io::read(count);
    }
    int seek(long offset, Exiv2::BasicIo::Position from) override {
        Run = 0;
        return Io::seek(offset, from);
    }

private:
    quint64 Run = 0; // bytes read one at a time since the last read or seek
};

// The library's reading of a file (FileIo) or of bytes (MemIo), not yet read.
template <class Io, class... Source> Exiv2::Image::AutoPtr OpenForReading(const Source&... source) {
    // The AutoPtr made on the next line owns io; this plain pointer is only good while the image
    // lives. When no image comes back, io has been deleted with it, hence the check before Bounded
    // is set. The type is known only once the image is open, so callers must call readMetadata
    // after this function to read under the bound.
    auto* io = new TBoundedMarkerSearch<Io>(source...);
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(Exiv2::BasicIo::AutoPtr(io));
    if (image.get()) io->Bounded = image->imageType() == Exiv2::ImageType::jpeg;
    return image;
}

// Whether the library read the file only up to a run of bytes it was not let through.
bool ReadCut(Exiv2::Image& image) {
    // An IO object without the flags gives null here and counts as not cut.
    const auto* search = dynamic_cast<const TMarkerSearch*>(&image.io());
    return search && search->Cut;
}

// Exiv2's video readers hang on broken files (AVI that ends inside its header, QuickTime with huge entry
// counts) and write past their buffers on others (QuickTime atoms too small or 64 bits long). What the
// program needs of a video comes from the video tools, so no video reaches Exiv2: refused by name and by
// content before it is opened, and by the type Exiv2 itself finds.
bool IsRefusedType(const Exiv2::Image& image) {
#ifdef EXV_ENABLE_VIDEO
    const int type = image.imageType();
    return type == Exiv2::ImageType::riff || type == Exiv2::ImageType::qtime ||
           type == Exiv2::ImageType::mkv || type == Exiv2::ImageType::asf;
#else
    Q_UNUSED(image);
    return false;
#endif
}

// Tag texts are UTF-8 when they decode as such, else the Latin-1 of older cameras and tools.
QString FromStd(const std::string& s) {
    // The text ends at the first NUL, and spaces around it are dropped. The bytes 4D FC 6C are no
    // valid UTF-8, so they are decoded again as Latin-1 and give "Mül".
    QByteArray bytes(s.data(), qsizetype(s.size()));
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) bytes.truncate(nul);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) text = QString::fromLatin1(bytes);
    return text.trimmed();
}

bool IsRational(Exiv2::TypeId t) {
    return t == Exiv2::unsignedRational || t == Exiv2::signedRational;
}

// Undefined counts as a number so that single-byte tags such as Exif.Photo.SceneType can be read
// and set as integers. SetTagInt also uses this list to refuse negative values.
bool IsUnsignedInteger(Exiv2::TypeId t) {
    return t == Exiv2::unsignedByte || t == Exiv2::unsignedShort || t == Exiv2::unsignedLong ||
           t == Exiv2::undefined || t == Exiv2::tiffIfd;
}

bool IsInteger(Exiv2::TypeId t) {
    return IsUnsignedInteger(t) || t == Exiv2::signedByte || t == Exiv2::signedShort ||
           t == Exiv2::signedLong;
}

// Unsigned pairs are taken from the value itself, because toRational returns signed 32-bit numbers
// and a numerator of 3000000000 does not fit one. A zero denominator gives 0.0 instead of a
// division by zero.
double RationalAt(const Exiv2::Value& v, long i) {
    if (v.typeId() == Exiv2::unsignedRational) {
        if (const auto* u = dynamic_cast<const Exiv2::URationalValue*>(&v)) {
            const Exiv2::URational& r = u->value_.at(size_t(i));
            return r.second ? double(r.first) / double(r.second) : 0.0;
        }
    }
    const Exiv2::Rational r = v.toRational(i);
    return r.second ? double(r.first) / double(r.second) : 0.0;
}

// Each type is read by the accessor that keeps its precision: a double comes from the stored
// array, since toFloat would narrow it. Other types are parsed as one text, so "2.8" gives 2.8 and
// a text that is no number gives 0.0. An index outside the value gives 0.0 as well.
double ValueToDouble(const Exiv2::Value& v, long i) {
    if (i < 0 || i >= v.count()) return 0.0;
    const Exiv2::TypeId t = v.typeId();
    if (IsRational(t)) return RationalAt(v, i);
    if (IsInteger(t)) return double(v.toLong(i));
    if (t == Exiv2::tiffDouble) {
        if (const auto* d = dynamic_cast<const Exiv2::ValueType<double>*>(&v)) return d->value_.at(size_t(i));
    }
    if (t == Exiv2::tiffFloat) return double(v.toFloat(i));
    bool ok = false;
    const double d = FromStd(v.toString()).toDouble(&ok);
    return ok ? d : 0.0;
}

// Integers beyond the int range are clamped to it, while other values beyond it, or not finite,
// give 0. Fractions are cut toward zero: 28/10 gives 2.
int ValueToInt(const Exiv2::Value& v) {
    if (v.count() < 1) return 0;
    const Exiv2::TypeId t = v.typeId();
    if (IsInteger(t)) {
        const long n = v.toLong(0);
        return int(std::clamp<long>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }
    const double d = ValueToDouble(v, 0);
    if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<int>::max())) return 0;
    return int(std::trunc(d));
}

// Makes the "numerator/denominator" text that Exiv2 parses into a rational: 2.8 becomes "14/5".
// When ok comes back false the text is empty and must not be stored.
std::string FractionText(double value, bool isSigned, bool& ok) {
    int64_t num = 0, den = 1;
    ok = DoubleToFraction(value, isSigned, num, den);
    return ok ? std::to_string(num) + "/" + std::to_string(den) : std::string();
}

} // namespace

// Expands the value as a continued fraction and stops at the first fraction close enough to it.
// num and den are written only on success. The sign is set aside and put on the numerator at the
// end, so the denominator is always positive.
bool DoubleToFraction(double value, bool isSigned, int64_t& num, int64_t& den) {
    if (!std::isfinite(value) || (!isSigned && value < 0)) return false;
    // The largest numerator or denominator that a signed or an unsigned 32-bit rational can hold.
    const double limit = isSigned ? 2147483647.0 : 4294967295.0;
    const double x0 = std::fabs(value);
    if (x0 > limit) return false;
    // h1/k1 is the current fraction and h0/k0 the one before it; the start values make the first
    // step give floor(x)/1. For 2.5 the steps are 2/1, then x = 1/0.5 = 2 and (2*2+1)/(2*1+0) =
    // 5/2, which is exact.
    double h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    double x = x0;
    for (int i = 0; i < 64; ++i) {
        const double a = std::floor(x);
        const double h2 = a * h1 + h0;
        const double k2 = a * k1 + k0;
        // The next fraction would not fit 32 bits, so the last one that did is kept. A positive
        // value too small for any such fraction, such as 1e-11, therefore ends as 0/1.
        if (h2 > limit || k2 > limit) break;
        h0 = h1;
        h1 = h2;
        k0 = k1;
        k1 = k2;
        const double frac = x - a;
        // The tolerance is absolute below 1 and relative above it. The test on frac also keeps the
        // next line from dividing by zero when x is whole.
        if (std::fabs(x0 - h1 / k1) <= 1e-12 * std::max(1.0, x0) || frac < 1e-15) break;
        x = 1.0 / frac;
    }
    if (k1 == 0) return false;
    num = int64_t(h1) * (value < 0 ? -1 : 1);
    den = int64_t(k1);
    return true;
}

// All state of one loaded set. Unload has to put every field back, or the next load would start
// with flags left from the last one.
struct TQlioHelper::TData {
    std::unique_ptr<Exiv2::Image> image;
    QByteArray memory; // backs an image opened from memory
    QString fileName;
    bool tagMap = false;
    bool exifChanged = false; // an EXIF value was set or removed since loading
    bool xmpChanged = false;  // an XMP value was set since loading
    // Read only up to a run of stray bytes: what stands after it was not read, and a write would drop it.
    bool cut = false;

    // Guards the methods that touch the image: a set must be loaded and the library ready. Methods
    // that use image directly have to check this first.
    bool Usable() const { return image && TQlioLib::Instance().Ready(); }

    // The first entry of a key, or null.
    const Exiv2::Value* Find(const QString& key) const {
        if (!Usable()) return nullptr;
        try {
            switch (FamilyOf(key)) {
            case TKeyFamily::Exif: {
                const Exiv2::ExifData& data = image->exifData();
                auto it = data.findKey(Exiv2::ExifKey(ToStd(key)));
                return it != data.end() ? &it->value() : nullptr;
            }
            case TKeyFamily::Iptc: {
                const Exiv2::IptcData& data = image->iptcData();
                auto it = data.findKey(Exiv2::IptcKey(ToStd(key)));
                return it != data.end() ? &it->value() : nullptr;
            }
            case TKeyFamily::Xmp: {
                const Exiv2::XmpData& data = image->xmpData();
                auto it = data.findKey(Exiv2::XmpKey(ToStd(key)));
                return it != data.end() ? &it->value() : nullptr;
            }
            case TKeyFamily::Invalid:
                break;
            }
        } catch (const std::exception& e) {
            qCDebug(lcMetadata, "Invalid key %s: %s", qUtf8Printable(key), e.what());
        }
        return nullptr;
    }

    // The type a new value of the key gets.
    static Exiv2::TypeId TypeOf(const QString& key) {
        switch (FamilyOf(key)) {
        case TKeyFamily::Exif:
            return Exiv2::ExifKey(ToStd(key)).defaultTypeId();
        case TKeyFamily::Iptc: {
            const Exiv2::IptcKey k(ToStd(key));
            return Exiv2::IptcDataSets::dataSetType(k.tag(), k.record());
        }
        case TKeyFamily::Xmp:
            return Exiv2::XmpProperties::propertyType(Exiv2::XmpKey(ToStd(key)));
        case TKeyFamily::Invalid:
            break;
        }
        throw Exiv2::Error(Exiv2::kerInvalidKey, ToStd(key));
    }

    // Replaces the first entry of the key (or adds one) with a value of type t read from text.
    bool Store(const QString& key, Exiv2::TypeId t, const std::string& text) {
        Exiv2::Value::AutoPtr v = Exiv2::Value::create(t);
        // Text that does not parse as the type is refused before the set is touched, so the old
        // value stays.
        if (v->read(text) != 0) return false;
        return StoreValue(key, *v);
    }

    // The key's first entry is replaced and further entries of a repeatable key stay as they are.
    // EXIF and XMP add the entry through operator[] when it is absent; IPTC adds it explicitly,
    // because add can refuse it. The flags rise only after the value is in, and SaveToData acts on
    // them. v may be a temporary: Exiv2 clones it.
    bool StoreValue(const QString& key, const Exiv2::Value& v) {
        switch (FamilyOf(key)) {
        case TKeyFamily::Exif:
            image->exifData()[ToStd(key)].setValue(&v);
            exifChanged = true;
            return true;
        case TKeyFamily::Iptc: {
            Exiv2::IptcData& data = image->iptcData();
            const Exiv2::IptcKey k(ToStd(key));
            auto it = data.findKey(k);
            if (it != data.end())
                it->setValue(&v);
            else if (data.add(Exiv2::Iptcdatum(k, &v)) != 0)
                return false;
            return true;
        }
        case TKeyFamily::Xmp:
            image->xmpData()[ToStd(key)].setValue(&v);
            xmpChanged = true;
            return true;
        case TKeyFamily::Invalid:
            break;
        }
        return false;
    }

    // The interpreted text of an EXIF entry; comments without their "charset=" prefix.
    static QString Interpreted(const Exiv2::Exifdatum& d, const Exiv2::ExifData& data) {
        // An empty text stays empty instead of the "()" of an unknown value.
        if (d.typeId() == Exiv2::asciiString && FromStd(d.toString()).isEmpty()) return QString();
        if (const auto* c = dynamic_cast<const Exiv2::CommentValue*>(&d.value()))
            return FromStd(c->comment());
        return FromStd(d.print(&data));
    }

    static QString Interpreted(const Exiv2::Xmpdatum& d) {
        // Asks for the default language's text; print would put the language qualifier in front of
        // it.
        if (d.typeId() == Exiv2::langAlt) return FromStd(d.value().toString(0));
        return FromStd(d.print());
    }
};

TQlioHelper::TQlioHelper() : D(std::make_unique<TData>()) {}

// Closes a set that is still open: callers rely on that rather than on calling Unload first.
TQlioHelper::~TQlioHelper() = default;

bool TQlioHelper::LoadFromFile(const QString& fileName) {
    if (!TQlioLib::Instance().Ready()) return false;
    // A caller must unload before loading again. Otherwise the old set is closed, the new file is
    // not read and the call fails, leaving the object ready for another try.
    if (D->image) {
        qCWarning(lcMetadata, "Load without unload!!!!");
        Unload();
        return false;
    }
    // Also keeps FIFOs and devices away from the reader, which would block on them.
    if (!QFileInfo(fileName).isFile()) {
        qCDebug(lcMetadata, "No file to read metadata from: %s", qUtf8Printable(fileName));
        return false;
    }
    if (IsVideoContainerFile(fileName)) {
        qCDebug(lcMetadata, "A video is read by the video tools: %s", qUtf8Printable(fileName));
        return false;
    }
    try {
        auto image = OpenForReading<Exiv2::FileIo>(QFile::encodeName(fileName).toStdString());
        if (!image.get() || IsRefusedType(*image)) return false;
        // The image is handed to D only once it has been read: after an exception D holds no
        // image, and IsLoaded stays false.
        image->readMetadata();
        // Asked after the read, since the flag is raised while the library reads.
        D->cut = ReadCut(*image);
        D->image.reset(image.release());
        D->fileName = fileName;
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcMetadata, "Cannot read metadata of %s: %s", qUtf8Printable(fileName), e.what());
    } catch (...) {
        qCWarning(lcMetadata, "Cannot read metadata of %s", qUtf8Printable(fileName));
    }
    return false;
}

bool TQlioHelper::LoadFromData(const QByteArray& data) {
    if (!TQlioLib::Instance().Ready()) return false;
    if (D->image) {
        qCWarning(lcMetadata, "Load without unload!!!!");
        Unload();
        return false;
    }
    if (data.isEmpty() || IsVideoContainerHead(data.left(16))) return false;
    try {
        // Exiv2's memory IO reads these bytes in place, so they are kept in D for as long as the
        // image stands and must not be changed meanwhile. The failing paths below clear them
        // again.
        D->memory = data;
        auto image = OpenForReading<Exiv2::MemIo>(reinterpret_cast<const Exiv2::byte*>(D->memory.constData()),
                                                  long(D->memory.size()));
        if (!image.get() || IsRefusedType(*image)) {
            D->memory.clear();
            return false;
        }
        image->readMetadata();
        D->cut = ReadCut(*image);
        D->image.reset(image.release());
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcMetadata, "Cannot read metadata from memory: %s", e.what());
    } catch (...) {
        qCWarning(lcMetadata, "Cannot read metadata from memory");
    }
    D->memory.clear();
    return false;
}

bool TQlioHelper::LoadFromSession(ImageSession* session) {
    const QString source = ql_GetMetaDataSourceFile(session);
    if (source.isEmpty()) return false;
    return LoadFromFile(source);
}

void TQlioHelper::Unload() {
    // The image goes before the bytes, because one loaded from memory still refers to them.
    D->image.reset();
    D->memory.clear();
    D->fileName.clear();
    D->tagMap = false;
    D->exifChanged = false;
    D->xmpChanged = false;
    D->cut = false;
}

bool TQlioHelper::IsLoaded() const {
    return bool(D->image);
}

// Empty for a set that was loaded from bytes.
QString TQlioHelper::FileName() const {
    return D->fileName;
}

bool TQlioHelper::BuildTagMap() {
    D->tagMap = D->Usable();
    return D->tagMap;
}

void TQlioHelper::FreeTagMap() {
    D->tagMap = false;
}

// Puts the loaded metadata into a copy of original and returns the copy's bytes; whenever it
// returns false, result is empty. original is the file to write into and need not be what the set
// was loaded from. What the format cannot take is left out, except that changed EXIF with no place
// to go makes the call fail.
bool TQlioHelper::SaveToData(const QByteArray& original, QByteArray& result) {
    result.clear();
    if (!D->Usable() || original.isEmpty() || IsVideoContainerHead(original.left(16))) return false;
    if (D->cut) {
        qCWarning(lcMetadata, "Metadata not written: the file was read only up to a run of stray bytes");
        return false;
    }
    try {
        // original stays as it is: Exiv2's memory IO makes its own copy of the bytes it was given
        // before it writes to them.
        auto target = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(original.constData()),
                                                long(original.size()));
        if (!target.get()) return false;
        const auto writable = [&target](Exiv2::MetadataId id) {
            return (target->checkMode(id) & Exiv2::amWrite) != 0;
        };
        if (!(writable(Exiv2::mdExif) || writable(Exiv2::mdIptc) || writable(Exiv2::mdXmp))) return false;
        // Some formats take XMP but no EXIF (EPS): writing only the rest would lose the EXIF values set.
        if (D->exifChanged && !writable(Exiv2::mdExif)) {
            qCWarning(lcMetadata, "Cannot write EXIF into this format; the metadata is not written");
            return false;
        }
        // The copy's own metadata is read first, so that what is not replaced below, such as a
        // JPEG's comment, is there for the library to write back.
        target->readMetadata();
        const Exiv2::Image& source = *D->image;
        if (writable(Exiv2::mdExif)) target->setExifData(source.exifData());
        if (writable(Exiv2::mdIptc)) target->setIptcData(source.iptcData());
        // setXmpData switches writing from the packet off, so the call below that switches it on
        // has to come after it.
        if (writable(Exiv2::mdXmp)) target->setXmpData(source.xmpData());
        // An XMP packet nothing was set in goes back as it was read, not as the library would write it.
        if (!D->xmpChanged) target->writeXmpFromPacket(true);
        target->writeMetadata();
        Exiv2::BasicIo& io = target->io();
        // Opening again puts the position back at the start, so the read below covers the whole
        // result. A short read or an empty result counts as failure.
        if (io.open() != 0) return false;
        const long size = io.size();
        Exiv2::DataBuf buf = io.read(size);
        io.close();
        if (buf.size_ != size || size <= 0) return false;
        result = QByteArray(reinterpret_cast<const char*>(buf.pData_), int(size));
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcMetadata, "Cannot write metadata into a copy in memory: %s", e.what());
    } catch (...) {
        qCWarning(lcMetadata, "Cannot write metadata into a copy in memory");
    }
    result.clear();
    return false;
}

// Checks the file, reads it whole, lets SaveToData build the new bytes and replaces the file
// through QSaveFile. Until the commit the old file stands untouched. The set stays loaded
// afterwards with its change flags as they were, so it can be saved into another file too.
bool TQlioHelper::SaveToFile(const QString& fileName) {
    if (!D->Usable()) return false;
    const QFileInfo info(fileName);
    // A file without any write permission is read-only for us even where the process could override it.
    const auto writeBits = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (!info.isFile() || !info.isWritable() || !(info.permissions() & writeBits)) {
        qCWarning(lcMetadata, "Cannot write metadata into %s: not a writable file", qUtf8Printable(fileName));
        return false;
    }
    if (IsVideoContainerFile(fileName)) {
        qCWarning(lcMetadata, "Cannot write metadata into %s: a video", qUtf8Printable(fileName));
        return false;
    }
    try {
        // Some readable formats take no metadata writes at all: saving them must fail, not rewrite the same
        // bytes and report success.
        Exiv2::BasicIo::AutoPtr probe = LocalFileIo(fileName);
        const int type = Exiv2::ImageFactory::getType(*probe);
        const auto writable = [type](Exiv2::MetadataId id) {
            return (Exiv2::ImageFactory::checkMode(type, id) & Exiv2::amWrite) != 0;
        };
        if (type == Exiv2::ImageType::none ||
            !(writable(Exiv2::mdExif) || writable(Exiv2::mdIptc) || writable(Exiv2::mdXmp))) {
            qCWarning(lcMetadata, "Cannot write metadata into %s: format not writable",
                      qUtf8Printable(fileName));
            return false;
        }
        // Exiv2 writes into a copy in memory; the file itself is replaced only by a complete result.
        QFile in(fileName);
        if (!in.open(QIODevice::ReadOnly)) return false;
        const QByteArray original = in.readAll();
        in.close();
        // A different size means a short read or a file that changed since it was looked at;
        // writing a result made from such bytes could lose part of the photo.
        if (original.size() != info.size()) return false;
        QByteArray result;
        if (!SaveToData(original, result)) return false;
        const long size = long(result.size());

        // QSaveFile writes to a temporary file and puts it in place on commit, so a return before
        // that leaves the original.
        QSaveFile out(fileName);
        if (!out.open(QIODevice::WriteOnly)) return false;
        if (out.write(result.constData(), size) != size) {
            out.cancelWriting();
            return false;
        }
        if (!out.commit()) {
            qCWarning(lcMetadata, "Cannot replace %s: %s", qUtf8Printable(fileName),
                      qUtf8Printable(out.errorString()));
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcMetadata, "Cannot write metadata into %s: %s", qUtf8Printable(fileName), e.what());
    } catch (...) {
        qCWarning(lcMetadata, "Cannot write metadata into %s", qUtf8Printable(fileName));
    }
    return false;
}

// Gives the value as Exiv2 words it for a reader: an orientation of 6 comes out in words, where
// GetMapTagRaw gives "6". Of a repeated key only the first entry is returned; GetMapTagStrings
// returns them all. The whole EXIF set goes along to print, because the wording of some tags
// depends on others.
QString TQlioHelper::GetMapTagString(const QString& key) const {
    if (!D->Usable()) return QString();
    try {
        switch (FamilyOf(key)) {
        case TKeyFamily::Exif: {
            const Exiv2::ExifData& data = D->image->exifData();
            auto it = data.findKey(Exiv2::ExifKey(ToStd(key)));
            return it != data.end() ? TData::Interpreted(*it, data) : QString();
        }
        case TKeyFamily::Iptc: {
            const Exiv2::IptcData& data = D->image->iptcData();
            auto it = data.findKey(Exiv2::IptcKey(ToStd(key)));
            return it != data.end() ? FromStd(it->print()) : QString();
        }
        case TKeyFamily::Xmp: {
            const Exiv2::XmpData& data = D->image->xmpData();
            auto it = data.findKey(Exiv2::XmpKey(ToStd(key)));
            return it != data.end() ? TData::Interpreted(*it) : QString();
        }
        case TKeyFamily::Invalid:
            break;
        }
    } catch (const std::exception& e) {
        qCDebug(lcMetadata, "Cannot read %s: %s", qUtf8Printable(key), e.what());
    }
    return QString();
}

QStringList TQlioHelper::GetMapTagStrings(const QString& key) const {
    QStringList values;
    if (!D->Usable()) return values;
    try {
        // Compares the key texts over all entries, since findKey would stop at the first. No Exiv2
        // key is built, so a malformed key with a known prefix simply matches nothing. The values
        // are uninterpreted, in the order they stand.
        const auto add = [&values](const auto& data, const std::string& k) {
            for (const auto& d : data)
                if (d.key() == k) values << FromStd(d.toString()).trimmed();
        };
        switch (FamilyOf(key)) {
        case TKeyFamily::Exif:
            add(D->image->exifData(), ToStd(key));
            break;
        case TKeyFamily::Iptc:
            add(D->image->iptcData(), ToStd(key));
            break;
        case TKeyFamily::Xmp:
            add(D->image->xmpData(), ToStd(key));
            break;
        case TKeyFamily::Invalid:
            break;
        }
    } catch (const std::exception& e) {
        qCDebug(lcMetadata, "Cannot read %s: %s", qUtf8Printable(key), e.what());
        values.clear();
    }
    return values;
}

QStringList TQlioHelper::GetExifDateKeys() const {
    QStringList keys;
    if (!D->Usable()) return keys;
    try {
        for (const Exiv2::Exifdatum& d : D->image->exifData()) {
            // Chosen by tag number and not by full key, so the same date in another image
            // directory is found too. Maker notes number their tags on their own, so an equal
            // number there means something else and is left out below.
            if (d.tag() != 0x0132 && d.tag() != 0x9003 && d.tag() != 0x9004) continue;
            if (Exiv2::ExifTags::isMakerGroup(d.groupName())) continue;
            const QString key = QString::fromStdString(d.key());
            // Each key is listed once, even where the file repeats the entry.
            if (!keys.contains(key)) keys << key;
        }
    } catch (const std::exception& e) {
        qCDebug(lcMetadata, "Cannot list the capture dates: %s", e.what());
        keys.clear();
    }
    return keys;
}

namespace {
// The value's raw bytes in the given order: a SHORT of 6 is 00 06 in big-endian and 06 00 in
// little-endian. The result is cut to the count that copy reports, so no filler zeros remain at
// the end.
QByteArray ValueBytes(const Exiv2::Value& v, Exiv2::ByteOrder order) {
    const long size = v.size();
    if (size <= 0) return QByteArray();
    QByteArray bytes(qsizetype(size), '\0');
    const long n = v.copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), order);
    bytes.truncate(qsizetype(std::clamp<long>(n, 0, size)));
    return bytes;
}

bool IsListedXmpDate(const std::string& key) {
    static const char* const keys[] = {"Xmp.exif.DateTimeOriginal", "Xmp.exif.DateTimeDigitized",
                                       "Xmp.photoshop.DateCreated", "Xmp.xmp.CreateDate",
                                       "Xmp.xmp.ModifyDate",        "Xmp.tiff.DateTime"};
    return std::any_of(std::begin(keys), std::end(keys), [&key](const char* k) { return key == k; });
}
} // namespace

// Lists EXIF, then IPTC, then XMP, each in the library's order. That order matters, because
// ReadingsAgree pairs repeated keys by position. An error while listing empties the list instead
// of leaving part of it, so a true result means that all entries are there.
bool TQlioHelper::GetAllEntries(std::vector<TMetadataEntry>& entries) const {
    using TFamily = TMetadataEntry::TFamily;
    entries.clear();
    if (!D->Usable()) return false;
    try {
        // An image that reports no byte order is treated as little-endian.
        const Exiv2::ByteOrder order =
            D->image->byteOrder() == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian;
        for (const Exiv2::Exifdatum& d : D->image->exifData()) {
            TMetadataEntry e;
            e.Key = QString::fromStdString(d.key());
            const bool maker = Exiv2::ExifTags::isMakerGroup(d.groupName());
            // A TIFF's XMP packet, IPTC blocks (33723, 0x8568) and Photoshop block are bytes whatever their
            // type.
            e.Bytes = maker || d.typeId() == Exiv2::undefined || d.typeId() == Exiv2::unsignedByte ||
                      d.typeId() == Exiv2::signedByte ||
                      (!maker &&
                       (d.tag() == 0x02BC || d.tag() == 0x83BB || d.tag() == 0x8649 || d.tag() == 0x8568));
            e.Date = !maker && (d.tag() == 0x0132 || d.tag() == 0x9003 || d.tag() == 0x9004);
            static const quint16 layoutTags[] = {0x8769, 0x8825, 0xA005, 0x014A, 0x0111, 0x0144,
                                                 0x0201, 0x02BC, 0x83BB, 0x8649, 0x8568};
            // The "MakerNote" group holds what Exiv2 itself notes about a maker note, its offset
            // and byte order, so it describes the layout rather than the photo.
            e.Layout = d.groupName() == "MakerNote" ||
                       (!maker && std::find(std::begin(layoutTags), std::end(layoutTags), d.tag()) !=
                                      std::end(layoutTags));
            // In the file's own byte order, so that a block typed as numbers (a TIFF's IPTC as LONGs) keeps
            // its bytes in the order they stand.
            e.Value = ValueBytes(d.value(), order);
            // A text is what stands before its NUL: bytes past it are no part of the value.
            if (d.typeId() == Exiv2::asciiString) {
                const qsizetype nul = e.Value.indexOf('\0');
                if (nul >= 0) e.Value.truncate(nul);
            }
            entries.push_back(std::move(e));
        }
        for (const Exiv2::Iptcdatum& d : D->image->iptcData()) {
            TMetadataEntry e;
            e.Family = TFamily::Iptc;
            e.Key = QString::fromStdString(d.key());
            // Dataset numbers count within their record, so the record has to match as well.
            e.Date = d.record() == 2 && (d.tag() == 55 || d.tag() == 60 || d.tag() == 62 || d.tag() == 63);
            // IPTC numbers are big-endian whatever the byte order of the file around them.
            e.Value = ValueBytes(d.value(), Exiv2::bigEndian);
            entries.push_back(std::move(e));
        }
        for (const Exiv2::Xmpdatum& d : D->image->xmpData()) {
            const std::string key = d.key();
            const auto add = [&](const QString& k, const std::string& value) {
                TMetadataEntry e;
                e.Family = TFamily::Xmp;
                e.Key = k;
                // Tested on the bare property name, as k may carry a language or an index that the
                // list of dates does not have.
                e.Date = IsListedXmpDate(key);
                e.Value = QByteArray::fromStdString(value);
                entries.push_back(std::move(e));
            };
            const QString k = QString::fromStdString(key);
            // A property with several values becomes one entry for each, so a comparison can name
            // the one that changed. A title in the default language gets the key
            // "Xmp.dc.title[x-default]", and two subjects get "Xmp.dc.subject[1]" and "[2]",
            // counted from 1 as in XMP paths. An empty list gives no entry.
            if (const auto* list = dynamic_cast<const Exiv2::LangAltValue*>(&d.value())) {
                for (const auto& [lang, text] : list->value_)
                    add(k + u'[' + QString::fromStdString(lang) + u']', text);
            } else if (const auto* array = dynamic_cast<const Exiv2::XmpArrayValue*>(&d.value())) {
                for (long i = 0; i < array->count(); ++i)
                    add(k + u'[' + QString::number(i + 1) + u']', array->toString(i));
            } else {
                add(k, d.value().toString());
            }
        }
    } catch (const std::exception& e) {
        qCWarning(lcMetadata, "Cannot list the entries: %s", e.what());
        entries.clear();
        return false;
    }
    return true;
}

QString TQlioHelper::GetMapTagRaw(const QString& key) const {
    try {
        // Find logs its own failures and returns null; the try here is for what toString may
        // throw.
        const Exiv2::Value* v = D->Find(key);
        return v ? FromStd(v->toString()) : QString();
    } catch (const std::exception& e) {
        qCDebug(lcMetadata, "Cannot read %s: %s", qUtf8Printable(key), e.what());
    }
    return QString();
}

// An absent tag, an unreadable one and a stored 0 all give 0. Where the difference matters,
// TagCountValues tells whether the key is there.
int TQlioHelper::GetMapTagInt(const QString& key) const {
    try {
        const Exiv2::Value* v = D->Find(key);
        return v ? ValueToInt(*v) : 0;
    } catch (const std::exception& e) {
        qCDebug(lcMetadata, "Cannot read %s: %s", qUtf8Printable(key), e.what());
    }
    return 0;
}

double TQlioHelper::GetMapTagDouble(const QString& key) const {
    try {
        const Exiv2::Value* v = D->Find(key);
        return v ? ValueToDouble(*v, 0) : 0.0;
    } catch (const std::exception& e) {
        qCDebug(lcMetadata, "Cannot read %s: %s", qUtf8Printable(key), e.what());
    }
    return 0.0;
}

int TQlioHelper::TagCountValues(const QString& key) const {
    const Exiv2::Value* v = D->Find(key);
    // 0 means that the key is absent, malformed or without values. The count is capped before the
    // cast, as Exiv2's long may be wider than an int.
    return v ? int(std::min<long>(v->count(), std::numeric_limits<int>::max())) : 0;
}

QList<double> TQlioHelper::TagListValuesDouble(const QString& key, int maxCount) const {
    QList<double> values;
    try {
        const Exiv2::Value* v = D->Find(key);
        if (!v) return values;
        // The smaller of the two counts rules, so the list may be shorter than maxCount, and a
        // maxCount of 0 or less gives an empty one.
        const long n = std::min<long>(v->count(), maxCount);
        for (long i = 0; i < n; ++i)
            values.append(ValueToDouble(*v, i));
    } catch (const std::exception& e) {
        qCDebug(lcMetadata, "Cannot read %s: %s", qUtf8Printable(key), e.what());
        values.clear();
    }
    return values;
}

// The text is parsed as the key's own type: a rational key expects "28/10", an integer key digits.
// An empty text is stored as a value where the type takes it; removing an entry is RemoveTag's
// work.
bool TQlioHelper::SetTagString(const QString& key, const QString& value) {
    if (!D->Usable()) return false;
    try {
        return D->Store(key, TData::TypeOf(key), ToStd(value));
    } catch (const std::exception& e) {
        qCWarning(lcMetadata, "Cannot set %s: %s", qUtf8Printable(key), e.what());
    }
    return false;
}

bool TQlioHelper::SetTagInt(const QString& key, int value) {
    if (!D->Usable()) return false;
    try {
        const Exiv2::TypeId t = TData::TypeOf(key);
        // Refused here because a negative number has no meaning in an unsigned type and could wrap
        // when parsed. unsignedRational is tested by name, as it is not among the unsigned
        // integers.
        if ((IsUnsignedInteger(t) || t == Exiv2::unsignedRational) && value < 0) return false;
        // A rational key takes the whole number over 1: an exposure bias of -1 is stored as
        // "-1/1".
        if (IsRational(t)) return D->Store(key, t, std::to_string(value) + "/1");
        return D->Store(key, t, std::to_string(value));
    } catch (const std::exception& e) {
        qCWarning(lcMetadata, "Cannot set %s: %s", qUtf8Printable(key), e.what());
    }
    return false;
}

bool TQlioHelper::SetTagDouble(const QString& key, double value) {
    if (!D->Usable() || !std::isfinite(value)) return false;
    try {
        Exiv2::TypeId t = TData::TypeOf(key);
        // A key with no numeric type of its own gets a rational, and the sign of the value decides
        // which kind.
        if (t == Exiv2::undefined || t == Exiv2::invalidTypeId)
            t = value >= 0 ? Exiv2::unsignedRational : Exiv2::signedRational;
        if (IsRational(t)) {
            bool ok = false;
            const std::string text = FractionText(value, t == Exiv2::signedRational, ok);
            // ok is tested first, so a value no fraction can hold, such as a negative one for an
            // unsigned key, leaves the old entry in place.
            return ok && D->Store(key, t, text);
        }
        if (IsInteger(t)) {
            // Rounds to the nearest whole number, with halves going to the even one in the default
            // rounding mode: 2.5 gives 2 and 3.5 gives 4. The range is checked before the cast,
            // since converting a double that does not fit an int is undefined.
            const double r = std::nearbyint(value);
            if (std::fabs(r) > double(std::numeric_limits<int>::max())) return false;
            // Goes through SetTagInt for its check of negative values against unsigned types.
            return SetTagInt(key, int(r));
        }
        // For types stored as text or floating point. QByteArray::number writes a decimal point in
        // every locale, which the parser relies on.
        return D->Store(key, t, QByteArray::number(value, 'g', 15).toStdString());
    } catch (const std::exception& e) {
        qCWarning(lcMetadata, "Cannot set %s: %s", qUtf8Printable(key), e.what());
    }
    return false;
}

bool TQlioHelper::SetTagListDouble(const QString& key, const QList<double>& values, bool isSigned) {
    if (!D->Usable() || values.isEmpty()) return false;
    try {
        Exiv2::TypeId t = TData::TypeOf(key);
        // A key whose own type is rational keeps it, whatever isSigned says; the argument decides
        // only for the others.
        if (!IsRational(t)) t = isSigned ? Exiv2::signedRational : Exiv2::unsignedRational;
        std::string text;
        for (double v : values) {
            bool ok = false;
            const std::string part = FractionText(v, t == Exiv2::signedRational, ok);
            // One number that cannot be expressed rejects the whole list before anything is
            // stored.
            if (!ok) return false;
            if (!text.empty()) text += ' ';
            // The parts form one value of several rationals, separated by spaces: 48, 51 and 30
            // become "48/1 51/1 30/1".
            text += part;
        }
        return D->Store(key, t, text);
    } catch (const std::exception& e) {
        qCWarning(lcMetadata, "Cannot set %s: %s", qUtf8Printable(key), e.what());
    }
    return false;
}

// Removes every entry of the key. An absent key is a success, since afterwards there is none
// either way; false means no usable set, a malformed key or an unknown family.
bool TQlioHelper::RemoveTag(const QString& key) {
    if (!D->Usable()) return false;
    try {
        switch (FamilyOf(key)) {
        case TKeyFamily::Exif: {
            Exiv2::ExifData& data = D->image->exifData();
            const Exiv2::ExifKey k(ToStd(key));
            // Erasing invalidates the iterator, so the key is searched anew each time. exifChanged
            // rises only when an entry really went, so removing an absent tag does not stop a save
            // into a format without EXIF.
            for (auto it = data.findKey(k); it != data.end(); it = data.findKey(k)) {
                data.erase(it);
                D->exifChanged = true;
            }
            return true;
        }
        case TKeyFamily::Iptc: {
            Exiv2::IptcData& data = D->image->iptcData();
            const Exiv2::IptcKey k(ToStd(key));
            for (auto it = data.findKey(k); it != data.end(); it = data.findKey(k))
                data.erase(it);
            return true;
        }
        case TKeyFamily::Xmp: {
            Exiv2::XmpData& data = D->image->xmpData();
            const Exiv2::XmpKey k(ToStd(key));
            for (auto it = data.findKey(k); it != data.end(); it = data.findKey(k))
                data.erase(it);
            return true;
        }
        case TKeyFamily::Invalid:
            break;
        }
    } catch (const std::exception& e) {
        qCWarning(lcMetadata, "Cannot remove %s: %s", qUtf8Printable(key), e.what());
    }
    return false;
}

bool TQlioHelper::RemoveGps() {
    // An absent tag counts as removed, so a file lacking one reference still loses its coordinates.
    for (const char* key : {"Exif.GPSInfo.GPSLatitudeRef", "Exif.GPSInfo.GPSLongitudeRef",
                            "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLongitude"}) {
        // Stops at the first failure; tags removed before it stay removed in memory.
        if (!RemoveTag(QString::fromLatin1(key))) return false;
    }
    return true;
}

// The order of the keys is their priority. The texts compared are the interpreted ones and already
// trimmed, so a value of mere spaces is passed over.
QString TQlioHelper::FirstNonEmpty(std::initializer_list<const char*> keys) const {
    for (const char* key : keys) {
        const QString s = GetMapTagString(QString::fromLatin1(key));
        if (!s.isEmpty()) return s;
    }
    return QString();
}

// Zero counts as absent, so a 0 under the first key gives way to a later one: an Image flash of 0
// beside a Photo flash of 16 gives 16. Where no key has another value the answer is 0.
int TQlioHelper::FirstNonZeroInt(std::initializer_list<const char*> keys) const {
    for (const char* key : keys) {
        const int n = GetMapTagInt(QString::fromLatin1(key));
        if (n != 0) return n;
    }
    return 0;
}

double TQlioHelper::FirstNonZeroDouble(std::initializer_list<const char*> keys) const {
    for (const char* key : keys) {
        const double d = GetMapTagDouble(QString::fromLatin1(key));
        if (d != 0) return d;
    }
    return 0;
}

// Calls set for every key, even after one has failed, because set stands before && all. The result
// is true only when all succeeded, and an empty list gives false. Keys that were set stay set when
// another fails.
bool TQlioHelper::SetBoth(std::initializer_list<const char*> keys,
                          const std::function<bool(const QString&)>& set) {
    bool all = keys.size() > 0;
    for (const char* key : keys)
        all = set(QString::fromLatin1(key)) && all;
    return all;
}

QString TQlioHelper::GetStringProp(int id) const {
    if (!D->Usable()) return QString();
    switch (id) {
    case qpLensModel: {
        // The standard tag comes first. Only when it is missing or empty is Exiv2 asked for the
        // lens name it knows from other tags, such as the maker's own.
        const QString lens = GetMapTagString(QStringLiteral("Exif.Photo.LensModel"));
        if (!lens.isEmpty()) return lens;
        try {
            const Exiv2::ExifData& data = D->image->exifData();
            auto it = Exiv2::lensName(data);
            return it != data.end() ? TData::Interpreted(*it, data) : QString();
        } catch (const std::exception& e) {
            qCDebug(lcMetadata, "Cannot read the lens name: %s", e.what());
        }
        return QString();
    }
    case qpFocalLength:
        // The presence test keeps an absent tag apart from a stored zero: the first gives an empty
        // text, the second "0". The ratings below do the same.
        return D->Find(QStringLiteral("Exif.Photo.FocalLength")) ? QString::number(GetDoubleProp(id))
                                                                 : QString();
    case qpRating:
        return D->Find(QStringLiteral("Exif.Image.Rating")) || D->Find(QStringLiteral("Xmp.xmp.Rating"))
                   ? QString::number(GetIntProp(id))
                   : QString();
    case qpRatingPercent:
        return D->Find(QStringLiteral("Exif.Image.RatingPercent")) ? QString::number(GetIntProp(id))
                                                                   : QString();
    case qpArtist:
        return GetMapTagString(QStringLiteral("Exif.Image.Artist"));
    case qpCopyright:
        return GetMapTagString(QStringLiteral("Exif.Image.Copyright"));
    case qpDescription:
        // SetStringProp writes only the first of these keys, which is enough because it is also
        // the first one read.
        return FirstNonEmpty({"Exif.Image.ImageDescription", "Exif.Photo.UserComment"});
    case qpMake:
        return GetMapTagString(QStringLiteral("Exif.Image.Make"));
    case qpModel:
        return GetMapTagString(QStringLiteral("Exif.Image.Model"));
    case qpDateTime:
        return FirstNonEmpty({"Exif.Image.DateTime", "Exif.Photo.DateTimeOriginal"});
    default:
        return QString();
    }
}

int TQlioHelper::GetIntProp(int id) const {
    if (!D->Usable()) return 0;
    switch (id) {
    case qpLensModel:
        return GetStringProp(id).toInt();
    case qpFocalLength:
        // Cut and not rounded: 4.25 mm gives 4.
        return int(std::trunc(GetDoubleProp(id)));
    case qpRating: {
        // A byte in the program's records; XMP uses -1 for "rejected".
        const int rating = D->Find(QStringLiteral("Exif.Image.Rating"))
                               ? GetMapTagInt(QStringLiteral("Exif.Image.Rating"))
                               : GetMapTagInt(QStringLiteral("Xmp.xmp.Rating"));
        return std::clamp(rating, 0, 5);
    }
    case qpRatingPercent:
        return GetMapTagInt(QStringLiteral("Exif.Image.RatingPercent"));
    case qpIsoSpeed:
        // Files differ in which directory holds these tags, so both places are looked at, the main
        // image's first.
        return FirstNonZeroInt({"Exif.Image.ISOSpeedRatings", "Exif.Photo.ISOSpeedRatings"});
    case qpExposureProgram:
        return FirstNonZeroInt({"Exif.Image.ExposureProgram", "Exif.Photo.ExposureProgram"});
    case qpFlash:
        return FirstNonZeroInt({"Exif.Image.Flash", "Exif.Photo.Flash"});
    case qpExposureMode:
        return GetMapTagInt(QStringLiteral("Exif.Photo.ExposureMode"));
    case qpSceneType:
        return GetMapTagInt(QStringLiteral("Exif.Photo.SceneType"));
    case qpWhiteBalance:
        return GetMapTagInt(QStringLiteral("Exif.Photo.WhiteBalance"));
    case qpLightSource:
        return FirstNonZeroInt({"Exif.Image.LightSource", "Exif.Photo.LightSource"});
    case qpOrientation:
        return GetMapTagInt(QStringLiteral("Exif.Image.Orientation"));
    default:
        return 0;
    }
}

double TQlioHelper::GetDoubleProp(int id) const {
    // Zero is a real coordinate, so a position that cannot be read is told by its own constant and
    // not by 0.
    if (!D->Usable()) return id == qpGpsLatitude || id == qpGpsLongitude ? QlioNoGpsPosition : 0.0;
    switch (id) {
    case qpFocalLength:
        return GetMapTagDouble(QStringLiteral("Exif.Photo.FocalLength"));
    case qpRating:
    case qpRatingPercent:
        return GetIntProp(id);
    case qpExposureTime:
        return GetMapTagDouble(QStringLiteral("Exif.Photo.ExposureTime"));
    case qpFNumber: {
        const double f = FirstNonZeroDouble({"Exif.Image.FNumber", "Exif.Photo.FNumber"});
        // A stored F-number comes before the lens's widest aperture, which says only what the lens
        // can do, not what was used.
        if (f != 0) return f;
        // The widest aperture is stored as an APEX value: f = 2^(Av / 2).
        const double av = FirstNonZeroDouble({"Exif.Image.MaxApertureValue", "Exif.Photo.MaxApertureValue"});
        // An Av of 4 gives 2^2 = 4, that is f/4. The test for 0 keeps an absent tag from turning
        // into 2^0 = f/1.
        return av != 0 ? std::pow(2.0, av / 2.0) : 0.0;
    }
    case qpExposureBias:
        return FirstNonZeroDouble({"Exif.Image.ExposureBiasValue", "Exif.Photo.ExposureBiasValue"});
    case qpFocalLength35:
        return GetMapTagDouble(QStringLiteral("Exif.Photo.FocalLengthIn35mmFilm"));
    case qpGpsLatitude:
    case qpGpsLongitude: {
        const bool lat = id == qpGpsLatitude;
        // Stored as "N"/"S" and "E"/"W"; the spelled-out forms come from some writers' interpreted text.
        const QString ref = GetMapTagRaw(lat ? QStringLiteral("Exif.GPSInfo.GPSLatitudeRef")
                                             : QStringLiteral("Exif.GPSInfo.GPSLongitudeRef"));
        // The stored degrees are unsigned and only the reference tells the hemisphere, so without
        // one no position can be given.
        if (ref.isEmpty()) return QlioNoGpsPosition;
        const bool positive = lat ? (ref == QLatin1String("N") || ref == QLatin1String("North"))
                                  : (ref == QLatin1String("E") || ref == QLatin1String("East"));
        const double degrees = GetGpsDegrees(lat ? QStringLiteral("Exif.GPSInfo.GPSLatitude")
                                                 : QStringLiteral("Exif.GPSInfo.GPSLongitude"));
        // 48, 51 and 30 with "N" give 48.858333; with "S" they give -48.858333.
        return positive ? degrees : -degrees;
    }
    default:
        return 0.0;
    }
}

bool TQlioHelper::SetStringProp(int id, const QString& value) {
    if (!D->Usable()) return false;
    switch (id) {
    case qpLensModel:
        return SetTagString(QStringLiteral("Exif.Photo.LensModel"), value);
    case qpLibProp5:
        // Accepted without storing anything, so the caller sees success.
        return true;
    case qpArtist:
        return SetTagString(QStringLiteral("Exif.Image.Artist"), value);
    case qpCopyright:
        return SetTagString(QStringLiteral("Exif.Image.Copyright"), value);
    case qpDescription:
        return SetTagString(QStringLiteral("Exif.Image.ImageDescription"), value);
    case qpMake:
        return SetTagString(QStringLiteral("Exif.Image.Make"), value);
    case qpModel:
        return SetTagString(QStringLiteral("Exif.Image.Model"), value);
    case qpDateTime:
        // Both dates get the same text, so either of the keys that the getter tries gives the new
        // one.
        return SetBoth({"Exif.Image.DateTime", "Exif.Photo.DateTimeOriginal"},
                       [&](const QString& key) { return SetTagString(key, value); });
    default:
        return false;
    }
}

bool TQlioHelper::SetIntProp(int id, int value) {
    if (!D->Usable()) return false;
    // one sets a tag that has a single home. both sets it in the two directories where the getters
    // may look, so an old value in the first cannot hide the new one.
    const auto one = [&](const char* key) { return SetTagInt(QString::fromLatin1(key), value); };
    const auto both = [&](const char* image, const char* photo) {
        return SetBoth({image, photo}, [&](const QString& key) { return SetTagInt(key, value); });
    };
    switch (id) {
    case qpRating:
        // Written to EXIF alone. GetIntProp prefers that tag, so the new rating is what it returns
        // even where the XMP holds another.
        return one("Exif.Image.Rating");
    case qpRatingPercent:
        return one("Exif.Image.RatingPercent");
    case qpIsoSpeed:
        return both("Exif.Image.ISOSpeedRatings", "Exif.Photo.ISOSpeedRatings");
    case qpExposureProgram:
        return both("Exif.Image.ExposureProgram", "Exif.Photo.ExposureProgram");
    case qpFlash:
        return both("Exif.Image.Flash", "Exif.Photo.Flash");
    case qpExposureMode:
        return one("Exif.Photo.ExposureMode");
    case qpSceneType:
        return one("Exif.Photo.SceneType");
    case qpWhiteBalance:
        return one("Exif.Photo.WhiteBalance");
    case qpLightSource:
        return both("Exif.Image.LightSource", "Exif.Photo.LightSource");
    case qpOrientation:
        return one("Exif.Image.Orientation");
    default:
        return false;
    }
}

bool TQlioHelper::SetDoubleProp(int id, double value) {
    if (!D->Usable() || !std::isfinite(value)) return false;
    const auto one = [&](const char* key) { return SetTagDouble(QString::fromLatin1(key), value); };
    const auto both = [&](const char* image, const char* photo) {
        return SetBoth({image, photo}, [&](const QString& key) { return SetTagDouble(key, value); });
    };
    switch (id) {
    case qpFocalLength:
        return one("Exif.Photo.FocalLength");
    case qpExposureTime:
        // The getter reads only the Photo key; the Image one is kept in step with it.
        return both("Exif.Image.ExposureTime", "Exif.Photo.ExposureTime");
    case qpFNumber:
        return both("Exif.Image.FNumber", "Exif.Photo.FNumber");
    case qpExposureBias:
        return both("Exif.Image.ExposureBiasValue", "Exif.Photo.ExposureBiasValue");
    case qpFocalLength35:
        return one("Exif.Photo.FocalLengthIn35mmFilm");
    case qpGpsLatitude:
    case qpGpsLongitude: {
        const bool lat = id == qpGpsLatitude;
        // The sign goes into the reference, as the three numbers are stored unsigned. A value of 0
        // stores an empty reference, which GetDoubleProp reads back as no position.
        const QString ref = value > 0   ? (lat ? QStringLiteral("N") : QStringLiteral("E"))
                            : value < 0 ? (lat ? QStringLiteral("S") : QStringLiteral("W"))
                                        : QString();
        const bool refOk = SetTagString(lat ? QStringLiteral("Exif.GPSInfo.GPSLatitudeRef")
                                            : QStringLiteral("Exif.GPSInfo.GPSLongitudeRef"),
                                        ref);
        double d = 0, m = 0, s = 0;
        // For a latitude of -33.5 the reference is "S" and the numbers are 33, 30 and 0.
        DegreesToDms(std::fabs(value), d, m, s);
        const bool listOk = SetGpsDms(lat ? QStringLiteral("Exif.GPSInfo.GPSLatitude")
                                          : QStringLiteral("Exif.GPSInfo.GPSLongitude"),
                                      d, m, s);
        // Both parts are tried before the results are joined, so the coordinate is written even if
        // the reference was refused.
        return refOk && listOk;
    }
    default:
        return false;
    }
}

// Gives one "key=value" line for each entry, with the interpreted text. The reference leads to a
// member that the next call fills anew, so a caller who needs the list longer has to copy it.
const QStringList& TQlioHelper::GetAllTags() {
    FAllTags.clear();
    if (!D->Usable()) return FAllTags;
    try {
        const Exiv2::ExifData& exif = D->image->exifData();
        for (const Exiv2::Exifdatum& d : exif) {
            // Maker-note entries live in groups named after the maker ("Exif.Canon.*").
            if (Exiv2::ExifTags::isMakerGroup(d.groupName())) continue;
            const QString key = QString::fromStdString(d.key());
            // Drops the undecoded maker-note block, which stands in the ordinary Photo group and
            // so passes the test above, together with the entries Exiv2 adds about it.
            if (key.contains(QLatin1String("MakerNote"))) continue;
            FAllTags.append(key + u'=' + TData::Interpreted(d, exif));
        }
        for (const Exiv2::Iptcdatum& d : D->image->iptcData())
            FAllTags.append(QString::fromStdString(d.key()) + u'=' + FromStd(d.print()));
        for (const Exiv2::Xmpdatum& d : D->image->xmpData())
            FAllTags.append(QString::fromStdString(d.key()) + u'=' + TData::Interpreted(d));
    } catch (const std::exception& e) {
        qCWarning(lcMetadata, "Cannot list the tags: %s", e.what());
        FAllTags.clear();
    }
    return FAllTags;
}

const QStringList& TQlioHelper::GetAllIptcTags() {
    FIptcTags.clear();
    if (!D->Usable()) return FIptcTags;
    try {
        QStringList lines;
        for (const Exiv2::Iptcdatum& d : D->image->iptcData())
            lines.append(QString::fromStdString(d.key()) + u'=' + FromStd(d.print()));
        // The lines are gathered in a local list first, so the member receives only the merged
        // form.
        FIptcTags = MergeIptcDuplicates(lines);
    } catch (const std::exception& e) {
        qCWarning(lcMetadata, "Cannot list the IPTC tags: %s", e.what());
        FIptcTags.clear();
    }
    return FIptcTags;
}

// Joins the values of neighbouring lines with the same name: "K=a", "K=b", "C=x", "K=c" become
// "K=a, b", "C=x", "K=c". Equal names further apart stay separate. The name ends at the first '=',
// so a value may contain more of them.
QStringList TQlioHelper::MergeIptcDuplicates(const QStringList& lines) {
    QStringList merged;
    QString lastName;
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        const QString name = eq >= 0 ? line.left(eq) : line;
        // The test for an empty list comes first because last() needs an element, and because an
        // empty first name would equal the initial lastName.
        if (!merged.isEmpty() && name == lastName) {
            merged.last() += QStringLiteral(", ") + (eq >= 0 ? line.mid(eq + 1) : QString());
        } else {
            merged.append(line);
            lastName = name;
        }
    }
    return merged;
}

const QStringList& TQlioHelper::GetIptcKeywords() {
    FKeywords.clear();
    if (!D->Usable()) return FKeywords;
    try {
        const Exiv2::IptcKey keywords("Iptc.Application2.Keywords");
        for (const Exiv2::Iptcdatum& d : D->image->iptcData()) {
            // Each keyword is an entry of its own under this dataset, so all are gathered. Record
            // and tag are compared as numbers, which saves building a key text for each entry.
            if (d.tag() == keywords.tag() && d.record() == keywords.record())
                FKeywords.append(FromStd(d.toString()));
        }
    } catch (const std::exception& e) {
        qCWarning(lcMetadata, "Cannot list the keywords: %s", e.what());
        FKeywords.clear();
    }
    return FKeywords;
}

QString TQlioHelper::GetIptcTagString(const QString& key) const {
    // Keys of the other families are refused here, although GetMapTagRaw would read them.
    if (FamilyOf(key) != TKeyFamily::Iptc) return QString();
    return GetMapTagRaw(key);
}

bool TQlioHelper::SetIptcTagString(const QString& key, const QString& value) {
    // Blank values are refused, so an entry cannot be emptied this way; RemoveTag takes it out.
    if (key.trimmed().isEmpty() || value.trimmed().isEmpty() || FamilyOf(key) != TKeyFamily::Iptc)
        return false;
    if (!SetTagString(key, value)) return false;
    // Readers take IPTC text as Latin-1 unless the envelope says UTF-8.
    bool ascii = true;
    for (QChar c : value)
        ascii = ascii && c.unicode() < 0x80;
    // Plain ASCII has the same bytes in both encodings and needs no mark. A character set the
    // envelope already names is left alone. The value itself is already stored here, so the result
    // does not depend on the mark.
    if (!ascii && GetMapTagRaw(QStringLiteral("Iptc.Envelope.CharacterSet")).isEmpty())
        SetTagString(QStringLiteral("Iptc.Envelope.CharacterSet"), QStringLiteral("\x1b%G"));
    return true;
}

// Parts that are missing stay 0, so a coordinate stored as degrees and decimal minutes, or as
// degrees alone, still converts correctly.
double TQlioHelper::GetGpsDegrees(const QString& key) const {
    double dms[3] = {0, 0, 0};
    const QList<double> values = TagListValuesDouble(key, 3);
    for (qsizetype i = 0; i < values.size() && i < 3; ++i)
        dms[i] = values[i];
    return DmsToDegrees(dms[0], dms[1], dms[2]);
}

// Unsigned, so a negative part makes the whole call fail; the caller passes absolute values and
// stores the direction in the reference tag.
bool TQlioHelper::SetGpsDms(const QString& key, double degrees, double minutes, double seconds) {
    return SetTagListDouble(key, {degrees, minutes, seconds}, false);
}

double TQlioHelper::DmsToDegrees(double degrees, double minutes, double seconds) {
    // 48, 51 and 30 give 48 + 0.85 + 0.008333 = 48.858333. The sign is added by the caller.
    return degrees + minutes / 60.0 + seconds / 3600.0;
}

// Expects a value that is not negative. 12.5125 gives 12 degrees; 0.5125 * 60 = 30.75 gives 30
// minutes; the remaining 0.0125 degrees * 3600 give 45 seconds. Only the seconds keep a fraction,
// so the three together still carry the full value.
void TQlioHelper::DegreesToDms(double value, double& degrees, double& minutes, double& seconds) {
    degrees = std::trunc(value);
    minutes = std::trunc((value - degrees) * 60.0);
    seconds = (value - degrees - minutes / 60.0) * 3600.0;
    // Rounding can leave a tiny negative remainder, which an unsigned rational cannot hold.
    if (seconds < 0) seconds = 0;
}
