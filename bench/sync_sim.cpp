// Simulated multi-camera events: how often the automatic clock alignment finds each camera's offset, next to
// a plain histogram cross-correlation and to an oracle that knows which shots show the same moment.
//
//   bench_sync_sim [events=400] [seed=1]
//   bench_sync_sim [events=400] [first-last]   (each seed's tables, then one summary line per seed)
//   bench_sync_sim [events] [seeds] [pairs.tsv] (also one line per camera pair, for fitting the decision)
//
// Deterministic for a given seed.
#include "platform/imaging/sync/SyncImageTimes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr double kDay = 86400;
constexpr double kHour = 3600;
constexpr double kMinute = 60;

class Rng {
public:
    explicit Rng(uint64_t seed) : g_(seed) {}
    double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(g_); }
    int Int(int a, int b) { return std::uniform_int_distribution<int>(a, b)(g_); }
    bool Chance(double p) { return Uniform(0, 1) < p; }
    double Exp(double mean) { return std::exponential_distribution<double>(1.0 / mean)(g_); }
    double LogNormal(double median, double sigma) {
        return median * std::exp(std::normal_distribution<double>(0, sigma)(g_));
    }
    int Geometric(double mean) { // 0, 1, 2 ... with the given mean
        return mean <= 0 ? 0 : std::geometric_distribution<int>(1.0 / (1.0 + mean))(g_);
    }
    std::mt19937_64& Engine() { return g_; }

private:
    std::mt19937_64 g_;
};

enum Kind { Wedding, Trip, Party, Sports, KindCount };
const char* const kKindNames[] = {"wedding", "trip", "party", "sports"};
// Share of the moments that are scenes of a minute or two rather than instants (sports: most are plays).
const double kSceneShare[] = {0.5, 0.5, 0.5, 0.35};

// A stretch of the event with a rate of moments worth a photo.
struct Episode {
    double start, length, perMinute, salience;
};

// A moment worth a photo: an instant (a kiss, a goal), or a scene of a minute or two (a speech, a dance, a
// game's phase) that cameras shoot before as well as after its middle.
struct Moment {
    double time, salience;
    bool scene;
};

struct Shot {
    double time; // true time plus the camera's clock error, seconds
    int moment;  // -1 for a shot of the camera's own
};

struct Camera {
    std::vector<Shot> shots;
    double clockError = 0;
};

struct Event {
    Kind kind;
    std::vector<Episode> episodes;
    std::vector<Moment> moments;
    std::vector<Camera> cameras;
    double start = 0, end = 0;
};

std::vector<Episode> MakeEpisodes(Kind kind, double dayStart, Rng& rng) {
    std::vector<Episode> eps;
    const auto add = [&](double start, double length, double perMinute, double salience) {
        eps.push_back({start, length, perMinute, salience});
    };
    switch (kind) {
    case Wedding: {
        double t = dayStart + rng.Uniform(9, 13) * kHour;
        add(t, rng.Uniform(0.5, 1.5) * kHour, rng.Uniform(0.3, 1.0), 0.8); // getting ready
        t += rng.Uniform(1.5, 2.5) * kHour;
        add(t, rng.Uniform(30, 60) * kMinute, rng.Uniform(1.0, 2.5), 1.6); // ceremony
        t += rng.Uniform(60, 80) * kMinute;
        add(t, rng.Uniform(30, 60) * kMinute, rng.Uniform(0.8, 2.0), 1.2); // groups and couple
        t += rng.Uniform(1, 2) * kHour;
        const double reception = rng.Uniform(4, 7) * kHour;
        add(t, reception, rng.Uniform(0.15, 0.5), 0.8);
        for (int i = rng.Int(3, 6); i > 0; --i) // speeches, first dance, cake ...
            add(t + rng.Uniform(0, reception), rng.Uniform(5, 15) * kMinute, rng.Uniform(1.5, 3.5), 2.0);
        break;
    }
    case Trip: {
        const int days = rng.Int(3, 10);
        for (int d = 0; d < days; ++d) {
            const double morning = dayStart + d * kDay + rng.Uniform(7.5, 10) * kHour;
            const double evening = dayStart + d * kDay + rng.Uniform(18, 22.5) * kHour;
            add(morning, evening - morning, rng.Uniform(0.02, 0.08), 0.6); // on the way
            for (int s = rng.Int(2, 6); s > 0; --s)                        // sights, meals
                add(rng.Uniform(morning, evening), rng.Uniform(10, 90) * kMinute, rng.Uniform(0.2, 1.2), 1.0);
        }
        break;
    }
    case Party: {
        const double t = dayStart + rng.Uniform(18, 21) * kHour;
        const double length = rng.Uniform(4, 7) * kHour;
        add(t, length, rng.Uniform(0.2, 0.6), 0.9);
        for (int i = rng.Int(1, 4); i > 0; --i)
            add(t + rng.Uniform(0, length), rng.Uniform(5, 20) * kMinute, rng.Uniform(1.0, 3.0), 1.8);
        break;
    }
    case Sports: {
        double t = dayStart + rng.Uniform(9, 15) * kHour;
        for (int g = rng.Int(1, 3); g > 0; --g) {
            const double half = rng.Uniform(35, 50) * kMinute;
            add(t, half, rng.Uniform(1.0, 3.0), 1.0);
            add(t + half + 15 * kMinute, half, rng.Uniform(1.0, 3.0), 1.0);
            for (int i = rng.Int(2, 8); i > 0; --i) // goals, fouls, celebrations
                add(t + rng.Uniform(0, 2 * half + 15 * kMinute), rng.Uniform(1, 3) * kMinute, 4.0, 3.0);
            t += 2 * half + 15 * kMinute + rng.Uniform(0.5, 2) * kHour;
        }
        break;
    }
    default:
        break;
    }
    return eps;
}

