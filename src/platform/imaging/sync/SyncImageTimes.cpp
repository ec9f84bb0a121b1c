#include "platform/imaging/sync/SyncImageTimes.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#ifdef OV_SYNC_TRACE
#include <cstdio>
#include <cstdlib>
#endif

// How it works. Two cameras at one event shoot many of the same moments, each a few seconds to tens of
// seconds after it happens, and both shoot more when more happens. So the two series of capture times,
// shifted by the true offset, agree at every scale: the same busy hours, the same busy minutes, and many
// shots within seconds.
//  1. each camera's shots are folded into moments (a burst counts once) and sorted;
//  2. the moments are binned and cross-correlated over every possible offset at once (FFT of bounded size; a
//     very wide span wraps around and is unwrapped afterwards);
//  3. the correlation is band-passed at several scales (centre minus surround, from seconds to hours), each
//  band
//     in units of its own spread over all offsets, and the bands are summed;
//  4. the best offset must stand out from the rest by a clear margin, else nothing is found;
//  5. the exact offset is the median difference of the moments matched around it.

namespace {

// Shots less than this apart, and within the span of the burst's first, are one moment.
constexpr double kBurstGap = 8.0;
constexpr double kBurstSpan = 20.0;
// Correlation size: bins of 2 to 16 seconds, at most 2^17 of them.
constexpr double kMinBin = 2;
constexpr double kMaxBin = 16;
constexpr int kMaxBinsLog2 = 17;
// Bands: half-widths in seconds of the centre and of the surround it is compared with.
struct Band {
    double centre, surround;
};
constexpr Band kBands[] = {{6, 60}, {20, 180}, {90, 900}, {600, 3600}, {2400, 14400}};
constexpr int kBandCount = int(std::size(kBands));
// A rival offset must lie further than this from the best one.
constexpr double kRivalDistance = 120;
// Evidence needed: the best offset's lead over its rival, and its height over all offsets, in standard
// deviations of the summed bands.
constexpr double kMinLead = 2.0;
constexpr double kMinHeight = 6.0;
// Unwrapping a wrapped correlation tries at most this many offsets.
constexpr int kMaxUnwrap = 256;
// Half-width of the window in which moments count as matched, seconds.
constexpr double kMatchWidth = 20;
constexpr double kMinMatches = 5;
// Matches at nearby offsets, +-2 to +-10 minutes, tell how many chance gives.
constexpr int kBackgroundLags = 8;
constexpr double kBackgroundFirst = 120;
constexpr double kBackgroundStep = 60;
// At most this many chance peaks as strong expected over all offsets.
constexpr double kMaxChance = 1;
constexpr double kGateWidths[] = {4, 8, 20};
// Capture times further out than this (about 30,000 years) are not times.
constexpr double kMaxSeconds = 1e12;

std::vector<double> SortedTimes(std::span<const TImageTimeEntry> entries) {
    std::vector<double> times;
    times.reserve(entries.size());
    for (const TImageTimeEntry& e : entries) {
        const double s = e.Seconds;
        if (std::isfinite(s) && std::fabs(s) < kMaxSeconds)
            times.push_back(-s); // later capture = larger value
    }
    std::sort(times.begin(), times.end());
    return times;
}

std::vector<double> Moments(const std::vector<double>& sorted) {
    std::vector<double> moments;
    double start = 0, last = 0;
    for (double t : sorted) {
        if (moments.empty() || t - last >= kBurstGap || t - start >= kBurstSpan) {
            moments.push_back(t);
            start = t;
        }
        last = t;
    }
    return moments;
}

// In-place radix-2 transform of interleaved (re, im) pairs; n a power of two.
void Fft(std::vector<double>& a, size_t n, bool inverse) {
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(a[2 * i], a[2 * j]);
            std::swap(a[2 * i + 1], a[2 * j + 1]);
        }
    }
    std::vector<double> cosines(n / 2), sines(n / 2);
    const double sign = inverse ? 1.0 : -1.0;
    for (size_t k = 0; k < n / 2; ++k) {
        const double angle = 2.0 * std::numbers::pi * double(k) / double(n);
        cosines[k] = std::cos(angle);
        sines[k] = sign * std::sin(angle);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const size_t half = len / 2, step = n / len;
        for (size_t i = 0; i < n; i += len) {
            for (size_t k = 0; k < half; ++k) {
                const double wr = cosines[k * step], wi = sines[k * step];
                double* u = &a[2 * (i + k)];
                double* v = &a[2 * (i + k + half)];
                const double vr = v[0] * wr - v[1] * wi, vi = v[0] * wi + v[1] * wr;
                v[0] = u[0] - vr;
                v[1] = u[1] - vi;
                u[0] += vr;
                u[1] += vi;
            }
        }
    }
}

