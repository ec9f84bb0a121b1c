#include "FuzzSupport.h"

#include "platform/metadata/QlioLib.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// A failed assertion (qFatal) is a finding; the warnings damaged input is meant to cause are not.
void Quiet(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) return;
    std::fprintf(stderr, "%s\n", qUtf8Printable(message));
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qInstallMessageHandler(Quiet);
    // Image readers find their plugins through the application; the metadata library starts once, here.
    new QCoreApplication(*argc, *argv); // for the whole run
    TQlioLib::Instance();
    return 0;
}

namespace ovfuzz {

void Broken(const char* what, const char* file, int line) {
    std::fprintf(stderr, "Broken promise at %s:%d: %s\n", file, line, what);
    std::abort();
}

QString AsFile(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("ov-fuzz-input", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0) Broken("an input file in memory", __FILE__, __LINE__);
    for (size_t done = 0; done < size;) {
        const ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0) Broken("the input written", __FILE__, __LINE__);
        done += size_t(n);
    }
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

} // namespace ovfuzz