double EpisodeTime(const std::vector<Episode>& eps, Rng& rng) {
    double total = 0;
    for (const Episode& e : eps)
        total += e.length * e.perMinute;
    double pick = rng.Uniform(0, total);
    for (const Episode& e : eps) {
        pick -= e.length * e.perMinute;
        if (pick <= 0) return e.start + rng.Uniform(0, e.length);
    }
    return eps.back().start;
}

double ClockError(Rng& rng) {
    const double drift = rng.Uniform(-15, 15) * kMinute;
    const double p = rng.Uniform(0, 1);
    if (p < 0.35) // a time zone (or summer time) plus drift
        return (rng.Chance(0.5) ? 1 : -1) * rng.Int(1, 10) * kHour + drift;
    if (p < 0.60) // drift only: seconds to minutes
        return rng.Chance(0.5) ? rng.Uniform(-90, 90) : drift;
    if (p < 0.80) // wrong date, up to more than a year
        return (rng.Chance(0.5) ? 1 : -1) * (rng.Int(1, 400) * kDay + rng.Int(0, 23) * kHour) + drift;
    return rng.Uniform(-3, 3) * kDay;
}

Camera MakeCamera(const Event& ev, bool reference, Rng& rng) {
    Camera cam;
    cam.clockError = reference ? 0 : ClockError(rng);
    // Coverage: the whole event, or part of it (arriving late, leaving early, some days of a trip).
    double from = ev.start, to = ev.end;
    if (rng.Chance(reference ? 0.25 : 0.4)) {
        const double length = (ev.end - ev.start) * rng.Uniform(0.25, 0.7);
        from = rng.Uniform(ev.start, ev.end - length);
        to = from + length;
    }
    const double share = rng.Uniform(0.12, 0.7);   // how many of the moments the camera catches
    const double delay = rng.Uniform(0.5, 10);     // this person's usual reaction delay
    const double spread = rng.LogNormal(5, 0.8);   // and how much it varies
    const double sceneSpread = rng.Uniform(5, 60); // how far around a scene's middle this person's shots lie
    const double sceneShots = rng.Uniform(0, 2);   // extra shots of a scene, beyond the first
    const double ownShare = rng.Uniform(0.2, 1.2); // shots of its own, per caught moment
    const bool sportsCam = ev.kind == Sports && rng.Chance(0.6);
    const double burst = sportsCam ? rng.Uniform(2, 8) : rng.Uniform(0.1, 2.0); // extra shots per moment
    const double burstStep = sportsCam ? rng.Uniform(0.1, 0.35) : rng.Uniform(0.5, 4);
    const auto shoot = [&](double t, int moment) {
        const int n = 1 + rng.Geometric(burst);
        for (int i = 0; i < n; ++i) {
            cam.shots.push_back({t + cam.clockError, moment});
            t += burstStep * rng.Uniform(0.6, 1.4);
        }
    };
    int caught = 0;
    for (size_t m = 0; m < ev.moments.size(); ++m) {
        const Moment& mo = ev.moments[m];
        if (mo.time < from || mo.time > to || !rng.Chance(std::min(0.95, share * mo.salience))) continue;
        if (mo.scene) { // shots before and after its middle, by the camera's own spread
            for (int i = 1 + rng.Geometric(sceneShots); i > 0; --i)
                shoot(mo.time + rng.Uniform(-sceneSpread, sceneSpread), int(m));
            ++caught;
            continue;
        }
        double late = delay + rng.Exp(spread);
        if (rng.Chance(0.08)) // caught the same scene well after it
            late += rng.Uniform(10, 120);
        shoot(mo.time + late, int(m));
        ++caught;
    }
    std::vector<Episode> covered;
    for (const Episode& e : ev.episodes) {
        const double a = std::max(e.start, from), b = std::min(e.start + e.length, to);
        if (b > a) covered.push_back({a, b - a, e.perMinute, e.salience});
    }
    if (!covered.empty())
        for (int i = int(std::lround(caught * ownShare)); i > 0; --i)
            shoot(EpisodeTime(covered, rng), -1);
    if (rng.Chance(0.1)) // a few files from a reset clock or another year
        for (int i = rng.Int(1, 3); i > 0; --i)
            cam.shots.push_back({ev.start - rng.Uniform(1, 40) * 365 * kDay, -1});
    std::sort(cam.shots.begin(), cam.shots.end(),
              [](const Shot& a, const Shot& b) { return a.time < b.time; });
    return cam;
}

