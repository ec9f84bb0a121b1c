#pragma once
// An ini file with the Windows private-profile rules: section and key names match without regard to case, the
// first match wins, values are raw bytes (trimmed), unknown lines and their order survive a write, and a
// missing file is created on the first write. Writes go through a temporary file and a rename, under one
// process-wide lock. Not QSettings' INI dialect: that one escapes and re-lays out the file, which the
// program's files do not expect.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

class IniFile {
public:
    explicit IniFile(const QString& fileName);

    const QString& FileName() const { return FFileName; }

    // Raw bytes of a value (trimmed), or def when the section or key is missing.
    QByteArray ReadRaw(const QString& section, const QString& key,
                       const QByteArray& def = QByteArray()) const;
    // String values are UTF-8 in the file.
    QString ReadString(const QString& section, const QString& key, const QString& def = QString()) const;
    // Decimal, or hexadecimal with "$" or "0x"; anything else gives def.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    double ReadFloat(const QString& section, const QString& key, double def) const;

    // Writers return false when the value holds CR or LF (it would inject lines) or the file cannot be
    // written.
    bool WriteRaw(const QString& section, const QString& key, const QByteArray& value);
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);
    bool WriteFloat(const QString& section, const QString& key, double value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    // Key names of a section in file order (first spelling of each).
    QStringList ReadSection(const QString& section) const;
    QStringList ReadSections() const;
    // "key=value" lines of a section, as stored.
    QStringList ReadSectionValues(const QString& section) const;
    bool DeleteKey(const QString& section, const QString& key);
    bool EraseSection(const QString& section);

    // Writes between these two go to the file once, at the outermost EndUpdate (many keys at a time).
    void BeginUpdate();
    bool EndUpdate();

    // Parses an integer the way the ini readers do; ok tells whether the whole text was a number.
    static int ParseInteger(const QByteArray& text, int def, bool* ok = nullptr);
    static bool IsValidValue(const QByteArray& value);

private:
    struct Line {
        QByteArray text;  // the line as stored, without its line end
        int kind = 0;     // 0 other, 1 section header, 2 key=value
        QByteArray name;  // section or key name, trimmed
        QByteArray value; // trimmed value of a key line
    };
    void Refresh() const;
    bool Save() const;
    int FindSection(const QByteArray& section) const;
    int FindKey(int sectionLine, const QByteArray& key) const;
    int SectionEnd(int sectionLine) const;

    QString FFileName;
    mutable std::vector<Line> FLines;
    mutable bool FLoaded = false;
    mutable bool FCrLf = false;
    mutable bool FBom = false;
    int FUpdateDepth = 0;
    mutable bool FDirty = false;
    mutable QByteArray FStamp;
};
