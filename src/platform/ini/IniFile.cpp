/*
 * Keeps an ini file in memory as a list of its lines and answers lookups by scanning that list.
 * Public readers and writers go through one shared lock and call Refresh, which reads the file
 * again only when its stamp has changed. Writers edit the list in place and hand it to Save, which
 * rebuilds the file from the stored line texts, so lines that were not touched keep their bytes.
 * Between BeginUpdate and the matching EndUpdate the list is frozen against reloads and Save only
 * marks it dirty.
 */
#include "platform/ini/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtDebug>
#include <mutex>
#include <sys/stat.h>

namespace {
// Recursive because a public method that holds the lock calls Refresh and Save, which take it
// again.
std::recursive_mutex& IniLock() {
    static std::recursive_mutex m;
    return m;
}

bool SameName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

IniFile::IniFile(const QString& fileName) : FFileName(fileName) {}

namespace {
// What tells one version of the file from another: writes go through a rename, so a new version has a new
// inode even when its size and time (to the millisecond) match the old one.
QByteArray FileStamp(const QString& fileName) {
    struct stat st {};
    // A missing file gets an empty stamp. While it stays missing the empty list loaded for it
    // counts as current, and its appearance changes the stamp and causes a load.
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return QByteArray();
    return QByteArray::number(qulonglong(st.st_ino)) + ':' + QByteArray::number(qlonglong(st.st_size)) + ':' +
           QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
}
} // namespace

void IniFile::Refresh() const {
    std::lock_guard<std::recursive_mutex> g(IniLock());
    const QByteArray stamp = FileStamp(FFileName);
    // During an update the pending edits exist only in FLines, so a reload would lose them.
    // Changes made to the file by others are not picked up until the update ends.
    if (FLoaded && (FUpdateDepth > 0 || stamp == FStamp))
        return;
    // The stamp is taken before the read: if the file is replaced in between, the stored stamp is
    // the older one and the next call loads again.
    FStamp = stamp;
    FLines.clear();
    FCrLf = false;
    FBom = false;
    FLoaded = true;
    QFile f(FFileName);
    // A file that does not open leaves an empty list marked as loaded, so readers give their
    // defaults.
    if (!f.open(QIODevice::ReadOnly)) return;
    QByteArray all = f.readAll();
    if (all.startsWith("\xEF\xBB\xBF")) {
        FBom = true;
        all.remove(0, 3);
    }
    // One CRLF anywhere makes Save end every line with CRLF, so mixed line ends become uniform at
    // the next write.
    FCrLf = all.contains("\r\n");
    // "a=1\n" splits into "a=1" and an empty row. Save puts a line end after each line, so keeping
    // that last row would add a blank line at every write.
    const QList<QByteArray> rows = all.split('\n');
    for (int i = 0; i < rows.size(); ++i) {
        QByteArray text = rows[i];
        if (text.endsWith('\r')) text.chop(1);
        if (i == rows.size() - 1 && text.isEmpty()) break; // the file's last line end
        Line line;
        line.text = text;
        const QByteArray t = text.trimmed();
        // "[ Main ] x" is a header named "Main". A line with "[" but no "]" can still count as a
        // key line below if it holds "=".
        if (t.startsWith('[') && t.indexOf(']') > 0) {
            line.kind = 1;
            line.name = t.mid(1, t.indexOf(']') - 1).trimmed();
        } else if (!t.isEmpty() && t[0] != ';' && t.contains('=')) {
            // Only the first "=" separates: "a=b=c" is key "a" with value "b=c".
            const int eq = t.indexOf('=');
            line.kind = 2;
            line.name = t.left(eq).trimmed();
            line.value = t.mid(eq + 1).trimmed();
        }
        FLines.push_back(line);
    }
}

void IniFile::BeginUpdate() {
    std::lock_guard<std::recursive_mutex> g(IniLock());
    // Must come before the depth goes up, since a raised depth stops reloads: the batch then
    // starts from the file's current content.
    Refresh();
    ++FUpdateDepth;
}

bool IniFile::EndUpdate() {
    std::lock_guard<std::recursive_mutex> g(IniLock());
    // Inner calls only lower the depth. False comes only from a failed write at the outermost
    // call; a call without a BeginUpdate changes nothing and gives true.
    if (FUpdateDepth > 0 && --FUpdateDepth == 0 && FDirty) return Save();
    return true;
}

bool IniFile::Save() const {
    std::lock_guard<std::recursive_mutex> g(IniLock());
    // True here means only that the change is held in memory; whether it reached the file is told
    // by the outermost EndUpdate.
    if (FUpdateDepth > 0) {
        FDirty = true;
        return true;
    }
    FDirty = false;
    const QString dir = QFileInfo(FFileName).absolutePath();
    if (!QDir().mkpath(dir)) return false;
    const QByteArray eol = FCrLf ? "\r\n" : "\n";
    QByteArray out;
    if (FBom) out += "\xEF\xBB\xBF";
    for (const Line& l : FLines)
        out += l.text + eol;
    // QSaveFile replaces the target only in commit, so a failure before that leaves the old file
    // as it was.
    QSaveFile f(FFileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit()) {
        qWarning() << "IniFile: cannot write" << FFileName;
        // Forces the next Refresh to read the file, so edits that never reached it do not linger
        // in memory.
        FLoaded = false;
        return false;
    }
    // Takes over the stamp of the file just written, so that the next call does not read it back.
    FStamp = FileStamp(FFileName);
    return true;
}

int IniFile::FindSection(const QByteArray& section) const {
    for (int i = 0; i < int(FLines.size()); ++i)
        if (FLines[i].kind == 1 && SameName(FLines[i].name, section)) return i;
    return -1;
}

// The index one past the section's last line: the next header, or the size of the list for the
// last section.
int IniFile::SectionEnd(int sectionLine) const {
    int i = sectionLine + 1;
    while (i < int(FLines.size()) && FLines[i].kind != 1)
        ++i;
    return i;
}

int IniFile::FindKey(int sectionLine, const QByteArray& key) const {
    // Accepts the -1 of a failed FindSection, so callers can nest the two lookups without a check
    // between them.
    if (sectionLine < 0) return -1;
    const int end = SectionEnd(sectionLine);
    for (int i = sectionLine + 1; i < end; ++i)
        if (FLines[i].kind == 2 && SameName(FLines[i].name, key)) return i;
    return -1;
}

QByteArray IniFile::ReadRaw(const QString& section, const QString& key, const QByteArray& def) const {
    std::lock_guard<std::recursive_mutex> g(IniLock());
    Refresh();
    const int k = FindKey(FindSection(section.toUtf8().trimmed()), key.toUtf8().trimmed());
    return k < 0 ? def : FLines[k].value;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    std::lock_guard<std::recursive_mutex> g(IniLock());
    Refresh();
    const int k = FindKey(FindSection(section.toUtf8().trimmed()), key.toUtf8().trimmed());
    return k < 0 ? def : QString::fromUtf8(FLines[k].value);
}

// Takes off one sign, then picks the base by prefix: "-$1F" is read as 31 and becomes -31.
int IniFile::ParseInteger(const QByteArray& text, int def, bool* ok) {
    QByteArray t = text.trimmed();
    bool good = false;
    qlonglong v = 0;
    bool negative = false;
    if (t.startsWith('-') || t.startsWith('+')) {
        negative = t[0] == '-';
        t.remove(0, 1);
    }
    if (t.startsWith('$'))
        v = t.mid(1).toLongLong(&good, 16);
    else if (t.startsWith("0x") || t.startsWith("0X"))
        v = t.mid(2).toLongLong(&good, 16);
    else if (!t.isEmpty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        v = t.toLongLong(&good, 10);
    if (negative) v = -v;
    // Checked after the sign is applied, so -2147483648 passes while 2147483648 gives def.
    if (good && (v < INT_MIN || v > INT_MAX)) good = false;
    if (ok) *ok = good;
    return good ? int(v) : def;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    bool present = ValueExists(section, key);
    return present ? ParseInteger(ReadRaw(section, key), def) : def;
}

// Any nonzero integer is true. Words such as "yes" are not numbers and give def.
bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::ReadFloat(const QString& section, const QString& key, double def) const {
    bool ok = false;
    // A missing key reads as empty bytes, which do not convert, so it ends in def like a malformed
    // number.
    const double v = ReadRaw(section, key).toDouble(&ok);
    return ok ? v : def;
}

bool IniFile::IsValidValue(const QByteArray& value) {
    return !value.contains('\r') && !value.contains('\n');
}

bool IniFile::WriteRaw(const QString& section, const QString& key, const QByteArray& value) {
    const QByteArray s = section.toUtf8().trimmed();
    const QByteArray k = key.toUtf8().trimmed();
    // A name must read back as it was written: key "a=b" would return as key "a", and a "]" would
    // end a section name early.
    if (!IsValidValue(value) || !IsValidValue(s) || !IsValidValue(k) || s.isEmpty() || k.isEmpty() ||
        k.contains('=') || s.contains(']')) {
        qWarning() << "IniFile: refused a value with a line break or a bad name in" << FFileName << section
                   << key;
        return false;
    }
    std::lock_guard<std::recursive_mutex> g(IniLock());
    Refresh();
    Line line;
    line.kind = 2;
    line.name = k;
    // Trimmed as Refresh would do it, so reads give the same value before and after a reload; the
    // line's text keeps the bytes as passed.
    line.value = value.trimmed();
    line.text = k + "=" + value;
    int sec = FindSection(s);
    if (sec < 0) {
        // Sets a new section off with one blank line, unless the file is empty or already ends in
        // one.
        if (!FLines.empty() && !FLines.back().text.trimmed().isEmpty()) {
            FLines.push_back(Line{});
        }
        Line header;
        header.kind = 1;
        header.name = s;
        header.text = "[" + s + "]";
        FLines.push_back(header);
        FLines.push_back(line);
    } else {
        const int at = FindKey(sec, k);
        if (at >= 0) {
            line.name = FLines[at].name; // keep the stored spelling of the key
            line.text = line.name + "=" + value;
            FLines[at] = line;
        } else {
            // After the section's last non-blank line, as the Windows writer does.
            int pos = SectionEnd(sec);
            // With "[A]", "x=1", "", "[B]" the end is 3 and pos steps back to 2, so the new key
            // lands above the blank line. The bound keeps it below the header.
            while (pos > sec + 1 && FLines[pos - 1].text.trimmed().isEmpty())
                --pos;
            FLines.insert(FLines.begin() + pos, line);
        }
    }
    return Save();
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    return WriteRaw(section, key, value.toUtf8());
}

bool IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    return WriteRaw(section, key, QByteArray::number(value));
}

bool IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    return WriteRaw(section, key, value ? "1" : "0");
}