Event MakeEvent(Kind kind, Rng& rng) {
    Event ev;
    ev.kind = kind;
    const double dayStart = (45000 + rng.Int(0, 2000)) * kDay; // a day-count date, in seconds
    ev.episodes = MakeEpisodes(kind, dayStart, rng);
    ev.start = 1e300;
    ev.end = -1e300;
    for (const Episode& e : ev.episodes) {
        ev.start = std::min(ev.start, e.start);
        ev.end = std::max(ev.end, e.start + e.length);
        for (double t = e.start + rng.Exp(kMinute / e.perMinute); t < e.start + e.length;
             t += rng.Exp(kMinute / e.perMinute))
            ev.moments.push_back({t, e.salience * rng.LogNormal(1, 0.5), rng.Chance(kSceneShare[kind])});
    }
    std::sort(ev.moments.begin(), ev.moments.end(),
              [](const Moment& a, const Moment& b) { return a.time < b.time; });
    const int cameras = rng.Int(2, 4);
    for (int c = 0; c < cameras; ++c)
        ev.cameras.push_back(MakeCamera(ev, c == 0, rng));
    return ev;
}

// The elements a caller builds: whole seconds before one moment of the call, from day-count date-times.
QPImageTimeArray Elements(const std::vector<Shot>& shots, double momentSeconds) {
    QPImageTimeArray a;
    a.reserve(shots.size());
    for (const Shot& s : shots)
        a.push_back(TImageTimeEntry::FromTimes(std::nearbyint(s.time) / kDay, momentSeconds / kDay));
    return a;
}

// Oracle: the median over every pair of shots of the same moment.
double Oracle(const Camera& ref, const Camera& other, const QPImageTimeArray& a, const QPImageTimeArray& b) {
    std::unordered_map<int, std::vector<double>> byMoment;
    for (size_t i = 0; i < ref.shots.size(); ++i)
        if (ref.shots[i].moment >= 0) byMoment[ref.shots[i].moment].push_back(a[i].Seconds);
    std::vector<double> diffs;
    for (size_t j = 0; j < other.shots.size(); ++j) {
        const auto it = byMoment.find(other.shots[j].moment);
        if (other.shots[j].moment < 0 || it == byMoment.end()) continue;
        for (double ea : it->second)
            diffs.push_back(b[j].Seconds - ea);
    }
    if (diffs.empty()) return 0;
    std::nth_element(diffs.begin(), diffs.begin() + diffs.size() / 2, diffs.end());
    return diffs[diffs.size() / 2];
}

