// The dates of an XMP packet: the top-level properties of its descriptions, found by their namespace URI
// whatever prefix the packet gives them, in attribute form and in element form. A property entered twice
// is listed twice. Nested values (the entries of a history, a structure's fields) are not read.
#include "platform/metadata/DateReaders.h"

#include <cstring>

namespace {
constexpr quint64 MaxPacket = 16 * 1024 * 1024;
constexpr int MaxDepth = 64;
constexpr qsizetype MaxDateText = 64;

const char RdfUri[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

struct TProperty {
    const char* Uri;
    const char* Name;
    const char* Place; // its usual prefix and name
    TDateKind Kind;
    bool TakesNewTime;
};
const TProperty Properties[] = {
    {"http://ns.adobe.com/exif/1.0/", "DateTimeOriginal", "exif:DateTimeOriginal", TDateKind::Original,
     false},
    {"http://ns.adobe.com/exif/1.0/", "DateTimeDigitized", "exif:DateTimeDigitized", TDateKind::Digitized,
     false},
    {"http://ns.adobe.com/photoshop/1.0/", "DateCreated", "photoshop:DateCreated", TDateKind::Original,
     false},
    {"http://ns.adobe.com/xap/1.0/", "CreateDate", "xmp:CreateDate", TDateKind::Digitized, false},
    {"http://ns.adobe.com/xap/1.0/", "ModifyDate", "xmp:ModifyDate", TDateKind::Modify, true},
    {"http://ns.adobe.com/tiff/1.0/", "DateTime", "tiff:DateTime", TDateKind::Modify, true},
};

struct TName {
    QByteArray Prefix, Local;
};
TName Split(const QByteArray& q) {
    const qsizetype colon = q.indexOf(':');
    return colon < 0 ? TName{QByteArray(), q} : TName{q.left(colon), q.mid(colon + 1)};
}

struct TAttribute {
    QByteArray Name;
    qsizetype ValueAt = 0, ValueSize = 0;
};

struct TElement {
    QByteArray Name;
    std::vector<std::pair<QByteArray, QByteArray>> Declared; // prefix, URI
    bool TopDescription = false;
    bool Rdf = false; // rdf:RDF
};

class TXmpScan {
public:
    TXmpScan(const QByteArray& text, const TPiecedSource& s, const QByteArray& container, TDateListBuilder& b)
        : T(text), S(s), Container(container), B(b) {}

    void Run() {
        qsizetype pos = 0;
        while ((pos = T.indexOf('<', pos)) >= 0) {
            if (T.mid(pos, 2) == "<?") {
                pos = Skip(pos, "?>");
            } else if (T.mid(pos, 4) == "<!--") {
                pos = Skip(pos, "-->");
            } else if (T.mid(pos, 9) == "<![CDATA[") {
                pos = Skip(pos, "]]>");
            } else if (T.mid(pos, 2) == "<!") {
                pos = Skip(pos, ">");
            } else if (T.mid(pos, 2) == "</") {
                const qsizetype end = T.indexOf('>', pos);
                if (end < 0) return Cut();
                const QByteArray name = T.mid(pos + 2, end - pos - 2).trimmed();
                while (!Stack.empty()) {
                    const bool match = Stack.back().Name == name;
                    Stack.pop_back();
                    if (match) break;
                }
                pos = end + 1;
            } else if (!StartTag(pos)) {
                return Cut();
            }
            if (pos < 0) return Cut();
        }
    }

private:
    qsizetype Skip(qsizetype pos, const char* end) {
        const qsizetype at = T.indexOf(end, pos);
        return at < 0 ? -1 : at + qsizetype(std::strlen(end));
    }
    void Cut() { B.List.Complete = false; }

    static bool NameChar(char c) {
        return c != '>' && c != '/' && c != '=' && c != '<' && c != ' ' && c != '\t' && c != '\n' &&
               c != '\r';
    }

    QByteArray Uri(const QByteArray& prefix, const TElement* current) const {
        if (current)
            for (const auto& [p, u] : current->Declared)
                if (p == prefix) return u;
        for (auto it = Stack.rbegin(); it != Stack.rend(); ++it)
            for (const auto& [p, u] : it->Declared)
                if (p == prefix) return u;
        return QByteArray();
    }

    const TProperty* Find(const QByteArray& qname, const TElement* current) const {
        const TName n = Split(qname);
        if (n.Prefix.isEmpty()) return nullptr;
        const QByteArray uri = Uri(n.Prefix, current);
        for (const TProperty& p : Properties)
            if (uri == p.Uri && n.Local == p.Name) return &p;
        return nullptr;
    }

    void AddDate(const TProperty& p, qsizetype at, qsizetype size, const char* how) {
        // The value without blanks around it; one with entities or markup in it is not a date we write.
        while (size > 0 && std::strchr(" \t\r\n", T[at])) {
            ++at;
            --size;
        }
        while (size > 0 && std::strchr(" \t\r\n", T[at + size - 1]))
            --size;
        // No date in any form is longer; such a value is some other text.
        if (size > MaxDateText) return;
        const QByteArray value = T.mid(at, size);
        if (value.contains('&') || value.contains('<')) {
            B.List.DatesOutOfReach = true;
            return;
        }
        TFileDate d;
        d.Block = TDateBlockKind::Xmp;
        d.BlockIndex = Index;
        d.Container = Container;
        d.Place = QByteArray(p.Place) + ' ' + how;
        d.Kind = p.Kind;
        d.Form = TDateForm::XmpText;
        d.Text = value;
        d.Length = quint64(size);
        d.TakesNewTime = p.TakesNewTime;
        d.Spans = S.Map(quint64(at), quint64(size));
        B.Add(std::move(d));
    }

    // A start tag at pos; pos then stands after it (and after a property element's value).
    bool StartTag(qsizetype& pos) {
        qsizetype i = pos + 1;
        while (i < T.size() && NameChar(T[i]))
            ++i;
        TElement e;
        e.Name = T.mid(pos + 1, i - pos - 1);
        std::vector<TAttribute> attributes;
        bool closed = false;
        for (;;) {
            while (i < T.size() && std::strchr(" \t\r\n", T[i]))
                ++i;
            if (i >= T.size()) return false;
            if (T[i] == '>') {
                ++i;
                break;
            }
            if (T[i] == '/') {
                if (i + 1 >= T.size() || T[i + 1] != '>') return false;
                closed = true;
                i += 2;
                break;
            }
            const qsizetype nameAt = i;
            while (i < T.size() && NameChar(T[i]))
                ++i;
            TAttribute a;
            a.Name = T.mid(nameAt, i - nameAt);
            while (i < T.size() && std::strchr(" \t\r\n", T[i]))
                ++i;
            if (i >= T.size() || T[i] != '=') return false;
            ++i;
            while (i < T.size() && std::strchr(" \t\r\n", T[i]))
                ++i;
            if (i >= T.size() || (T[i] != '"' && T[i] != '\'')) return false;
            const char quote = T[i];
            const qsizetype end = T.indexOf(quote, i + 1);
            if (end < 0) return false;
            a.ValueAt = i + 1;
            a.ValueSize = end - i - 1;
            i = end + 1;
            if (a.Name.startsWith("xmlns:"))
                e.Declared.push_back({a.Name.mid(6), T.mid(a.ValueAt, a.ValueSize)});
            attributes.push_back(a);
        }
        const TName n = Split(e.Name);
        const bool rdf = Uri(n.Prefix, &e) == RdfUri;
        const TElement* parent = Stack.empty() ? nullptr : &Stack.back();
        e.Rdf = rdf && n.Local == "RDF";
        e.TopDescription = rdf && n.Local == "Description" && parent && parent->Rdf;
        if (e.TopDescription)
            for (const TAttribute& a : attributes)
                if (const TProperty* p = Find(a.Name, &e)) AddDate(*p, a.ValueAt, a.ValueSize, "attribute");
        if (!closed && parent && parent->TopDescription) {
            if (const TProperty* p = Find(e.Name, &e)) {
                // Its value is the text up to its own end tag; anything else inside is no plain date.
                const qsizetype end = T.indexOf('<', i);
                if (end < 0) return false;
                if (T.mid(end, 2 + e.Name.size() + 1) == "</" + e.Name + ">") {
                    AddDate(*p, i, end - i, "element");
                    pos = end + 2 + e.Name.size() + 1;
                    return true;
                }
            }
        }
        pos = i;
        if (!closed) {
            if (Stack.size() >= MaxDepth) return false;
            Stack.push_back(std::move(e));
        }
        return true;
    }

    const QByteArray& T;
    const TPiecedSource& S;
    const QByteArray& Container;
    TDateListBuilder& B;
    std::vector<TElement> Stack;

public:
    int Index = 0;
};
} // namespace

void ReadXmpDates(const TPiecedSource& s, const QByteArray& container, TDateListBuilder& b) {
    if (s.Size() > MaxPacket) {
        b.List.Complete = false;
        return;
    }
    const QByteArray text = s.Bytes(0, s.Size());
    if (text.size() != qsizetype(s.Size())) {
        b.List.Complete = false;
        return;
    }
    TXmpScan scan(text, s, container, b);
    scan.Index = b.NextBlock(TDateBlockKind::Xmp);
    scan.Run();
}
