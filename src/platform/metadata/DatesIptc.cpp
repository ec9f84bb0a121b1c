// The dates of IPTC records (record 2: DateCreated and TimeCreated, DigitalCreationDate and
// DigitalCreationTime), and of the Photoshop block that carries IPTC in JPEG and TIFF files with the MD5
// digest other programs check it by.
#include "platform/metadata/DateReaders.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {
constexpr quint64 MaxDateValue = 32;
constexpr quint16 IptcResource = 0x0404, DigestResource = 0x0425;
const char* const Signatures[] = {"8BIM", "PHUT", "AgHg", "DCSR", "MeSa", "8B64"};
} // namespace

void ReadIptcDates(const TPiecedSource& s, const QByteArray& container, TDateListBuilder& b) {
    const int index = b.NextBlock(TDateBlockKind::Iptc);
    quint64 pos = 0;
    const quint64 n = s.Size();
    while (pos + 5 <= n) {
        unsigned char h[5];
        if (!s.Read(pos, 5, h)) break;
        if (h[0] != 0x1C) break;
        quint64 length = quint64(h[3]) << 8 | h[4];
        quint64 at = pos + 5;
        if (length & 0x8000) { // the length of the length follows
            const quint64 bytes = length & 0x7FFF;
            if (bytes > 4 || !s.Holds(at, bytes)) break;
            length = 0;
            for (quint64 i = 0; i < bytes; ++i) {
                unsigned char c = 0;
                s.Read(at + i, 1, &c);
                length = length << 8 | c;
            }
            at += bytes;
        }
        if (!s.Holds(at, length)) break;
        const int record = h[1], dataset = h[2];
        if (record == 2 && (dataset == 55 || dataset == 60 || dataset == 62 || dataset == 63) &&
            length <= MaxDateValue) {
            TFileDate d;
            d.Block = TDateBlockKind::Iptc;
            d.BlockIndex = index;
            d.Container = container;
            d.Place = "2:" + QByteArray::number(dataset);
            d.Kind = dataset < 62 ? TDateKind::Original : TDateKind::Digitized;
            d.Form = dataset == 55 || dataset == 62 ? TDateForm::IptcDate : TDateForm::IptcTime;
            d.Text = s.Bytes(at, length);
            d.Length = length;
            d.Spans = s.Map(at, length);
            b.Add(std::move(d));
        }
        pos = at + length;
    }
    // Padding after the last dataset is common; anything else is a block cut short. Fewer bytes than a
    // dataset's header hold no date whatever they are.
    if (pos < n && n - pos >= 5) {
        const QByteArray rest = s.Bytes(pos, std::min<quint64>(n - pos, 4096));
        if (rest.count('\0') != rest.size()) b.List.Complete = false;
    }
}

namespace {
// A digest that describes the IPTC it is the MD5 of is made again when that IPTC's dates move; one that does
// not match stays as it was: readers take a stale digest to say the IPTC was changed apart from the XMP.
bool AddDigestFixup(const TByteSource& file, const std::vector<TFileSpan>& iptc,
                    const std::vector<TFileSpan>& digest, TDateListBuilder& b) {
    const TPiecedSource described(file, iptc);
    QCryptographicHash md5(QCryptographicHash::Md5);
    constexpr quint64 Piece = 1 << 20;
    for (quint64 done = 0; done < described.Size();) {
        const quint64 part = std::min(Piece, described.Size() - done);
        md5.addData(described.Bytes(done, part));
        done += part;
    }
    if (md5.result() != TPiecedSource(file, digest).Bytes(0, 16)) return false;
    TDateFixup fix;
    fix.Kind = TDateFixup::TKind::Md5;
    fix.Covers = iptc;
    // A segment border may cut the digest itself.
    if (digest.size() == 1)
        fix.At.push_back(digest.front().At);
    else
        fix.Pieces = digest;
    b.List.Fixups.push_back(std::move(fix));
    return true;
}
} // namespace

void ReadPhotoshopDates(const TPiecedSource& s, const QByteArray& container, TDateListBuilder& b,
                        const std::vector<TFileSpan>& described) {
    std::vector<std::vector<TFileSpan>> iptc;
    std::vector<std::vector<TFileSpan>> digests;
    quint64 pos = 0;
    const quint64 n = s.Size();
    while (pos + 12 <= n) {
        // Besides Photoshop's own, the signatures other programs give their resources; only Photoshop's
        // hold IPTC.
        const QByteArray sig = s.Bytes(pos, 4);
        if (!std::any_of(std::begin(Signatures), std::end(Signatures),
                         [&sig](const char* known) { return sig == known; }))
            break;
        unsigned char h[3];
        if (!s.Read(pos + 4, 3, h)) break;
        const quint16 id = quint16(h[0] << 8 | h[1]);
        // The name: a length byte and its text, padded to an even size.
        const quint64 nameSize = (1 + quint64(h[2]) + 1) & ~quint64(1);
        const quint64 sizeAt = pos + 6 + nameSize;
        if (!s.Holds(sizeAt, 4)) break;
        unsigned char z[4];
        s.Read(sizeAt, 4, z);
        const quint64 size = quint64(z[0]) << 24 | quint64(z[1]) << 16 | quint64(z[2]) << 8 | z[3];
        const quint64 data = sizeAt + 4;
        if (!s.Holds(data, size)) break;
        if (sig == "8BIM" && id == IptcResource) {
            iptc.push_back(s.Map(data, size));
            ReadIptcDates(TPiecedSource(s.File(), iptc.back()), container + " IPTC", b);
        } else if (sig == "8BIM" && id == DigestResource && size == 16) {
            digests.push_back(s.Map(data, size));
        }
        pos = data + ((size + 1) & ~quint64(1));
    }
    if (pos < n) {
        const QByteArray rest = s.Bytes(pos, std::min<quint64>(n - pos, 4096));
        if (rest.count('\0') != rest.size()) b.List.Complete = false;
    }
    // A digest describes the IPTC given (a TIFF's own IPTC entry) where it matches that, else the first IPTC
    // resource it matches: two Photoshop segments, each a whole block, hold a digest each.
    for (const std::vector<TFileSpan>& digest : digests) {
        if (!described.empty() && AddDigestFixup(s.File(), described, digest, b)) continue;
        for (const std::vector<TFileSpan>& record : iptc)
            if (AddDigestFixup(s.File(), record, digest, b)) break;
    }
}
