#include "platform/imaging/sync/SyncImageTimes.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <numbers>

// How it works. Two cameras at one event shoot many of the same moments, each a few seconds to tens of
// seconds after it happens, and both shoot more when more happens. So the two series of capture times,
// shifted by the true offset, agree at every scale: the same busy hours, the same busy minutes, and many
// shots within seconds.
//  1. Each camera's shots are folded into moments (a burst counts once) and sorted.
//  2. The moments are binned and cross-correlated over every possible offset at once (FFT of bounded size; a
//     very wide span wraps around and is unwrapped afterwards).
//  3. The correlation is band-passed at several scales (centre minus surround, from seconds to hours), each
//     band in units of its own spread over all offsets, and the bands are summed with their weights: the
//     height of an offset.
//  4. The highest few peaks are looked at exactly: each is refined to the median difference of the moments
//     matched around it, and its matched moments are compared with what chance gives there.
//  5. The best of them must beat chance and the evidence for it (its lead over the next, how both beat
//     chance, how many moments it matches) must be clear, else nothing is found.

namespace {

// Shots less than this apart, and within the span of the burst's first, are one moment.
constexpr double kBurstGap = 8.0;
constexpr double kBurstSpan = 20.0;
// Correlation size: bins of 2 to 16 seconds, at most 2^17 of them, or 2^16 when the folders are large (the
// rest of the work grows with them, the transform's time stays bounded).
constexpr double kMinBin = 2;
constexpr double kMaxBin = 16;
constexpr int kMaxBinsLog2 = 17;
constexpr int kMaxBinsLog2Large = 16;
constexpr size_t kLargeMoments = 8000;
// Bands: half-widths in seconds of the centre and of the surround it is compared with, and the weight of the
// band in the height (measured with bench/sync_sim): shared moments and short busy spells (a goal, a speech)
// tell the offset best; hour-long spells look alike at many wrong offsets and are left out, the day's shape
// adds a little.
struct Band {
    double centre, surround, weight;
};
constexpr Band kBands[] = {{6, 60, 0.75}, {20, 180, 1.0}, {90, 900, 1.5}, {2400, 14400, 0.4}};
constexpr int kBandCount = int(std::size(kBands));
// Peaks looked at exactly, each the highest within kPeakDistance seconds.
constexpr int kPeaks = 5;
constexpr double kPeakDistance = 120;
// Unwrapping a wrapped correlation tries at most this many offsets.
constexpr int kMaxUnwrap = 256;
// Half-width of the window in which moments count as matched, seconds, and the fewest matches that count.
constexpr double kMatchWidth = 20;
constexpr double kMinMatches = 5;
// Chance is judged at these half-widths, from the matches at nearby offsets (+-2 to +-9 minutes).
constexpr double kChanceWidths[] = {4, 8, 20};
constexpr int kBackgroundLags = 8;
constexpr size_t kChanceSample = 2500;
constexpr double kBackgroundFirst = 120;
constexpr double kBackgroundStep = 60;
// A peak's merit: its height less this much of the logarithm of the chance of its matches.
constexpr double kChanceWeight = 0.25;
constexpr double kMaxLogChance = 20;
// Evidence needed. Chance would give matches as strong as the best peak's at most exp(kLogChanceLimit) times
// over all offsets; with fewer than kFewMoments moments in the smaller folder the spread of the correlation
// says little, and the matches alone must beat chance. Then the best peak's merit must lead the next one's by
// kStrongLead, or a weighted sum of evidence must reach kMinEvidence: that lead, how far the matches of the
// best and of the next beat chance, the share of the smaller folder's moments matched within kMatchWidth,
// and how unequal the folders are (a few moments against many find partners anywhere). The weights are a
// logistic rule fitted on bench/sync_sim (seed 1) and checked on other seeds. On that path the share of the
// moments matched where the series overlap must also exceed that at nearby offsets by kMinExcessShare.
constexpr double kStrongLead = 4;
// A lead this large is taken even when the matches do not beat chance (fitted on the widened bench/sync_sim,
// seeds 1-3: no answer it adds there is wrong).
constexpr double kVeryStrongLead = 7;
constexpr double kEvidenceLead = 0.99;
constexpr double kEvidenceChance = -0.21;
constexpr double kEvidenceNextChance = -0.17;
constexpr double kEvidenceSizes = 1.18;
constexpr double kEvidenceShare = 6.52;
constexpr double kMinEvidence = 4.85;
constexpr double kMinExcessShare = 0.05;
constexpr double kLogChanceLimit = 5;
constexpr double kFewMoments = 40;
constexpr double kLogChanceLimitFew = 0;
// Strays: at most one moment in kStrayShare at each end, further than kStrayGap seconds from the rest, in
// series of at least kStrayMinCount moments.
constexpr size_t kStrayShare = 50;
constexpr double kStrayGap = 3 * 86400.0;
constexpr size_t kStrayMinCount = 10;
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

// Twiddle factors of every stage of a size-n transform: exp(-i pi k / half) at index half + k.
std::vector<double> Twiddles(size_t n) {
    std::vector<double> base(n); // exp(-2 pi i k / n), k < n / 2, interleaved
    for (size_t k = 0; k < n / 2; ++k) {
        const double angle = -2.0 * std::numbers::pi * double(k) / double(n);
        base[2 * k] = std::cos(angle);
        base[2 * k + 1] = std::sin(angle);
    }
    std::vector<double> tw(2 * n);
    for (size_t half = 1; half < n; half <<= 1) {
        const size_t step = n / (2 * half);
        for (size_t k = 0; k < half; ++k) {
            tw[2 * (half + k)] = base[2 * k * step];
            tw[2 * (half + k) + 1] = base[2 * k * step + 1];
        }
    }
    return tw;
}

// Without the few moments at either end that lie days away from all the others (a reset clock, an old file):
// they would stretch the span that the correlation has to cover.
std::vector<double> WithoutStrays(std::vector<double> t) {
    if (t.size() < kStrayMinCount) return t;
    const size_t most = std::max<size_t>(1, t.size() / kStrayShare);
    size_t from = 0, to = t.size();
    for (size_t i = 0; i < most; ++i)
        if (t[i + 1] - t[i] > kStrayGap) from = i + 1;
    for (size_t i = 0; i < most; ++i)
        if (t[t.size() - 1 - i] - t[t.size() - 2 - i] > kStrayGap) to = t.size() - 1 - i;
    return std::vector<double>(t.begin() + long(from), t.begin() + long(to));
}

// In-place radix-2 transform of interleaved (re, im) pairs; n a power of two.
void Fft(std::vector<double>& a, size_t n, const std::vector<double>& tw, bool inverse) {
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
    const double sign = inverse ? -1.0 : 1.0;
    for (size_t half = 1; half < n; half <<= 1) {
        const double* w = &tw[2 * half];
        for (size_t i = 0; i < n; i += 2 * half) {
            double* u = &a[2 * i];
            double* v = &a[2 * (i + half)];
            for (size_t k = 0; k < half; ++k) {
                const double wr = w[2 * k], wi = sign * w[2 * k + 1];
                const double vr = v[2 * k] * wr - v[2 * k + 1] * wi, vi = v[2 * k] * wi + v[2 * k + 1] * wr;
                v[2 * k] = u[2 * k] - vr;
                v[2 * k + 1] = u[2 * k + 1] - vi;
                u[2 * k] += vr;
                u[2 * k + 1] += vi;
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
    const std::vector<double> tw = Twiddles(n);
    Fft(z, n, tw, false);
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
    Fft(c, n, tw, true);
    std::vector<double> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = c[2 * i] / double(n);
    return out;
}

// Number of pairs with x - y - d in [lo, hi]; both sorted.
double CountPairs(const std::vector<double>& x, const std::vector<double>& y, double d, double lo,
                  double hi) {
    // Only the reference moments that can reach the other series at all.
    auto xi = std::lower_bound(x.begin(), x.end(), y.front() + d + lo);
    const auto xEnd = std::upper_bound(xi, x.end(), y.back() + d + hi);
    if (xi == xEnd) return 0;
    size_t a = size_t(std::lower_bound(y.begin(), y.end(), *xi - d - hi) - y.begin()), b = a;
    double count = 0;
    for (; xi != xEnd; ++xi) {
        const double from = *xi - d - hi, to = *xi - d - lo;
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
    // Only the reference moments that can reach the other series at all.
    auto xi = std::lower_bound(x.begin(), x.end(), y.front() + d - w);
    const auto xEnd = std::upper_bound(xi, x.end(), y.back() + d + w);
    if (xi == xEnd) return 0;
    size_t j = size_t(std::lower_bound(y.begin(), y.end(), *xi - d - w) - y.begin());
    double matches = 0;
    for (; xi != xEnd; ++xi) {
        const double from = *xi - d - w, to = *xi - d + w;
        while (j < y.size() && y[j] < from)
            ++j;
        if (j == y.size()) break;
        if (y[j] <= to) {
            ++matches;
            ++j;
        }
    }
    return matches;
}

// Every k-th element, at most about `most` of them: large folders are judged on a sample.
std::vector<double> Sample(const std::vector<double>& v, size_t most) {
    const size_t stride = (v.size() + most - 1) / most;
    if (stride <= 1) return v;
    std::vector<double> out;
    for (size_t i = 0; i < v.size(); i += stride)
        out.push_back(v[i]);
    return out;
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
        sx_ = Sample(x_, kChanceSample);
        sy_ = Sample(y_, kChanceSample);
    }

    TImageTimeFinding Run() {
        struct Candidate {
            double offset, merit, logChance;
        };
        std::vector<Candidate> candidates;
        for (const Peak& p : Peaks()) {
            const double d = Unwrap(p.lag);
            if (std::isnan(d)) continue;
            const double r = Refine(LocalPeak(d));
            if (std::isnan(r)) continue;
            const double chance = std::min(LogChance(r), kMaxLogChance);
            candidates.push_back({r, p.height - kChanceWeight * chance, chance});
        }
        TImageTimeFinding f;
        if (candidates.empty()) return f;
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.merit > b.merit; });
        const Candidate& best = candidates.front();
        const double lead = candidates.size() > 1 ? best.merit - candidates[1].merit : kStrongLead;
        const double nextChance = candidates.size() > 1 ? candidates[1].logChance : kMaxLogChance;
        const double smaller = double(std::min(x_.size(), y_.size()));
        const double limit = smaller >= kFewMoments ? kLogChanceLimit : kLogChanceLimitFew;
        f.Offset = best.offset;
        f.Matched = int(CountMatches(x_, y_, best.offset, kMatchWidth));
        f.MatchWidth = kMatchWidth;
        f.LogChance = best.logChance;
        f.Lead = lead;
        const double sampled = double(std::min(sx_.size(), sy_.size()));
        const double share = CountMatches(sx_, sy_, best.offset, kMatchWidth) / sampled;
        f.Evidence = kEvidenceLead * lead + kEvidenceChance * std::max(best.logChance, -kMaxLogChance) +
                     kEvidenceNextChance * std::max(nextChance, -kMaxLogChance) +
                     kEvidenceSizes * std::log(smaller / double(std::max(x_.size(), y_.size()))) +
                     kEvidenceShare * share;
        // In folders so dense that moments find partners at any offset the matches say little; a peak that
        // stands this far above every other says enough.
        if (lead >= kVeryStrongLead && smaller >= kFewMoments) {
            f.Found = true;
            return f;
        }
        if (best.logChance > limit) return f;
        if (lead >= kStrongLead) {
            f.Found = true;
            return f;
        }
        // Dense folders match nearly everywhere they overlap: the share says something only above that.
        if (ExcessShare(best.offset, kMatchWidth) < kMinExcessShare) return f;
        f.Found = f.Evidence >= kMinEvidence;
        return f;
    }

private:
    struct Peak {
        size_t lag;
        double height;
    };

    // The highest peaks of the band-passed correlation, each in units of the spread of all offsets.
    std::vector<Peak> Peaks() {
        const double reach = kBands[kBandCount - 1].surround;
        const double wanted = span_ + 2 * reach;
        int log2 = 10;
        const int most = x_.size() + y_.size() > kLargeMoments ? kMaxBinsLog2Large : kMaxBinsLog2;
        while (log2 < most && std::ldexp(1.0, log2) * kMinBin < wanted)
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
        for (long long i = 0, k = n - pad; i < n + 2 * pad; ++i, k = k + 1 == n ? 0 : k + 1)
            prefix[size_t(i + 1)] = prefix[size_t(i)] + std::max(0.0, c[size_t(k)]);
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
        if (activeCount == 0) return {};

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
                score[l] += b.weight * band[l] / spread;
        }

        double mean = 0, sumSq = 0;
        for (size_t l = 0; l < bins_; ++l)
            if (active[l]) {
                mean += score[l];
                sumSq += score[l] * score[l];
            }
        mean /= double(activeCount);
        const double spread = std::sqrt(std::max(0.0, sumSq / double(activeCount) - mean * mean));
        if (spread <= 0) return {};

        std::vector<Peak> maxima;
        for (size_t l = 0; l < bins_; ++l) {
            const double next = score[l + 1 == bins_ ? 0 : l + 1],
                         previous = score[l == 0 ? bins_ - 1 : l - 1];
            if (active[l] && score[l] >= next && score[l] > previous)
                maxima.push_back({l, (score[l] - mean) / spread});
        }
        const size_t keep = std::min<size_t>(maxima.size(), 8 * kPeaks);
        std::partial_sort(maxima.begin(), maxima.begin() + keep, maxima.end(),
                          [](const Peak& a, const Peak& b) {
                              return a.height != b.height ? a.height > b.height : a.lag < b.lag;
                          });
        const size_t apart = size_t(std::ceil(kPeakDistance / bin_));
        std::vector<Peak> peaks;
        for (size_t i = 0; i < keep && peaks.size() < size_t(kPeaks); ++i) {
            bool near = false;
            for (const Peak& k : peaks) {
                const size_t dist = maxima[i].lag > k.lag ? maxima[i].lag - k.lag : k.lag - maxima[i].lag;
                near = near || std::min(dist, bins_ - dist) <= apart;
            }
            if (!near) peaks.push_back(maxima[i]);
        }
        return peaks;
    }

    // The real offset of a correlation lag: of the offsets it may stand for, the one with most pairs (counted
    // on the samples: a wrapped span is a wide one).
    double Unwrap(size_t lag) const {
        const double offset = double(lag) * bin_;
        const double lo = -spanY_ - bin_, hi = spanX_ + bin_;
        const double kFirst = std::ceil((lo - offset) / period_), kLast = std::floor((hi - offset) / period_);
        if (kFirst == kLast) return base_ + offset + kFirst * period_;
        double best = std::nan(""), bestCount = -1;
        int tried = 0;
        for (double k = kFirst; k <= kLast && tried < kMaxUnwrap; ++k, ++tried) {
            const double d = base_ + offset + k * period_;
            const double count = CountPairs(sx_, sy_, d, -kMatchWidth - bin_, kMatchWidth + bin_);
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
    // window. NaN when too few match.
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
            if (double(diffs.size()) < kMinMatches) return std::nan("");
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

    // ln of how many offsets chance would give, over all offsets, as many one-to-one matches as d has: their
    // Poisson tail against the matches at nearby offsets (or, where those are thin, at a random offset), at
    // the most telling of a few window widths.
    double LogChance(double d) const {
        double best = kMaxLogChance;
        for (double w : kChanceWidths) {
            const double matches = CountMatches(sx_, sy_, d, w);
            if (matches < kMinMatches) continue;
            const double width = 2 * w + 1;
            const double random = double(std::min(sx_.size(), sy_.size())) *
                                  std::min(1.0, double(std::max(sx_.size(), sy_.size())) * width / span_);
            const double lambda = std::max({MatchesAround(d, w), random, 0.05});
            const double trials = double(std::size(kChanceWidths)) *
                                  std::clamp(span_ / width, 1.0, double(sx_.size()) * double(sy_.size()));
            best = std::min(best, LogPoissonTail(matches, lambda) + std::log(trials));
        }
        return best;
    }

    // Mean one-to-one matches (on the samples) at the nearby offsets that chance is judged by.
    double MatchesAround(double d, double w) const {
        double around = 0;
        for (int k = 0; k < kBackgroundLags; ++k)
            for (double sign : {-1.0, 1.0})
                around += CountMatches(sx_, sy_, d + sign * (kBackgroundFirst + k * kBackgroundStep), w);
        return around / (2 * kBackgroundLags);
    }

    // Share of the moments where both series overlap at offset d that match within w (on the samples).
    double MatchedShare(double d, double w) const {
        const auto inside = [](const std::vector<double>& v, double from, double to) {
            return double(std::upper_bound(v.begin(), v.end(), to) -
                          std::lower_bound(v.begin(), v.end(), from));
        };
        const double overlap = std::min(inside(sx_, sy_.front() + d - w, sy_.back() + d + w),
                                        inside(sy_, sx_.front() - d - w, sx_.back() - d + w));
        return overlap > 0 ? CountMatches(sx_, sy_, d, w) / overlap : 0.0;
    }

    // How far the matched share at d exceeds that at the nearby offsets chance is judged by.
    double ExcessShare(double d, double w) const {
        double around = 0;
        for (int k = 0; k < kBackgroundLags; ++k)
            for (double sign : {-1.0, 1.0})
                around += MatchedShare(d + sign * (kBackgroundFirst + k * kBackgroundStep), w);
        return MatchedShare(d, w) - around / (2 * kBackgroundLags);
    }

    std::vector<double> x_, y_;
    std::vector<double> sx_, sy_; // samples for judging chance and unwrapping
    double spanX_ = 0, spanY_ = 0, span_ = 0;
    size_t bins_ = 0;
    double bin_ = 0, period_ = 0, base_ = 0;
};

} // namespace

TImageTimeEntry TImageTimeEntry::FromTimes(double captureTime, double moment) {
    TImageTimeEntry e;
    // Day counts carry float noise of a microsecond or so: a whole second a hair short still counts whole.
    const double seconds = (moment - captureTime) * 86400.0;
    e.Seconds = std::trunc(seconds + std::copysign(1e-4, seconds));
    e.Reserved = 0;
    return e;
}

TImageTimeFinding FindImageTimeOffset(std::span<const TImageTimeEntry> reference,
                                      std::span<const TImageTimeEntry> other) {
    try {
        std::vector<double> x = WithoutStrays(Moments(SortedTimes(reference)));
        std::vector<double> y = WithoutStrays(Moments(SortedTimes(other)));
        if (x.size() < 2 || y.size() < 2) return {};
        // The offset is what the other times need added: the reference time minus the other time of a pair.
        TImageTimeFinding f = Aligner(std::move(x), std::move(y)).Run();
        if (f.Offset == 0) f.Offset = 0; // never -0
        return f;
    } catch (const std::exception& e) {
        qWarning("FindImageTimeOffset: %s", e.what());
        return {};
    }
}

double SyncImageTimes(std::span<const TImageTimeEntry> reference, std::span<const TImageTimeEntry> other) {
    const TImageTimeFinding f = FindImageTimeOffset(reference, other);
    return f.Found ? f.Offset : 0.0;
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
