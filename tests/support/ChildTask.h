#pragma once
// Work that may hang, crash or eat memory runs in a fresh copy of the test program, so that the test sees
// the outcome (time limit, signal, peak memory) instead of going down with it. A task is registered by name
// with OV_CHILD_TASK in the test file; runChildTask starts this program with "--ov-child <name> <args>".
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ovtest {

struct ChildRun {
    bool started = false;
    bool timedOut = false; // killed at the time limit
    int exitCode = -1;     // -1 unless the task ended by itself
    int signal = 0;        // the signal that ended it, 0 when none
    long maxRssKb = 0;     // the child's peak resident memory
    QByteArray output;     // what it wrote to standard output and standard error
};

using ChildTaskFn = int (*)(const QStringList& args);
bool registerChildTask(const char* name, ChildTaskFn task);

// Runs the task in a new process and waits for it, at most timeoutMs.
ChildRun runChildTask(const QString& name, const QStringList& args, int timeoutMs);

// Called by the test entry: runs the task argv names and gives its exit code, or -1 when the process is not a
// child task.
int runChildTaskFromArguments(int argc, char** argv);

} // namespace ovtest

#define OV_CHILD_TASK(name)                                                                                  \
    static int name##ChildTask(const QStringList& args);                                                     \
    [[maybe_unused]] static const bool name##ChildTaskRegistered =                                           \
        ovtest::registerChildTask(#name, &name##ChildTask);                                                  \
    static int name##ChildTask([[maybe_unused]] const QStringList& args)