bool IniFile::WriteFloat(const QString& section, const QString& key, double value) {
    // 17 significant digits are enough for a double to read back as the same value.
    return WriteRaw(section, key, QByteArray::number(value, 'g', 17));
}

bool IniFile::SectionExists(const QString& section) const {
    std::lock_guard<std::recursive_mutex> g(IniLock());
    Refresh();
    return FindSection(section.toUtf8().trimmed()) >= 0;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const {
    std::lock_guard<std::recursive_mutex> g(IniLock());
    Refresh();
    return FindKey(FindSection(section.toUtf8().trimmed()), key.toUtf8().trimmed()) >= 0;
}

QStringList IniFile::ReadSection(const QString& section) const {
    std::lock_guard<std::recursive_mutex> g(IniLock());
    Refresh();
    QStringList keys;
    const int sec = FindSection(section.toUtf8().trimmed());
    if (sec < 0) return keys;
    const int end = SectionEnd(sec);
    QList<QByteArray> seen;
    for (int i = sec + 1; i < end; ++i) {
        if (FLines[i].kind != 2) continue;
        // Compared without regard to case, as lookups are: a later "KEY" after "Key" could not be
        // reached by name.
        const bool dup = std::any_of(seen.begin(), seen.end(),
                                     [&](const QByteArray& n) { return SameName(n, FLines[i].name); });
        if (!dup) {
            seen << FLines[i].name;
            keys << QString::fromUtf8(FLines[i].name);
        }
    }
    return keys;
}

QStringList IniFile::ReadSections() const {
    std::lock_guard<std::recursive_mutex> g(IniLock());
    Refresh();
    QStringList out;
    // A header that occurs twice is listed twice, though lookups by name reach only the first.
    for (const Line& l : FLines)
        if (l.kind == 1) out << QString::fromUtf8(l.name);
    return out;
}

QStringList IniFile::ReadSectionValues(const QString& section) const {
    std::lock_guard<std::recursive_mutex> g(IniLock());
    Refresh();
    QStringList out;
    const int sec = FindSection(section.toUtf8().trimmed());
    if (sec < 0) return out;
    const int end = SectionEnd(sec);
    // Rebuilt from the trimmed parts, so "a = 1" comes out as "a=1"; repeated keys are all kept.
    for (int i = sec + 1; i < end; ++i)
        if (FLines[i].kind == 2) out << QString::fromUtf8(FLines[i].name + "=" + FLines[i].value);
    return out;
}

bool IniFile::DeleteKey(const QString& section, const QString& key) {
    std::lock_guard<std::recursive_mutex> g(IniLock());
    Refresh();
    const int k = FindKey(FindSection(section.toUtf8().trimmed()), key.toUtf8().trimmed());
    // A key that is already absent counts as success, and the file is not written.
    if (k < 0) return true;
    FLines.erase(FLines.begin() + k);
    return Save();
}

bool IniFile::EraseSection(const QString& section) {
    std::lock_guard<std::recursive_mutex> g(IniLock());
    Refresh();
    const int sec = FindSection(section.toUtf8().trimmed());
    if (sec < 0) return true;
    // Takes the header and everything up to the next one, comments and blank lines included.
    FLines.erase(FLines.begin() + sec, FLines.begin() + SectionEnd(sec));
    return Save();
}
