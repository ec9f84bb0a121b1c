#include "platform/imaging/sync/SyncImageTimes.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

constexpr double kDay = 86400;

// A day of an event as two cameras saw it: shared moments caught by each camera with its own delay, bursts,
// missed moments and shots of its own. Times in seconds on the true clock.
struct TwoCameras {
    std::vector<double> a, b;
};

TwoCameras MakeEvent(unsigned seed, int moments = 300) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::exponential_distribution<double> delay(1.0 / 4);
    TwoCameras ev;
    const double start = 45000 * kDay + 11 * 3600;
    std::vector<double> times;
    double t = start;
    for (int i = 0; i < moments; ++i) {
        // Busy stretches and quiet ones.
        t += (i / 40) % 2 ? 20 + 60 * unit(rng) : 60 + 400 * unit(rng);
        times.push_back(t);
    }
    const auto shoot = [&](std::vector<double>& cam, double at) {
        const int burst = unit(rng) < 0.3 ? 3 : 1;
        for (int k = 0; k < burst; ++k)
            cam.push_back(at + k * 1.5);
    };
    for (double m : times) {
        if (unit(rng) < 0.5) shoot(ev.a, m + 1 + delay(rng));
        if (unit(rng) < 0.5) shoot(ev.b, m + 1 + delay(rng));
    }
    const double end = t;
    for (int i = 0; i < moments / 4; ++i) {
        ev.a.push_back(start + (end - start) * unit(rng));
        ev.b.push_back(start + (end - start) * unit(rng));
    }
    std::shuffle(ev.b.begin(), ev.b.end(), rng); // files come in any order
    return ev;
}

// Elements as a caller builds them: capture times rounded to the second, one moment of the call.
QPImageTimeArray Elements(const std::vector<double>& seconds, double clockError, double momentSeconds) {
    QPImageTimeArray out;
    for (double s : seconds)
        out.push_back(
            TImageTimeEntry::FromTimes(std::nearbyint(s + clockError) / kDay, momentSeconds / kDay));
    return out;
}

QPImageTimeArray Uniform(unsigned seed, int n, double span, double from = 0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(from, from + span);
    QPImageTimeArray out(n);
    for (auto& e : out)
        e.Seconds = std::trunc(u(rng));
    return out;
}

} // namespace

TEST(SyncImageTimes, ElementIsTwelveBytesOfSignedWholeSeconds) {
    static_assert(sizeof(TImageTimeEntry) == 12);
    TImageTimeEntry e;
    e.Seconds = -1234.0;
    unsigned char raw[12];
    std::memcpy(raw, &e, sizeof raw);
    double seconds = 0;
    int32_t reserved = -1;
    std::memcpy(&seconds, raw, 8);
    std::memcpy(&reserved, raw + 8, 4);
    EXPECT_EQ(seconds, -1234.0);
    EXPECT_EQ(reserved, 0);

    const double moment = 46000.5;
    const struct {
        double captureOffset; // seconds after the moment of the call
        double expected;
    } cases[] = {{-90.7, 90}, {90.7, -90}, {-0.4, 0}, {-3 * kDay, 3 * kDay}, {7200.2, -7200}};
    for (const auto& c : cases) {
        const TImageTimeEntry t = TImageTimeEntry::FromTimes(moment + c.captureOffset / kDay, moment);
        EXPECT_NEAR(t.Seconds, c.expected, 1e-9) << c.captureOffset;
        EXPECT_EQ(t.Seconds, std::trunc(t.Seconds));
        EXPECT_EQ(t.Reserved, 0);
    }
    // Whole seconds apart as the program builds its day counts (a clock reading with no milliseconds, a
    // capture time rounded to the second): the float noise of a day count never costs a second.
    for (int k = 0; k < 2000; ++k) {
        const int captureSecond = (k * 7919) % 86400, momentSecond = (k * 104729 + 13) % 86400;
        const double capture =
            std::nearbyint((45000 + captureSecond * 1000 / 86400000.0) * kDay) * (1 / kDay);
        const double moment = 45001 + momentSecond * 1000 / 86400000.0;
        const double expected = kDay + momentSecond - captureSecond;
        EXPECT_EQ(TImageTimeEntry::FromTimes(capture, moment).Seconds, expected) << k;
        EXPECT_EQ(TImageTimeEntry::FromTimes(moment + (moment - capture), moment).Seconds, -expected) << k;
    }
}

