// Feeds outside evaluation sets to the automatic clock alignment.
//
// Standard input: pairs of lines; the first of a pair holds the reference folder's elements (whole seconds
// before the moment of the call) separated by blanks, the second the other folder's. Standard output: one
// line per pair with the number of seconds to add to the other folder's times (0 = none found).
#include "platform/imaging/sync/SyncImageTimes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

QPImageTimeArray ParseLine(const std::string& line, long lineNumber) {
    QPImageTimeArray out;
    const char* p = line.c_str();
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\v' || *p == '\f')
            ++p;
        if (!*p) break;
        char* end = nullptr;
        errno = 0;
        const double v = std::strtod(p, &end);
        if (end == p ||
            (*end && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\v' && *end != '\f')) {
            std::fprintf(stderr, "line %ld: not a number near \"%.20s\", skipped\n", lineNumber, p);
            while (*p && *p != ' ' && *p != '\t')
                ++p;
            continue;
        }
        TImageTimeEntry e;
        e.Seconds = v;
        out.push_back(e);
        p = end;
    }
    return out;
}

} // namespace

int main() {
    std::ios::sync_with_stdio(false);
    std::string first, second;
    long lineNumber = 0;
    while (std::getline(std::cin, first)) {
        ++lineNumber;
        if (!std::getline(std::cin, second)) {
            std::fprintf(stderr, "line %ld: a reference line without its pair, ignored\n", lineNumber);
            break;
        }
        ++lineNumber;
        const QPImageTimeArray reference = ParseLine(first, lineNumber - 1);
        const QPImageTimeArray other = ParseLine(second, lineNumber);
        std::printf("%.15g\n", SyncImageTimes(reference, other));
        std::fflush(stdout);
    }
    return 0;
}
