#pragma once
// Where the date readers get a file's bytes from: an open file read with pread, or bytes in memory. Every
// read is checked against the size, so no reader goes past the end whatever a header claims, and a RAW of
// 60 MB is walked without being read whole.
#include <QByteArray>
#include <QtGlobal>

#include <limits>
#include <map>

class TByteSource {
public:
    virtual ~TByteSource() = default;
    virtual quint64 Size() const = 0;
    // n bytes from at into out; false (out unchanged) when they do not all lie within the source, or the
    // read fails.
    virtual bool Read(quint64 at, quint64 n, unsigned char* out) const = 0;
    // n bytes from at; empty when they cannot be read. n is bounded by the caller.
    QByteArray Bytes(quint64 at, quint64 n) const;
    bool Holds(quint64 at, quint64 n) const { return at <= Size() && n <= Size() - at; }
};

class TMemoryByteSource : public TByteSource {
public:
    TMemoryByteSource(const char* data, qint64 size) : P(data), N(size > 0 ? quint64(size) : 0) {}
    explicit TMemoryByteSource(const QByteArray& bytes)
        : TMemoryByteSource(bytes.constData(), bytes.size()) {}
    quint64 Size() const override { return N; }
    bool Read(quint64 at, quint64 n, unsigned char* out) const override;

private:
    const char* P;
    quint64 N;
};

// An open file, read where asked; the size is taken once. Reads are kept in a few pages, as the readers
// read small pieces near each other.
class TFileByteSource : public TByteSource {
public:
    explicit TFileByteSource(int fd);
    bool Valid() const { return Ok; }
    quint64 Size() const override { return N; }
    bool Read(quint64 at, quint64 n, unsigned char* out) const override;

private:
    static constexpr quint64 PageSize = 64 * 1024;
    static constexpr std::size_t MaxPages = 64; // 4 MB at most
    const QByteArray* Page(quint64 index) const;

    int Fd = -1;
    quint64 N = 0;
    bool Ok = false;
    mutable std::map<quint64, QByteArray> Pages;
};
