#include "platform/metadata/ByteSource.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

QByteArray TByteSource::Bytes(quint64 at, quint64 n) const {
    if (!Holds(at, n) || n > quint64(std::numeric_limits<int>::max())) return QByteArray();
    QByteArray out(qsizetype(n), Qt::Uninitialized);
    if (n > 0 && !Read(at, n, reinterpret_cast<unsigned char*>(out.data()))) return QByteArray();
    return out;
}

bool TMemoryByteSource::Read(quint64 at, quint64 n, unsigned char* out) const {
    if (!Holds(at, n)) return false;
    if (n > 0) std::memcpy(out, P + at, n);
    return true;
}

TFileByteSource::TFileByteSource(int fd) : Fd(fd) {
    struct stat st;
    Ok = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0;
    if (Ok) N = quint64(st.st_size);
}

namespace {
// n bytes from at into out, however many reads it takes; false on an error or when the file got shorter.
bool ReadWhole(int fd, quint64 at, quint64 n, void* out) {
    auto* to = static_cast<char*>(out);
    quint64 done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, to + done, size_t(n - done), off_t(at + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += quint64(r);
    }
    return true;
}
} // namespace

const QByteArray* TFileByteSource::Page(quint64 index) const {
    const auto found = Pages.find(index);
    if (found != Pages.end()) return &found->second;
    if (Pages.size() >= MaxPages) {
        // The page furthest from this one goes: readers move forward and come back rarely.
        auto drop = Pages.begin();
        if (Pages.rbegin()->first > index && index - drop->first < Pages.rbegin()->first - index)
            drop = std::prev(Pages.end());
        Pages.erase(drop);
    }
    const quint64 begin = index * PageSize;
    const quint64 size = std::min(PageSize, N - begin);
    QByteArray page(qsizetype(size), Qt::Uninitialized);
    if (!ReadWhole(Fd, begin, size, page.data())) return nullptr;
    return &Pages.emplace(index, std::move(page)).first->second;
}

bool TFileByteSource::Read(quint64 at, quint64 n, unsigned char* out) const {
    if (!Ok || !Holds(at, n)) return false;
    // A read of a page or more (a whole file for the metadata library) goes past the pages: keeping it
    // there would only copy it twice and push out the pages the readers use.
    if (n >= PageSize) return ReadWhole(Fd, at, n, out);
    while (n > 0) {
        const quint64 index = at / PageSize, within = at % PageSize;
        const QByteArray* page = Page(index);
        if (!page || within >= quint64(page->size())) return false;
        const quint64 part = std::min<quint64>(n, quint64(page->size()) - within);
        std::memcpy(out, page->constData() + within, part);
        out += part;
        at += part;
        n -= part;
    }
    return true;
}
