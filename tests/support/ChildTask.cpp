/*
 * Starts the running program again as a child process and reports how it ended. The parent passes
 * a switch and a task name; the child finds that name in its own table, which registerChildTask
 * must have filled before, and its exit code is what the task returns. The parent polls until the
 * child ends or the deadline passes, then collects status, peak memory and output.
 */
#include "support/ChildTask.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace ovtest {

namespace {
// A static inside the function is built on first use, so static initialisers in other files can
// register tasks whatever order they run in.
std::map<std::string, ChildTaskFn>& Tasks() {
    static std::map<std::string, ChildTaskFn> tasks;
    return tasks;
}
constexpr const char* ChildSwitch = "--ov-child";
} // namespace

bool registerChildTask(const char* name, ChildTaskFn task) {
    Tasks()[name] = task;
    return true;
}

int runChildTaskFromArguments(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], ChildSwitch) != 0) return -1;
    const auto it = Tasks().find(argv[2]);
    if (it == Tasks().end()) return 125;
    QStringList args;
    for (int i = 3; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return it->second(args);
}

ChildRun runChildTask(const QString& name, const QStringList& args, int timeoutMs) {
    ChildRun run;
    QTemporaryFile log;
    if (!log.open()) return run;
    std::vector<QByteArray> words{QFile::encodeName(QCoreApplication::applicationFilePath()), ChildSwitch,
                                  name.toLocal8Bit()};
    for (const QString& a : args)
        words.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    // These pointers lead into the buffers of words, which must stay unchanged until the spawn.
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Both streams share one open file and its offset, so their writes follow each other instead
    // of overwriting.
    posix_spawn_file_actions_adddup2(&actions, log.handle(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, log.handle(), STDERR_FILENO);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return run;
    run.started = true;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return run;
        if (std::chrono::steady_clock::now() >= deadline) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            // This blocking wait reaps the killed child and fills usage; an interrupted wait is
            // repeated.
            while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.maxRssKb = usage.ru_maxrss;
    // After a timeout exitCode stays -1 and signal 0, so the SIGKILL sent above shows only as
    // timedOut.
    if (!run.timedOut) {
        if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    }
    // The child's writes moved the offset this handle shares, so reading must go back to the
    // start.
    log.seek(0);
    run.output = log.readAll();
    return run;
}

} // namespace ovtest
