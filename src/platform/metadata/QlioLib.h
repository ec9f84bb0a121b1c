#pragma once
// The process-wide metadata library object. Every metadata operation asks Ready() first and fails quietly
// (false / 0 / empty) while the library is not ready.
//
// The instance is made when the application object is constructed (on the main thread, before any worker
// thread starts), because the XMP toolkit is not safe to initialise from several threads.
#include <QLoggingCategory>
#include <atomic>

Q_DECLARE_LOGGING_CATEGORY(lcMetadata)

class TQlioLib {
public:
    static TQlioLib& Instance();

    bool Ready() const { return FReady.load(std::memory_order_relaxed); }
    // Lets tests run the program's "no metadata library" paths; never makes a failed start ready.
    void SetReady(bool ready) { FReady = ready && FInitialised; }

    TQlioLib(const TQlioLib&) = delete;
    TQlioLib& operator=(const TQlioLib&) = delete;

private:
    TQlioLib();
    ~TQlioLib();

    std::atomic<bool> FReady{false}; // read by every worker thread

    bool FInitialised = false;
};