TEST(SyncImageTimes, FindsKnownOffsetsOfTwoCameras) {
    // R is what the other camera's times need added: minus its clock error.
    const double errors[] = {3600, -7200, 86437, -400 * kDay, 95, -3 * 3600 - 7 * 60 - 12};
    unsigned seed = 1;
    for (double error : errors) {
        const TwoCameras ev = MakeEvent(seed++);
        const double moment = 45020 * kDay;
        const QPImageTimeArray ref = Elements(ev.a, 0, moment);
        const QPImageTimeArray other = Elements(ev.b, error, moment);
        EXPECT_NEAR(SyncImageTimes(ref, other), -error, 3) << "clock error " << error;
        // Swapping the roles gives the opposite shift.
        EXPECT_NEAR(SyncImageTimes(other, ref), error, 3) << "clock error " << error;
    }
}

TEST(SyncImageTimes, CameraAheadOfTheMomentOfTheCall) {
    // The other camera runs five hours ahead and is aligned the same evening: most of its captures lie after
    // the moment of the call. With distances made absolute its times would be mirrored.
    const TwoCameras ev = MakeEvent(11);
    const double end = *std::max_element(ev.a.begin(), ev.a.end());
    const double moment = end + 1800;
    const double error = 5 * 3600 + 123;
    const QPImageTimeArray ref = Elements(ev.a, 0, moment);
    const QPImageTimeArray other = Elements(ev.b, error, moment);
    ASSERT_LT(
        std::count_if(other.begin(), other.end(), [](const TImageTimeEntry& e) { return e.Seconds < 0; }),
        std::ptrdiff_t(other.size()));
    ASSERT_GT(
        std::count_if(other.begin(), other.end(), [](const TImageTimeEntry& e) { return e.Seconds < 0; }),
        std::ptrdiff_t(other.size() / 4));
    EXPECT_NEAR(SyncImageTimes(ref, other), -error, 3);
}

TEST(SyncImageTimes, NothingToFind) {
    const TwoCameras ev = MakeEvent(5);
    const QPImageTimeArray full = Elements(ev.a, 0, 45020 * kDay);
    QPImageTimeArray one(1), other(1);
    one[0].Seconds = 1000;
    other[0].Seconds = 4600;
    EXPECT_EQ(SyncImageTimes({}, {}), 0);
    EXPECT_EQ(SyncImageTimes(full, {}), 0);
    EXPECT_EQ(SyncImageTimes({}, full), 0);
    EXPECT_EQ(SyncImageTimes(one, other), 0);
    EXPECT_EQ(SyncImageTimes(full, one), 0);
    // Identical folders need no correction.
    EXPECT_EQ(SyncImageTimes(full, full), 0);
}