// c[l] = sum over t of x[t + l] * y[t], circular; both real and of the same power-of-two size.
std::vector<double> CrossCorrelate(const std::vector<double>& x, const std::vector<double>& y) {
    const size_t n = x.size();
    std::vector<double> z(2 * n);
    for (size_t i = 0; i < n; ++i) {
        z[2 * i] = x[i];
        z[2 * i + 1] = y[i];
    }
    Fft(z, n, false);
    // X = (Z[k] + conj Z[-k]) / 2, Y = (Z[k] - conj Z[-k]) / 2i; the product X conj(Y) for every k.
    std::vector<double> c(2 * n);
    for (size_t k = 0; k < n; ++k) {
        const size_t m = (n - k) % n;
        const double ar = z[2 * k], ai = z[2 * k + 1], br = z[2 * m], bi = -z[2 * m + 1];
        const double xr = (ar + br) / 2, xi = (ai + bi) / 2;
        const double yr = (ai - bi) / 2, yi = -(ar - br) / 2;
        c[2 * k] = xr * yr + xi * yi;
        c[2 * k + 1] = xi * yr - xr * yi;
    }
    Fft(c, n, true);
    std::vector<double> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = c[2 * i] / double(n);
    return out;
}

// Number of pairs with x - y - d in [lo, hi]; both sorted.
double CountPairs(const std::vector<double>& x, const std::vector<double>& y, double d, double lo,
                  double hi) {
    size_t a = 0, b = 0;
    double count = 0;
    for (double xi : x) {
        const double from = xi - d - hi, to = xi - d - lo;
        while (a < y.size() && y[a] < from)
            ++a;
        if (b < a) b = a;
        while (b < y.size() && y[b] <= to)
            ++b;
        count += double(b - a);
    }
    return count;
}

// Largest one-to-one matching of x with y where x - y - d lies within [-w, w]; both sorted. Several shots of
// one scene in both cameras count as a few matches, not as every pair of them.
double CountMatches(const std::vector<double>& x, const std::vector<double>& y, double d, double w) {
    size_t j = 0;
    double matches = 0;
    for (double xi : x) {
        const double from = xi - d - w, to = xi - d + w;
        while (j < y.size() && y[j] < from)
            ++j;
        if (j < y.size() && y[j] <= to) {
            ++matches;
            ++j;
        }
    }
    return matches;
}

// ln P(X >= s) for X Poisson with mean lambda.
double LogPoissonTail(double s, double lambda) {
    if (s <= lambda) return 0;
    const double k0 = std::ceil(s);
    const double first = -lambda + k0 * std::log(lambda) - std::lgamma(k0 + 1);
    double sum = 1, term = 1;
    for (double k = k0 + 1; k < k0 + 100000; ++k) {
        term *= lambda / k;
        sum += term;
        if (term < sum * 1e-12) break;
    }
    return first + std::log(sum);
}

class Aligner {
public:
    Aligner(std::vector<double> x, std::vector<double> y) : x_(std::move(x)), y_(std::move(y)) {
        spanX_ = x_.back() - x_.front();
        spanY_ = y_.back() - y_.front();
        span_ = spanX_ + spanY_ + 1;
    }