// Baseline: cross-correlation of image counts in 10-minute bins, refined at 1 minute and at 10 seconds.
double Histogram(std::span<const TImageTimeEntry> a, std::span<const TImageTimeEntry> b) {
    if (a.empty() || b.empty()) return 0;
    const auto bins = [](std::span<const TImageTimeEntry> e, double width) {
        std::map<long long, double> h;
        for (const TImageTimeEntry& t : e)
            h[(long long)std::floor(-t.Seconds / width)] += 1;
        return h;
    };
    const auto score = [](const std::map<long long, double>& x, const std::map<long long, double>& y,
                          long long lag) {
        double s = 0;
        for (const auto& [k, v] : x) {
            const auto it = y.find(k - lag);
            if (it != y.end()) s += v * it->second;
        }
        return s;
    };
    // Every lag at 10 minutes.
    const auto x10 = bins(a, 600), y10 = bins(b, 600);
    std::map<long long, double> lags;
    for (const auto& [kx, vx] : x10)
        for (const auto& [ky, vy] : y10)
            lags[kx - ky] += vx * vy;
    long long lag = 0;
    double best = -1;
    for (const auto& [l, v] : lags)
        if (v > best) {
            best = v;
            lag = l;
        }
    double d = double(lag) * 600;
    for (double width : {60.0, 10.0}) {
        const auto x = bins(a, width), y = bins(b, width);
        const long long centre = std::llround(d / width), reach = std::llround(600 / width);
        double top = -1;
        for (long long l = centre - reach; l <= centre + reach; ++l) {
            const double s = score(x, y, l);
            if (s > top) {
                top = s;
                lag = l;
            }
        }
        d = double(lag) * width;
    }
    return d;
}

struct Tally {
    int n = 0, within2 = 0, within10 = 0, within60 = 0, none = 0, wrong = 0;
    int best60 = 0; // the best offset looked at was within 60 s, answered or not (ours only)
    std::vector<double> errors;
    double seconds = 0;
    void Add(double truth, double answer, double elapsed, double best) {
        best60 += std::fabs(std::nearbyint(best) - truth) <= 60;
        ++n;
        const double err = std::fabs(std::nearbyint(answer) - truth);
        within2 += err <= 2;
        within10 += err <= 10;
        within60 += err <= 60;
        none += answer == 0;
        wrong += answer != 0 && err > 60;
        errors.push_back(err);
        seconds += elapsed;
    }
    double Median() {
        if (errors.empty()) return 0;
        std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
        return errors[errors.size() / 2];
    }
};

const char* const kMethods[] = {"ours", "histogram", "oracle"};

// How many moments both cameras caught: what any method has to go on.
int SharedMoments(const Camera& a, const Camera& b) {
    std::unordered_map<int, int> seen; // moment -> 1 in a, 2 in both
    for (const Shot& s : a.shots)
        if (s.moment >= 0) seen[s.moment] = 1;
    int shared = 0;
    for (const Shot& s : b.shots) {
        const auto it = seen.find(s.moment);
        if (s.moment >= 0 && it != seen.end() && it->second == 1) {
            it->second = 2;
            ++shared;
        }
    }
    return shared;
}

const struct {
    int from;
    const char* name;
} kSharedBuckets[] = {{0, "0-9"}, {10, "10-19"}, {20, "20-49"}, {50, "50+"}};

int SharedBucket(int shared) {
    int b = 0;
    for (size_t i = 0; i < std::size(kSharedBuckets); ++i)
        if (shared >= kSharedBuckets[i].from) b = int(i);
    return b;
}