TEST(SyncImageTimes, IndependentTimesGiveNoneFound) {
    const struct {
        int n, m;
        double span;
    } cases[] = {
        {50, 60, 3600}, {400, 300, kDay}, {2000, 1500, 5 * kDay}, {3000, 50, 12 * 3600}, {5, 5, 600}};
    unsigned seed = 100;
    for (const auto& c : cases) {
        EXPECT_EQ(SyncImageTimes(Uniform(seed, c.n, c.span), Uniform(seed + 1, c.m, c.span, 7200)), 0)
            << c.n << " x " << c.m;
        seed += 2;
    }
    // Folders so dense that most moments find a partner within seconds at any offset where they overlap: the
    // share matched says nothing there.
    std::mt19937 rng(seed);
    for (int i = 0; i < 8; ++i) {
        const double span = i % 2 ? 3600 : 7200;
        QPImageTimeArray a = Uniform(seed + i, 2500 + 200 * i, span), b(size_t(1500 + 300 * i));
        std::uniform_real_distribution<double> within(0, span), spread(-3600, 3600);
        for (auto& e : b)
            e.Seconds = std::trunc(within(rng) + spread(rng));
        EXPECT_EQ(SyncImageTimes(a, b), 0) << "dense " << i;
    }
    // Two different events do not share moments either.
    const TwoCameras first = MakeEvent(21), second = MakeEvent(22);
    EXPECT_EQ(SyncImageTimes(Elements(first.a, 0, 45020 * kDay), Elements(second.b, 0, 45020 * kDay)), 0);
}

TEST(SyncImageTimes, DeterministicIgnoresOrderAndBadValuesAndLeavesInputAlone) {
    const TwoCameras ev = MakeEvent(31);
    const QPImageTimeArray ref = Elements(ev.a, 0, 45020 * kDay);
    QPImageTimeArray other = Elements(ev.b, -3 * 3600 + 41, 45020 * kDay);
    const QPImageTimeArray refCopy = ref, otherCopy = other;
    const double r = SyncImageTimes(ref, other);
    EXPECT_NEAR(r, 3 * 3600 - 41, 3);
    EXPECT_EQ(SyncImageTimes(ref, other), r);
    EXPECT_EQ(std::memcmp(ref.data(), refCopy.data(), ref.size() * sizeof(TImageTimeEntry)), 0);
    EXPECT_EQ(std::memcmp(other.data(), otherCopy.data(), other.size() * sizeof(TImageTimeEntry)), 0);

    std::reverse(other.begin(), other.end());
    EXPECT_EQ(SyncImageTimes(ref, other), r);
    TImageTimeEntry bad;
    bad.Seconds = std::numeric_limits<double>::quiet_NaN();
    other.push_back(bad);
    bad.Seconds = std::numeric_limits<double>::infinity();
    other.push_back(bad);
    EXPECT_EQ(SyncImageTimes(ref, other), r);
}

TEST(SyncImageTimes, LibraryFormOfTheCall) {
    const TwoCameras ev = MakeEvent(41);
    const QPImageTimeArray ref = Elements(ev.a, 0, 45020 * kDay);
    const QPImageTimeArray other = Elements(ev.b, 600, 45020 * kDay);
    const double r = SyncImageTimes(ref, other);
    EXPECT_NEAR(r, -600, 3);
    EXPECT_EQ(SyncImageTimes(0, ref.data(), int(ref.size()), other.data(), int(other.size()), 12), r);
    EXPECT_EQ(SyncImageTimes(0, nullptr, 0, other.data(), int(other.size()), 12), 0);
    EXPECT_EQ(SyncImageTimes(0, ref.data(), int(ref.size()), nullptr, 0, 12), 0);
    EXPECT_EQ(SyncImageTimes(0, ref.data(), int(ref.size()), other.data(), int(other.size()), 16), 0);
    EXPECT_EQ(SyncImageTimes(0, ref.data(), -5, other.data(), int(other.size()), 12), 0);
}

TEST(SyncImageTimes, LargeAndWideInputsFinish) {
    // Spans of years wrap the correlation; the answer must still come out, and none where there is none.
    const TwoCameras ev = MakeEvent(51, 600);
    QPImageTimeArray ref = Elements(ev.a, 0, 45020 * kDay);
    QPImageTimeArray other = Elements(ev.b, 2 * 3600 + 5, 45020 * kDay);
    QPImageTimeArray stray = Uniform(52, 40, 6 * 365 * kDay, -3 * 365 * kDay);
    other.insert(other.end(), stray.begin(), stray.end());
    EXPECT_NEAR(SyncImageTimes(ref, other), -2 * 3600 - 5, 3);
    EXPECT_EQ(SyncImageTimes(Uniform(53, 20000, 10 * 365 * kDay), Uniform(54, 20000, 30 * kDay)), 0);
}