    double Run() {
        size_t lag = 0;
        const bool ok = BestLag(lag);
#ifdef OV_SYNC_TRACE
        if (getenv("SYNC_DEBUG"))
            fprintf(stderr, "  best %.0f height %.2f lead %.2f bin %.0f\n", Unwrap(lag), height_, lead_,
                    bin_);
#endif
        if (!ok) return 0;
        const double d = Unwrap(lag);
        if (std::isnan(d)) return 0;
        const double r = Refine(LocalPeak(d));
        return Significant(r) ? r : 0.0;
    }

private:
    // The lag of the binned correlation that stands out; false when none does.
    bool BestLag(size_t& bestLag) {
        const double reach = kBands[kBandCount - 1].surround;
        const double wanted = span_ + 2 * reach;
        int log2 = 10;
        while (log2 < kMaxBinsLog2 && std::ldexp(1.0, log2) * kMinBin < wanted)
            ++log2;
        bins_ = size_t(1) << log2;
        bin_ = std::clamp(wanted / double(bins_), kMinBin, kMaxBin);
        period_ = bin_ * double(bins_);
        base_ = x_.front() - y_.front();

        // Presence per bin: two moments in one bin say no more than one.
        std::vector<double> hx(bins_), hy(bins_);
        for (double t : x_)
            hx[size_t(std::fmod(std::floor((t - x_.front()) / bin_), double(bins_)))] = 1;
        for (double t : y_)
            hy[size_t(std::fmod(std::floor((t - y_.front()) / bin_), double(bins_)))] = 1;
        const std::vector<double> c = CrossCorrelate(hx, hy);

        const long long n = (long long)bins_;
        const long long pad = std::min(n - 1, (long long)std::ceil(reach / bin_));
        std::vector<double> prefix(size_t(n + 2 * pad + 1));
        for (long long i = 0; i < n + 2 * pad; ++i)
            prefix[size_t(i + 1)] = prefix[size_t(i)] + std::max(0.0, c[size_t(((i - pad) % n + n) % n)]);
        const auto sum = [&](long long l, long long half) { // bins l-half..l+half, half <= pad
            return prefix[size_t(l + half + pad + 1)] - prefix[size_t(l - half + pad)];
        };

        // Offsets at which the two series overlap at all.
        std::vector<char> active(bins_);
        size_t activeCount = 0;
        for (long long l = 0; l < n; ++l)
            if (sum(l, pad) > 0.5) {
                active[size_t(l)] = 1;
                ++activeCount;
            }
        if (activeCount == 0) return false;

        std::vector<double> score(bins_), band(bins_);
        for (const Band& b : kBands) {
            const long long inner =
                std::min(pad - 1, std::max(0LL, (long long)std::llround(b.centre / bin_ - 0.5)));
            const long long outer =
                std::min(pad, std::max(inner + 1, (long long)std::llround(b.surround / bin_)));
            const double ratio = double(2 * inner + 1) / double(2 * outer + 1);
            double sumSq = 0;
            for (long long l = 0; l < n; ++l) {
                const double r = active[size_t(l)] ? sum(l, inner) - ratio * sum(l, outer) : 0.0;
                band[size_t(l)] = r;
                sumSq += r * r;
            }
            const double spread = std::sqrt(sumSq / double(activeCount));
            if (spread <= 0) continue;
            for (size_t l = 0; l < bins_; ++l)
                score[l] += band[l] / spread;
        }

        double mean = 0, sumSq = 0, best = -1e300;
        for (size_t l = 0; l < bins_; ++l) {
            if (!active[l]) continue;
            mean += score[l];
            sumSq += score[l] * score[l];
            if (score[l] > best) {
                best = score[l];
                bestLag = l;
            }
        }
        mean /= double(activeCount);
        const double spread = std::sqrt(std::max(0.0, sumSq / double(activeCount) - mean * mean));
        const size_t rivalBins = size_t(std::ceil(kRivalDistance / bin_));
        double rival = -1e300;
        for (size_t l = 0; l < bins_; ++l) {
            const size_t dist = l > bestLag ? l - bestLag : bestLag - l;
            if (active[l] && std::min(dist, bins_ - dist) > rivalBins) rival = std::max(rival, score[l]);
        }
        if (rival < -1e299) rival = mean;
        height_ = spread > 0 ? (best - mean) / spread : 0;
        lead_ = spread > 0 ? (best - rival) / spread : 0;
        return height_ >= kMinHeight && lead_ >= kMinLead;
    }

    // The real offset of a correlation lag: of the offsets it may stand for, the one with most pairs.
    double Unwrap(size_t lag) const {
        const double offset = double(lag) * bin_;
        const double lo = -spanY_ - bin_, hi = spanX_ + bin_;
        const double kFirst = std::ceil((lo - offset) / period_), kLast = std::floor((hi - offset) / period_);
        if (kFirst == kLast) return base_ + offset + kFirst * period_;
        double best = std::nan(""), bestCount = -1;
        int tried = 0;
        for (double k = kFirst; k <= kLast && tried < kMaxUnwrap; ++k, ++tried) {
            const double d = base_ + offset + k * period_;
            const double count = CountPairs(x_, y_, d, -kMatchWidth - bin_, kMatchWidth + bin_);
            if (count > bestCount) {
                bestCount = count;
                best = d;
            }
        }
        return best;
    }

    // The exact offset near d (binned, so off by up to a bin or two) where a window of the match width holds
    // the most pairs.
    double LocalPeak(double d) const {
        const double reach = kMatchWidth + 2 * bin_;
        std::vector<double> diffs;
        size_t a = 0;
        for (double xi : x_) {
            const double from = xi - d - reach, to = xi - d + reach;
            while (a < y_.size() && y_[a] < from)
                ++a;
            for (size_t j = a; j < y_.size() && y_[j] <= to; ++j)
                diffs.push_back(xi - y_[j] - d);
        }
        std::sort(diffs.begin(), diffs.end());
        double centre = 0;
        size_t bestCount = 0;
        for (size_t lo = 0, hi = 0; lo < diffs.size(); ++lo) {
            while (hi < diffs.size() && diffs[hi] <= diffs[lo] + 2 * kMatchWidth)
                ++hi;
            if (hi - lo > bestCount) {
                bestCount = hi - lo;
                centre = diffs[lo + (hi - lo) / 2];
            }
        }
        return d + centre;
    }