double Timed(const std::function<double()>& f, double& elapsed) {
    const auto t0 = std::chrono::steady_clock::now();
    const double r = f();
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

void PrintRow(const char* kind, const char* method, Tally& t) {
    const auto pc = [&](int v) { return t.n ? 100.0 * v / t.n : 0.0; };
    std::printf("%-8s %-10s %6d %7.1f%% %7.1f%% %7.1f%% %7.1f%% %7.1f%% %11.0f %9.3f %7.1f%%\n", kind, method,
                t.n, pc(t.within2), pc(t.within10), pc(t.within60), pc(t.none), pc(t.wrong), t.Median(),
                t.n ? 1000 * t.seconds / t.n : 0.0, pc(t.best60));
}

// Times a big pair: median and worst of several calls.
// Times a big pair: median and worst of several calls, as wall time and as this thread's processor time (the
// machine may be busy with other work).
void TimeLarge(const char* what, const QPImageTimeArray& a, const QPImageTimeArray& b) {
    std::vector<double> wall, cpu;
    double r = 0;
    for (int i = 0; i < 15; ++i) {
        timespec c0{}, c1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        double e = 0;
        r = Timed([&] { return SyncImageTimes(a, b); }, e);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        wall.push_back(1000 * e);
        cpu.push_back(1000.0 * double(c1.tv_sec - c0.tv_sec) + double(c1.tv_nsec - c0.tv_nsec) / 1e6);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("%-48s %6zu x %-6zu  cpu median %5.1f ms, worst %5.1f ms  (wall median %5.1f ms)  R %.0f\n",
                what, a.size(), b.size(), cpu[cpu.size() / 2], cpu.back(), wall[wall.size() / 2], r);
}

// What one seed's run gives, for the summary over several seeds.
struct SeedResult {
    uint64_t seed = 0;
    Tally tallies[KindCount + 1][3];
    double unrelatedNone[2] = {0, 0};
    double uniformNone = 0;
};

// Our answer (0 for none found), keeping what was found.
double Ours(const QPImageTimeArray& ref, const QPImageTimeArray& other, TImageTimeFinding& f,
            double& elapsed) {
    return Timed(
        [&] {
            f = FindImageTimeOffset(ref, other);
            return f.Found ? f.Offset : 0.0;
        },
        elapsed);
}

// One line per camera pair for fitting the decision offline: what the alignment found beside the truth.
void Dump(FILE* dump, uint64_t seed, int event, const char* kind, int shared, double truth,
          const TImageTimeFinding& f, double histogram, size_t n, size_t m) {
    if (!dump) return;
    std::fprintf(dump, "%llu\t%d\t%s\t%d\t%.0f\t%d\t%.1f\t%d\t%.1f\t%.3f\t%.3f\t%.3f\t%.0f\t%zu\t%zu\n",
                 (unsigned long long)seed, event, kind, shared, truth, int(f.Found), f.Offset, f.Matched,
                 f.MatchWidth, f.LogChance, f.Lead, f.Evidence, histogram, n, m);
}

// Simulates the events of one seed and prints its tables (and, with a dump file, one line per pair).
SeedResult RunSeed(int events, uint64_t seed, FILE* dump) {
    Rng rng(seed);
    SeedResult result;
    result.seed = seed;
    Tally(&tallies)[KindCount + 1][3] = result.tallies;
    Tally unrelated[3];
    Tally byShared[std::size(kSharedBuckets)][3];
    std::vector<Event> all;
    all.reserve(events);
    for (int i = 0; i < events; ++i)
        all.push_back(MakeEvent(Kind(i % KindCount), rng));

    int pairs = 0;
    for (int i = 0; i < events; ++i) {
        const Event& ev = all[i];
        const double moment = ev.end + rng.Uniform(0.5 * kHour, 60 * kDay);
        const QPImageTimeArray ref = Elements(ev.cameras[0].shots, moment);
        for (size_t c = 1; c < ev.cameras.size(); ++c) {
            const Camera& cam = ev.cameras[c];
            const QPImageTimeArray other = Elements(cam.shots, moment);
            const double truth = -cam.clockError; // what the other camera's times need added
            double e[3];
            TImageTimeFinding f;
            const double answers[3] = {Ours(ref, other, f, e[0]),
                                       Timed([&] { return Histogram(ref, other); }, e[1]),
                                       Timed([&] { return Oracle(ev.cameras[0], cam, ref, other); }, e[2])};
            const int shared = SharedMoments(ev.cameras[0], cam);
            const int bucket = SharedBucket(shared);
            for (int m = 0; m < 3; ++m) {
                const double best = m == 0 ? f.Offset : answers[m];
                tallies[ev.kind][m].Add(truth, answers[m], e[m], best);
                tallies[KindCount][m].Add(truth, answers[m], e[m], best);
                byShared[bucket][m].Add(truth, answers[m], e[m], best);
            }
            Dump(dump, seed, i, kKindNames[ev.kind], shared, truth, f, answers[1], ref.size(), other.size());
            ++pairs;
        }
        // The same reference against a camera of another event: nothing to find.
        const Event& stranger = all[(i + 1) % events];
        if (&stranger != &ev) {
            const QPImageTimeArray other = Elements(stranger.cameras.back().shots, moment);
            double e[3];
            TImageTimeFinding f;
            const double answers[3] = {Ours(ref, other, f, e[0]),
                                       Timed([&] { return Histogram(ref, other); }, e[1]), 0};
            for (int m = 0; m < 3; ++m)
                unrelated[m].Add(0, answers[m], e[m], m == 0 ? f.Offset : answers[m]);
            Dump(dump, seed, i, "unrelated", -1, std::nan(""), f, answers[1], ref.size(), other.size());
        }
    }

    std::printf("sync_sim: %d events, %d camera pairs, seed %llu\n\n", events, pairs,
                (unsigned long long)seed);
    std::printf("%-8s %-10s %6s %8s %8s %8s %8s %8s %11s %9s %8s\n", "kind", "method", "pairs", "<=2s",
                "<=10s", "<=60s", "none", "wrong", "median|e|s", "ms/call", "best60");
    for (int k = 0; k <= KindCount; ++k) {
        for (int m = 0; m < 3; ++m)
            PrintRow(k == KindCount ? "all" : kKindNames[k], kMethods[m], tallies[k][m]);
        std::printf("\n");
    }
    std::printf("by moments both cameras caught:\n");
    for (size_t b = 0; b < std::size(kSharedBuckets); ++b) {
        for (int m = 0; m < 3; ++m)
            PrintRow(kSharedBuckets[b].name, kMethods[m], byShared[b][m]);
        std::printf("\n");
    }
    std::printf("cameras of unrelated events (none found is right):\n");
    for (int m = 0; m < 2; ++m) {
        result.unrelatedNone[m] = unrelated[m].n ? 100.0 * unrelated[m].none / unrelated[m].n : 0.0;
        std::printf("  %-10s %5d pairs, none found %5.1f%%\n", kMethods[m], unrelated[m].n,
                    result.unrelatedNone[m]);
    }

    // Independent uniform times: nothing to find.
    int noneUniform = 0, uniformPairs = 0;
    for (int i = 0; i < 100; ++i) {
        const int n = rng.Int(20, 3000), m = rng.Int(20, 3000);
        const double span = rng.Uniform(2 * kHour, 10 * kDay);
        QPImageTimeArray a(n), b(m);
        for (auto& e : a)
            e.Seconds = std::trunc(rng.Uniform(0, span));
        for (auto& e : b)
            e.Seconds = std::trunc(rng.Uniform(0, span) + rng.Uniform(-kDay, kDay));
        noneUniform += SyncImageTimes(a, b) == 0;
        ++uniformPairs;
    }
    result.uniformNone = 100.0 * noneUniform / uniformPairs;
    std::printf("  %-10s %5d pairs of independent uniform times, none found %5.1f%%\n\n", "ours",
                uniformPairs, result.uniformNone);
    return result;
}

// One line per seed: the figures that the targets speak of, to see that a change holds beyond one seed.
void PrintSummary(const std::vector<SeedResult>& results) {
    const auto pc = [](int v, int n) { return n ? 100.0 * v / n : 0.0; };
    std::printf(
        "summary over %zu seeds (ours / histogram / oracle within 60 s; ours within 10 s, none found, "
        "wrong; per kind ours / histogram within 60 s; none found for unrelated and independent):\n",
        results.size());
    std::printf("%6s %6s %17s %7s %7s %7s", "seed", "pairs", "<=60s o/h/or", "<=10s", "none", "wrong");
    for (int k = 0; k < KindCount; ++k)
        std::printf(" %11s", kKindNames[k]);
    std::printf(" %7s %7s\n", "unrel", "indep");
    for (const SeedResult& r : results) {
        const Tally(&t)[3] = r.tallies[KindCount];
        std::printf("%6llu %6d %5.1f/%4.1f/%5.1f %6.1f%% %6.1f%% %6.1f%%", (unsigned long long)r.seed, t[0].n,
                    pc(t[0].within60, t[0].n), pc(t[1].within60, t[1].n), pc(t[2].within60, t[2].n),
                    pc(t[0].within10, t[0].n), pc(t[0].none, t[0].n), pc(t[0].wrong, t[0].n));
        for (int k = 0; k < KindCount; ++k) {
            const Tally(&tk)[3] = r.tallies[k];
            std::printf("   %4.1f/%4.1f", pc(tk[0].within60, tk[0].n), pc(tk[1].within60, tk[1].n));
        }
        std::printf(" %6.1f%% %6.1f%%\n", r.unrelatedNone[0], r.uniformNone);
    }
    std::printf("\n");
}

} // namespace

// bench_sync_sim [events=400] [seed=1, or first-last] [pairs.tsv]
int main(int argc, char** argv) {
    const int events = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
    uint64_t first = 1, last = 1;
    if (argc > 2) {
        char* end = nullptr;
        first = last = std::strtoull(argv[2], &end, 10);
        if (end && *end == '-') last = std::max<uint64_t>(first, std::strtoull(end + 1, nullptr, 10));
    }
    FILE* dump = nullptr;
    if (argc > 3) {
        dump = std::fopen(argv[3], "w");
        if (!dump) {
            std::perror(argv[3]);
            return 1;
        }
        std::fprintf(dump,
                     "seed\tevent\tkind\tshared\ttruth\tfound\toffset\tmatched\twidth\tlogchance\tlead\t"
                     "evidence\thistogram\tn\tm\n");
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<SeedResult> results;
    for (uint64_t seed = first; seed <= last; ++seed)
        results.push_back(RunSeed(events, seed, dump));
    if (dump) std::fclose(dump);
    if (results.size() > 1) PrintSummary(results);

    // Speed on large folders.
    {
        Rng big(first + 7);
        // A week-long trip shot busily by two cameras: raise the pace until both hold 10,000 shots.
        Event ev;
        for (double pace = 2;; pace *= 1.3) {
            ev = Event();
            ev.kind = Trip;
            ev.start = 45000 * kDay + 8 * kHour;
            for (int d = 0; d < 7; ++d)
                ev.episodes.push_back({ev.start + d * kDay, 14 * kHour, pace, 1.0});
            ev.end = ev.episodes.back().start + ev.episodes.back().length;
            for (const Episode& e : ev.episodes)
                for (double t = e.start + big.Exp(kMinute / pace); t < e.start + e.length;
                     t += big.Exp(kMinute / pace))
                    ev.moments.push_back({t, 1.0, false});
            ev.cameras = {MakeCamera(ev, true, big), MakeCamera(ev, false, big)};
            if (ev.cameras[0].shots.size() >= 10000 && ev.cameras[1].shots.size() >= 10000) break;
        }
        ev.cameras[0].shots.resize(10000);
        ev.cameras[1].shots.resize(10000);
        const double moment = ev.end + kDay;
        char what[80];
        std::snprintf(what, sizeof what, "10k x 10k, a busy week's trip (true R %.0f)",
                      -ev.cameras[1].clockError);
        TimeLarge(what, Elements(ev.cameras[0].shots, moment), Elements(ev.cameras[1].shots, moment));
        QPImageTimeArray a(10000), b(10000);
        for (auto& e : a)
            e.Seconds = std::trunc(big.Uniform(0, 20 * kDay));
        for (auto& e : b)
            e.Seconds = std::trunc(big.Uniform(0, 20 * kDay));
        TimeLarge("10k x 10k, independent over 20 days", a, b);
        for (auto& e : b)
            e.Seconds = std::trunc(big.Uniform(0, 10 * 365 * kDay));
        TimeLarge("10k x 10k, other spread over 10 years", a, b);
        QPImageTimeArray c(100000), d(100000);
        for (auto& e : c)
            e.Seconds = std::trunc(big.Uniform(0, 30 * kDay));
        for (auto& e : d)
            e.Seconds = std::trunc(big.Uniform(0, 30 * kDay));
        TimeLarge("100k x 100k, independent over 30 days", c, d);
    }
    return 0;
}