TEST(SyncImageTimes, FewPhotosCountOnlyWhenTheyBeatChance) {
    // A phone with a handful of photos beside a camera with hundreds: found when every photo lands within a
    // few seconds of the camera's shots, not found when the same number lie at random.
    const TwoCameras ev = MakeEvent(61);
    const double moment = 45020 * kDay;
    const QPImageTimeArray ref = Elements(ev.a, 0, moment);
    std::vector<double> sorted = ev.a;
    std::sort(sorted.begin(), sorted.end());
    std::mt19937 rng(62);
    std::vector<double> matching, random;
    for (size_t i = 7; i < sorted.size() && matching.size() < 10; i += sorted.size() / 10)
        matching.push_back(sorted[i] + std::uniform_real_distribution<double>(0, 4)(rng));
    for (int i = 0; i < 10; ++i)
        random.push_back(std::uniform_real_distribution<double>(sorted.front(), sorted.back())(rng));
    EXPECT_NEAR(SyncImageTimes(ref, Elements(matching, 1800, moment)), -1800, 4);
    EXPECT_EQ(SyncImageTimes(ref, Elements(random, 1800, moment)), 0);
}

TEST(SyncImageTimes, StrayTimesFarAwayDoNotHideTheOffset) {
    // A few files with a reset clock (1970) or a date far ahead in an otherwise normal folder.
    const TwoCameras ev = MakeEvent(71);
    const double moment = 45020 * kDay;
    QPImageTimeArray ref = Elements(ev.a, 0, moment);
    QPImageTimeArray other = Elements(ev.b, -4 * 3600 + 17, moment);
    for (double days : {-20440.0, -20439.9, 30000.0}) {
        TImageTimeEntry e;
        e.Seconds = std::trunc(-days * kDay);
        other.push_back(e);
    }
    ref.push_back(TImageTimeEntry::FromTimes(25569, moment)); // 1970-01-01
    EXPECT_NEAR(SyncImageTimes(ref, other), 4 * 3600 - 17, 3);
}

TEST(SyncImageTimes, SmallFolderAgainstALargeOneNeedsMatchesBeyondChance) {
    // A few dozen photos against a busy camera find a partner near almost any offset; they count only when
    // they match far more often than that. Found when they were shot at the camera's moments, not found when
    // the same number lie at random over the same hours.
    const TwoCameras ev = MakeEvent(81, 600);
    const double moment = 45020 * kDay;
    const QPImageTimeArray ref = Elements(ev.a, 0, moment);
    std::vector<double> sorted = ev.a;
    std::sort(sorted.begin(), sorted.end());
    std::mt19937 rng(82);
    for (size_t count : {15, 40, 120}) {
        std::vector<double> matching, random;
        for (size_t i = 0; i < count; ++i) {
            const size_t k = (i * sorted.size()) / count + 3;
            matching.push_back(sorted[k] + std::uniform_real_distribution<double>(0, 5)(rng));
            random.push_back(std::uniform_real_distribution<double>(sorted.front(), sorted.back())(rng));
        }
        EXPECT_NEAR(SyncImageTimes(ref, Elements(matching, -2 * 3600 - 30, moment)), 2 * 3600 + 30, 4)
            << count;
        EXPECT_EQ(SyncImageTimes(ref, Elements(random, -2 * 3600 - 30, moment)), 0) << count;
    }
}