    // Median difference of the matched moments: each reference moment with the nearest other one in the
    // window.
    double Refine(double d) const {
        std::vector<double> diffs;
        for (int round = 0; round < 3; ++round) {
            diffs.clear();
            for (double xi : x_) {
                const double target = xi - d;
                const auto it = std::lower_bound(y_.begin(), y_.end(), target);
                double bestDiff = std::numeric_limits<double>::infinity();
                if (it != y_.end()) bestDiff = *it - target;
                if (it != y_.begin() && std::fabs(*(it - 1) - target) <= std::fabs(bestDiff))
                    bestDiff = *(it - 1) - target;
                if (std::fabs(bestDiff) <= kMatchWidth) diffs.push_back(d - bestDiff); // xi - y
            }
            if (double(diffs.size()) < kMinMatches) return 0;
            const size_t mid = diffs.size() / 2;
            std::nth_element(diffs.begin(), diffs.begin() + mid, diffs.end());
            double median = diffs[mid];
            if (diffs.size() % 2 == 0)
                median = (median + *std::max_element(diffs.begin(), diffs.begin() + mid)) / 2;
            if (median == d) break;
            d = median;
        }
        return d;
    }

    // Whether the moments matched at d are more than the best of chance could give: their one-to-one count
    // against the count at nearby offsets (or, where that is thin, at a random offset), with every offset
    // that could have been picked accounted for.
    bool Significant(double d) const {
        double best = 0;
        for (double w : kGateWidths) {
            const double matches = CountMatches(x_, y_, d, w);
            double around = 0;
            for (int k = 0; k < kBackgroundLags; ++k)
                for (double sign : {-1.0, 1.0})
                    around += CountMatches(x_, y_, d + sign * (kBackgroundFirst + k * kBackgroundStep), w);
            const double width = 2 * w + 1;
            const double chance = double(std::min(x_.size(), y_.size())) *
                                  std::min(1.0, double(std::max(x_.size(), y_.size())) * width / span_);
            const double lambda = std::max({around / (2 * kBackgroundLags), chance, 0.05});
            const double trials = std::size(kGateWidths) *
                                  std::clamp(span_ / width, 1.0, double(x_.size()) * double(y_.size()));
            if (matches >= kMinMatches)
                best = std::min(best, LogPoissonTail(matches, lambda) + std::log(trials));
        }
        return best <= std::log(kMaxChance);
    }

    std::vector<double> x_, y_;
    double spanX_ = 0, spanY_ = 0, span_ = 0;
    size_t bins_ = 0;
    double bin_ = 0, period_ = 0, base_ = 0;
    double height_ = 0, lead_ = 0;
};

} // namespace

TImageTimeEntry TImageTimeEntry::FromTimes(double captureTime, double moment) {
    TImageTimeEntry e;
    e.Seconds = std::trunc((moment - captureTime) * 86400.0);
    e.Reserved = 0;
    return e;
}

double SyncImageTimes(std::span<const TImageTimeEntry> reference, std::span<const TImageTimeEntry> other) {
    try {
        std::vector<double> x = Moments(SortedTimes(reference));
        std::vector<double> y = Moments(SortedTimes(other));
        if (x.size() < 2 || y.size() < 2) return 0;
        // R is what the other times need added: the reference time minus the other time of a matched pair.
        const double r = Aligner(std::move(x), std::move(y)).Run();
        return r == 0 ? 0.0 : r; // never -0
    } catch (const std::exception& e) {
        qWarning("SyncImageTimes: %s", e.what());
        return 0;
    }
}

double SyncImageTimes(int flags, const TImageTimeEntry* reference, int referenceCount,
                      const TImageTimeEntry* other, int otherCount, int elementSize) {
    Q_UNUSED(flags);
    if (elementSize != int(sizeof(TImageTimeEntry))) return 0;
    const auto view = [](const TImageTimeEntry* p, int n) {
        return p && n > 0 ? std::span<const TImageTimeEntry>(p, size_t(n))
                          : std::span<const TImageTimeEntry>();
    };
    return SyncImageTimes(view(reference, referenceCount), view(other, otherCount));
}
