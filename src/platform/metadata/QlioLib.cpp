#include "platform/metadata/QlioLib.h"

#include "platform/metadata/Exiv2Include.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <mutex>

Q_LOGGING_CATEGORY(lcMetadata, "ov.metadata")

namespace {

// The XMP toolkit registers namespaces in global tables; readers on worker threads go through this lock.
std::recursive_mutex XmpToolkitLock;

void XmpLockUnlock(void* data, bool lock) {
    auto* m = static_cast<std::recursive_mutex*>(data);
    if (lock)
        m->lock();
    else
        m->unlock();
}

// Exiv2 writes to stderr by default; its warnings about odd files are ours to log, not the terminal's.
void Exiv2LogHandler(int level, const char* text) {
    QByteArray msg(text ? text : "");
    while (msg.endsWith('\n'))
        msg.chop(1);
    if (level >= Exiv2::LogMsg::error)
        qCWarning(lcMetadata, "Exiv2: %s", msg.constData());
    else
        qCDebug(lcMetadata, "Exiv2: %s", msg.constData());
}

} // namespace

// Made with the application object, on the main thread and before any worker can ask for it.
static void CreateQlioLib() {
    TQlioLib::Instance();
}
Q_COREAPP_STARTUP_FUNCTION(CreateQlioLib)

TQlioLib& TQlioLib::Instance() {
    static TQlioLib lib;
    return lib;
}

TQlioLib::TQlioLib() {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
    Exiv2::LogMsg::setHandler(Exiv2LogHandler);
    // HEIF pictures (HEIC, AVIF) are read only with the library's ISO base media support on.
    Exiv2::enableBMFF(true);
    try {
        FInitialised = Exiv2::XmpParser::initialize(XmpLockUnlock, &XmpToolkitLock);
    } catch (const std::exception& e) {
        qCWarning(lcMetadata, "XMP toolkit failed to start: %s", e.what());
        FInitialised = false;
    }
    if (!FInitialised) qCWarning(lcMetadata, "Metadata library not ready");
    FReady = FInitialised;
}

TQlioLib::~TQlioLib() {
    if (FInitialised) Exiv2::XmpParser::terminate();
    Exiv2::LogMsg::setHandler(nullptr);
}
