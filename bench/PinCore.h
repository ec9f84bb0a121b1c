#pragma once
// Keeping a benchmark on one core, so that its figures do not wander with the scheduler.
#include <sched.h>

// Pins this process, and so every program it starts, to the core it runs on; that core, or -1.
inline int PinToOneCore() {
    const int cpu = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu < 0 ? 0 : cpu, &set);
    return sched_setaffinity(0, sizeof(set), &set) == 0 ? cpu : -1;
}