namespace {

// Two days of shooting every couple of seconds, busy for 20 minutes of each hour: so dense that moments find
// partners within seconds at any offset. The second camera shoots the first's moments, or with `ownMoments`
// moments of its own at the same pace.
void DenseDays(unsigned seed, bool ownMoments, std::vector<double>& a, std::vector<double>& b) {
    std::mt19937 rng(seed), own(seed + 1000);
    std::uniform_real_distribution<double> unit(0, 1);
    std::exponential_distribution<double> gap(1.0 / 2), delay(1.0 / 15);
    const auto shoot = [&](std::mt19937& r, bool intoA, bool intoB) {
        for (int day = 0; day < 2; ++day) {
            double t = (45000 + day) * kDay + 8 * 3600 + 3600 * unit(r);
            const double end = t + 12 * 3600;
            while (t < end) {
                t += gap(r) * (std::fmod(t, 3600) < 1200 ? 1 : 4);
                if (intoA && unit(r) < 0.5) a.push_back(t + delay(r));
                if (intoB && unit(r) < 0.5) b.push_back(t + delay(r));
            }
        }
    };
    shoot(rng, true, !ownMoments);
    if (ownMoments) shoot(own, false, true);
}

} // namespace

TEST(SyncImageTimes, DenseFoldersFoundByTheirCorrelationAlone) {
    // One-to-one matches beat chance nowhere here; a correlation peak far above every other still tells.
    for (unsigned seed : {3u, 4u, 5u}) {
        std::vector<double> a, b, c, d;
        DenseDays(seed, false, a, b);
        DenseDays(seed, true, c, d);
        const double moment = 45003 * kDay, error = 3 * 3600 + 125;
        EXPECT_NEAR(SyncImageTimes(Elements(a, 0, moment), Elements(b, error, moment)), -error, 10) << seed;
        EXPECT_EQ(SyncImageTimes(Elements(c, 0, moment), Elements(d, error, moment)), 0) << seed;
    }
}

namespace {

// The element seconds of one line of the evaluation format (blank-separated numbers).
QPImageTimeArray ParseLine(const QByteArray& line) {
    QPImageTimeArray out;
    for (const QByteArray& word : line.simplified().split(' ')) {
        bool ok = false;
        const double v = word.toDouble(&ok);
        if (!ok) continue;
        TImageTimeEntry e;
        e.Seconds = v;
        out.push_back(e);
    }
    return out;
}

} // namespace

TEST(SyncImageTimes, CameraPairsOfScenesShotAroundTheirMiddle) {
    // Ten pairs from events whose moments are scenes that cameras shoot before and after, each with its true
    // offset. The finding never answers one wrongly, and the best offset it looks at is the true one in most.
    QFile pairs(ovtest::testFixture("sync/refused-pairs.txt")),
        truths(ovtest::testFixture("sync/refused-pairs-truth.txt"));
    ASSERT_TRUE(pairs.open(QIODevice::ReadOnly));
    ASSERT_TRUE(truths.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = pairs.readAll().split('\n');
    const QList<QByteArray> truthLines = truths.readAll().simplified().split(' ');
    ASSERT_EQ(truthLines.size(), 10);
    int answered = 0, bestRight = 0;
    for (int k = 0; k < truthLines.size(); ++k) {
        ASSERT_GT(lines.size(), 2 * k + 1);
        const QPImageTimeArray ref = ParseLine(lines[2 * k]), other = ParseLine(lines[2 * k + 1]);
        ASSERT_GT(ref.size(), 50u);
        ASSERT_GT(other.size(), 50u);
        const double truth = truthLines[k].toDouble();
        const TImageTimeFinding f = FindImageTimeOffset(ref, other);
        EXPECT_EQ(SyncImageTimes(ref, other), f.Found ? f.Offset : 0.0) << k;
        if (f.Found) {
            ++answered;
            EXPECT_NEAR(f.Offset, truth, 60) << "pair " << k << " answered wrongly";
            EXPECT_GT(f.Matched, 0) << k;
        }
        bestRight += std::fabs(f.Offset - truth) <= 60;
    }
    EXPECT_GE(bestRight, 7);
    RecordProperty("answered", answered);
    RecordProperty("best_within_60s", bestRight);
}
