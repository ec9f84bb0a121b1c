// The dates of an XMP packet: the top-level properties of its descriptions, found by their namespace URI
// whatever prefix the packet gives them, in attribute form and in element form: plain text or CDATA, the
// rdf:value of a resource, each item of an rdf:Seq, rdf:Bag or rdf:Alt. A property entered twice is listed
// twice. A date property in any other form makes the list incomplete. Nested values (the entries of a
// history, a structure's fields) are not read.
#include "platform/metadata/DateReaders.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr quint64 MaxPacket = 16 * 1024 * 1024;
constexpr int MaxDepth = 64;
constexpr qsizetype MaxDateText = 64;

const char RdfUri[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const char MetaUri[] = "adobe:ns:meta/";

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

// How deep a date's value may nest: a list item holding a resource with its rdf:value.
constexpr int MaxValueDepth = 8;

bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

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
                // Within the RDF, an end tag that is not the innermost open element's leaves unknown which
                // element the properties after it belong to: readers place them each in their own way.
                if ((Stack.empty() || Stack.back().Name != name) &&
                    std::any_of(Stack.begin(), Stack.end(), [](const TElement& e) { return e.Rdf; }))
                    return Cut();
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
    struct TTag {
        TElement E;
        std::vector<TAttribute> Attributes;
        bool Closed = false;
    };

    qsizetype Skip(qsizetype pos, const char* end) {
        const qsizetype at = T.indexOf(end, pos);
        return at < 0 ? -1 : at + qsizetype(std::strlen(end));
    }
    void Cut() { B.List.Complete = false; }

    static bool NameChar(char c) { return c != '>' && c != '/' && c != '=' && c != '<' && !Blank(c); }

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

    // A date property's or an RDF element's name whose prefix the packet never declares: readers that take a
    // well-known prefix for its namespace read a date or a description there.
    bool Undeclared(const QByteArray& qname, const TElement* current) const {
        const TName n = Split(qname);
        if (n.Prefix.isEmpty() || n.Prefix == "xml" || n.Prefix == "xmlns" ||
            !Uri(n.Prefix, current).isEmpty())
            return false;
        static const char* const rdfNames[] = {"RDF", "Description", "Seq", "Bag", "Alt", "li", "value"};
        return std::any_of(std::begin(Properties), std::end(Properties),
                           [&](const TProperty& p) { return n.Local == p.Name; }) ||
               std::any_of(std::begin(rdfNames), std::end(rdfNames),
                           [&](const char* name) { return n.Local == name; });
    }

    // x:xmpmeta, or x:xapmeta as older writers have it.
    bool IsMetaWrapper(const TElement& e) const {
        const TName n = Split(e.Name);
        return (n.Local == "xmpmeta" || n.Local == "xapmeta") && Uri(n.Prefix, &e) == MetaUri;
    }

    // Whether a name is local of the RDF namespace.
    bool IsRdf(const QByteArray& qname, const TElement* current, const char* local) const {
        const TName n = Split(qname);
        return n.Local == local && Uri(n.Prefix, current) == RdfUri;
    }

    void AddDate(const TProperty& p, qsizetype at, qsizetype size, const QByteArray& how) {
        // The value without blanks around it. One with entities or markup in it, or longer than a date in
        // any form, is listed all the same: a date that cannot take its new value in place.
        while (size > 0 && Blank(T[at])) {
            ++at;
            --size;
        }
        while (size > 0 && Blank(T[at + size - 1]))
            --size;
        const QByteArray value = T.mid(at, std::min(size, MaxDateText));
        TFileDate d;
        d.Verbatim = size <= MaxDateText && !value.contains('&') && !value.contains('<');
        d.Block = TDateBlockKind::Xmp;
        d.BlockIndex = Index;
        d.Container = Container;
        d.Place = QByteArray(p.Place) + ' ' + how;
        d.Kind = p.Kind;
        d.Form = TDateForm::XmpText;
        d.Text = value;
        d.Length = quint64(size);
        d.BlockAt = quint64(at);
        d.TakesNewTime = p.TakesNewTime;
        d.Spans = S.Map(quint64(at), quint64(size));
        B.Add(std::move(d));
    }

    // The tag that starts at pos ('<'); i then stands after it.
    bool ReadTag(qsizetype pos, qsizetype& i, TTag& tag) const {
        i = pos + 1;
        while (i < T.size() && NameChar(T[i]))
            ++i;
        tag.E.Name = T.mid(pos + 1, i - pos - 1);
        for (;;) {
            while (i < T.size() && Blank(T[i]))
                ++i;
            if (i >= T.size()) return false;
            if (T[i] == '>') {
                ++i;
                return true;
            }
            if (T[i] == '/') {
                if (i + 1 >= T.size() || T[i + 1] != '>') return false;
                tag.Closed = true;
                i += 2;
                return true;
            }
            const qsizetype nameAt = i;
            while (i < T.size() && NameChar(T[i]))
                ++i;
            TAttribute a;
            a.Name = T.mid(nameAt, i - nameAt);
            while (i < T.size() && Blank(T[i]))
                ++i;
            if (i >= T.size() || T[i] != '=') return false;
            ++i;
            while (i < T.size() && Blank(T[i]))
                ++i;
            if (i >= T.size() || (T[i] != '"' && T[i] != '\'')) return false;
            const char quote = T[i];
            const qsizetype end = T.indexOf(quote, i + 1);
            if (end < 0) return false;
            a.ValueAt = i + 1;
            a.ValueSize = end - i - 1;
            i = end + 1;
            if (a.Name.startsWith("xmlns:"))
                tag.E.Declared.push_back({a.Name.mid(6), T.mid(a.ValueAt, a.ValueSize)});
            tag.Attributes.push_back(a);
        }
    }

    // Blanks and comments from i on.
    void SkipBlanks(qsizetype& i) const {
        for (;;) {
            while (i < T.size() && Blank(T[i]))
                ++i;
            if (T.mid(i, 4) != "<!--") return;
            const qsizetype end = T.indexOf("-->", i);
            if (end < 0) {
                i = T.size();
                return;
            }
            i = end + 3;
        }
    }

    // Whether the end tag of name stands at i; i then stands after it.
    bool EndTag(qsizetype& i, const QByteArray& name) const {
        const QByteArray end = "</" + name;
        if (T.mid(i, end.size()) != end) return false;
        qsizetype j = i + end.size();
        while (j < T.size() && Blank(T[j]))
            ++j;
        if (j >= T.size() || T[j] != '>') return false;
        i = j + 1;
        return true;
    }

    // Past the content and end tag of an element whose start tag ends at i: a qualifier beside a value.
    bool SkipElement(qsizetype& i, const QByteArray& name, int depth) {
        for (;;) {
            const qsizetype at = T.indexOf('<', i);
            if (at < 0) return false;
            i = at;
            if (EndTag(i, name)) return true;
            if (T.mid(at, 9) == "<![CDATA[" || T.mid(at, 4) == "<!--") {
                i = Skip(at, T[at + 2] == '[' ? "]]>" : "-->");
                if (i < 0) return false;
                continue;
            }
            if (T.mid(at, 2) == "</" || T.mid(at, 2) == "<?" || T.mid(at, 2) == "<!") return false;
            TTag child;
            if (!ReadTag(at, i, child) || depth >= MaxValueDepth) return false;
            if (!child.Closed && !SkipElement(i, child.E.Name, depth + 1)) return false;
        }
    }

    // A closed element's rdf:value attribute, the value of a resource written in attributes.
    void ValueAttribute(const TProperty& p, const TTag& tag, const QByteArray& how) {
        for (const TAttribute& a : tag.Attributes)
            if (IsRdf(a.Name, &tag.E, "value")) AddDate(p, a.ValueAt, a.ValueSize, how + " rdf:value");
    }

    // The fields of a resource up to the end tag of its element: rdf:value is the date, the others are
    // its qualifiers.
    bool ResourceValue(const TProperty& p, qsizetype& i, const TTag& tag, const QByteArray& how, int depth) {
        ValueAttribute(p, tag, how);
        for (;;) {
            SkipBlanks(i);
            if (EndTag(i, tag.E.Name)) return true;
            if (i >= T.size() || T[i] != '<' || T.mid(i, 2) == "</" || T.mid(i, 2) == "<!") return false;
            TTag field;
            if (!ReadTag(i, i, field)) return false;
            if (field.Closed) continue;
            Stack.push_back(field.E);
            const bool read = IsRdf(field.E.Name, nullptr, "value")
                                  ? Value(p, i, field, how + " rdf:value", depth + 1)
                                  : SkipElement(i, field.E.Name, depth + 1);
            Stack.pop_back();
            if (!read) return false;
        }
    }

    // The content of a date property's element (or of a list item) from i, up to and past its end tag,
    // each date in it listed. False for a form this reader does not know.
    bool Value(const TProperty& p, qsizetype& i, const TTag& tag, const QByteArray& how, int depth) {
        if (depth > MaxValueDepth) return false;
        for (const TAttribute& a : tag.Attributes)
            if (IsRdf(a.Name, &tag.E, "parseType"))
                return T.mid(a.ValueAt, a.ValueSize) == "Resource" && ResourceValue(p, i, tag, how, depth);
        qsizetype at = i;
        SkipBlanks(at);
        if (T.mid(at, 9) == "<![CDATA[") {
            const qsizetype end = T.indexOf("]]>", at + 9);
            if (end < 0) return false;
            qsizetype after = end + 3;
            SkipBlanks(after);
            if (!EndTag(after, tag.E.Name)) return false;
            AddDate(p, at + 9, end - at - 9, how + " CDATA");
            i = after;
            return true;
        }
        if (at < T.size() && T[at] == '<' && T.mid(at, 2) != "</") {
            TTag inner;
            qsizetype after = at;
            if (T.mid(at, 2) == "<!" || T.mid(at, 2) == "<?" || !ReadTag(at, after, inner)) return false;
            Stack.push_back(inner.E);
            const bool read = InnerValue(p, after, inner, how, depth);
            Stack.pop_back();
            if (!read) return false;
            SkipBlanks(after);
            if (!EndTag(after, tag.E.Name)) return false;
            i = after;
            return true;
        }
        // Plain text up to the end tag.
        const qsizetype end = T.indexOf('<', i);
        if (end < 0) return false;
        qsizetype after = end;
        if (!EndTag(after, tag.E.Name)) return false;
        AddDate(p, i, end - i, how);
        i = after;
        return true;
    }

    // An element inside a date property: a list of dates, or a resource holding one.
    bool InnerValue(const TProperty& p, qsizetype& i, const TTag& inner, const QByteArray& how, int depth) {
        if (IsRdf(inner.E.Name, nullptr, "Description")) {
            if (inner.Closed) {
                ValueAttribute(p, inner, how);
                return true;
            }
            return ResourceValue(p, i, inner, how, depth + 1);
        }
        if (!IsRdf(inner.E.Name, nullptr, "Seq") && !IsRdf(inner.E.Name, nullptr, "Bag") &&
            !IsRdf(inner.E.Name, nullptr, "Alt"))
            return false;
        if (inner.Closed) return true;
        for (int item = 1;; ++item) {
            SkipBlanks(i);
            if (EndTag(i, inner.E.Name)) return true;
            if (i >= T.size() || T[i] != '<' || T.mid(i, 2) == "</" || T.mid(i, 2) == "<!") return false;
            TTag li;
            if (!ReadTag(i, i, li) || !IsRdf(li.E.Name, &li.E, "li")) return false;
            const QByteArray itemHow = "rdf:li " + QByteArray::number(item);
            if (li.Closed) {
                ValueAttribute(p, li, itemHow);
                continue;
            }
            Stack.push_back(li.E);
            const bool read = Value(p, i, li, itemHow, depth + 1);
            Stack.pop_back();
            if (!read) return false;
        }
    }

    // A start tag at pos; pos then stands after it (and after a date property's value).
    bool StartTag(qsizetype& pos) {
        TTag tag;
        qsizetype i = pos;
        if (!ReadTag(pos, i, tag)) return false;
        TElement& e = tag.E;
        const TName n = Split(e.Name);
        if (Undeclared(e.Name, &e)) Cut();
        const bool rdf = Uri(n.Prefix, &e) == RdfUri;
        const TElement* parent = Stack.empty() ? nullptr : &Stack.back();
        e.Rdf = rdf && n.Local == "RDF";
        // rdf:RDF stands at the top or in the x:xmpmeta wrapper; inside any other element readers take its
        // descriptions as that element's value, not as the packet's properties.
        if (e.Rdf && parent && !IsMetaWrapper(*parent)) Cut();
        e.TopDescription = rdf && n.Local == "Description" && parent && parent->Rdf;
        // The RDF holds descriptions alone; readers take the properties of any other element there (a
        // misspelt rdf:Description) each their own way.
        if (parent && parent->Rdf && !e.TopDescription) Cut();
        if (e.TopDescription)
            for (const TAttribute& a : tag.Attributes) {
                if (const TProperty* p = Find(a.Name, &e))
                    AddDate(*p, a.ValueAt, a.ValueSize, "attribute");
                else if (Undeclared(a.Name, &e))
                    Cut();
            }
        if (parent && parent->TopDescription)
            if (const TProperty* p = Find(e.Name, &e)) {
                if (tag.Closed) {
                    ValueAttribute(*p, tag, "element");
                    pos = i;
                    return true;
                }
                Stack.push_back(e);
                qsizetype after = i;
                const bool read = Value(*p, after, tag, "element", 0);
                Stack.pop_back();
                if (read) {
                    pos = after;
                    return true;
                }
                // A date in a form we do not know: not listed, so not all is read.
                Cut();
            }
        pos = i;
        if (!tag.Closed) {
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

// The blanks before the packet's "<?xpacket end=": room its values may grow into. Its start, or -1.
qsizetype PaddingStart(const QByteArray& text, qsizetype& size) {
    const qsizetype end = text.lastIndexOf("<?xpacket end=");
    size = 0;
    if (end < 0) return -1;
    qsizetype at = end;
    while (at > 0 && Blank(text[at - 1]))
        --at;
    size = end - at;
    return size > 0 ? at : -1;
}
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
    const std::size_t before = b.List.Dates.size();
    TXmpScan scan(text, s, container, b);
    scan.Index = b.NextBlock(TDateBlockKind::Xmp);
    scan.Run();
    if (b.List.Dates.size() == before) return;
    qsizetype padding = 0;
    const qsizetype padAt = PaddingStart(text, padding);
    quint64 from = b.List.Dates[before].BlockAt;
    for (std::size_t i = before; i < b.List.Dates.size(); ++i)
        from = std::min(from, b.List.Dates[i].BlockAt);
    if (padAt < 0 || quint64(padAt) < from) return;
    TXmpRoom room;
    room.BlockIndex = scan.Index;
    room.From = from;
    room.Tail = text.mid(qsizetype(from), padAt + padding - qsizetype(from));
    room.Padding = quint64(padding);
    room.Spans = s.Map(from, quint64(padAt) + quint64(padding) - from);
    b.List.XmpRooms.push_back(std::move(room));
}
