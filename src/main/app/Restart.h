#pragma once
// The restart after a language change: the new copy waits for the old one to end before it takes over.
#include <QtGlobal>

// Waits until the process has ended (or never ran); false when it still runs after timeoutMs.
bool WaitForProcessEnd(qint64 pid, int timeoutMs);
