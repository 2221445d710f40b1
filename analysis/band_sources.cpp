#include "analysis/band_sources.h"

#include "analysis/register_proxy.h"
#include "engine/filters.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace
{
constexpr double rate = 44100.0;
constexpr int frame = 2048;            // the separation's frames: 46 ms, drums stay short in them
constexpr int hop = 1024;
constexpr int bins = frame / 2 + 1;
constexpr int kernel = 17;             // frames and bins of the median filters
constexpr double binHz = rate / frame;
// The separation runs up to 12 kHz, past the last band that is read; above, each frame's mask
// stays as at 12 kHz.
constexpr int maskBins = 558;
constexpr double longBinHz = rate / fftSize;

// Shares the separation must find before it changes the guitar's spectrum. Guitars alone on the
// quality bench (clean to fuzz, chords to single notes) stay under them, palm-muted power chords
// closest (0.21); a kit at the guitar's level mostly lies above, a quieter one is missed.
constexpr float drumsShare = 0.22f;
constexpr float bassFrames = 0.4f;         // of the region's frames holding a gated bass
constexpr float bassGate = 0.0316f;        // -15 dB of the 25-250 Hz power
constexpr float bassPartial = 0.03f;       // the second partial within 15 dB of the fundamental
constexpr double bassLowestHz = 36.0, bassHighestHz = 80.0;   // under the guitar's low E
constexpr double bassRemovedBelowHz = 260.0;
constexpr float readableShare = 0.1f;      // a band whose guitar lies more than 10 dB under the rest
constexpr float percussiveBand = 0.85f;
constexpr float bassBand = 0.3f;           // a band whose power is this much the bass's partials
constexpr double recordingSeconds = 30.0;  // of the take, to learn how much of a guitar the separation keeps
constexpr double lowestKept = 0.1;
constexpr float registerHighPassHz = 120.0f;   // the bass's and the kick's fundamentals out, the guitar's periods kept

// A real transform of `frame` points; FFTW plans are made under one lock, executed freely.
fftwf_plan shortPlan()
{
    static const fftwf_plan plan = []
    {
        prepareFftPlans();
        float* in = fftwf_alloc_real (frame);
        fftwf_complex* out = fftwf_alloc_complex (bins);
        const auto p = fftwf_plan_dft_r2c_1d (frame, in, out, FFTW_ESTIMATE);
        fftwf_free (in);
        fftwf_free (out);
        return p;
    }();
    return plan;
}

struct Spectrogram
{
    int frames = 0;
    std::vector<float> power;   // frames x bins
    float* row (int t) { return power.data() + (size_t) t * bins; }
};

Spectrogram spectrogram (const float* x, int n)
{
    Spectrogram s;
    s.frames = n >= frame ? 1 + (n - frame) / hop : 0;
    s.power.assign ((size_t) s.frames * bins, 0.0f);
    float* in = fftwf_alloc_real (frame);
    fftwf_complex* out = fftwf_alloc_complex (bins);
    std::vector<float> window (frame);
    for (int i = 0; i < frame; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * 3.141592653589793 * i / frame));
    for (int t = 0; t < s.frames; ++t)
    {
        const float* f = x + (size_t) t * hop;
        for (int i = 0; i < frame; ++i)
            in[i] = f[i] * window[(size_t) i];
        fftwf_execute_dft_r2c (shortPlan(), in, out);
        float* r = s.row (t);
        for (int k = 0; k < bins; ++k)
            r[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
    }
    fftwf_free (in);
    fftwf_free (out);
    return s;
}

float median17 (float* v)
{
    std::nth_element (v, v + kernel / 2, v + kernel);
    return v[kernel / 2];
}

// The harmonic soft mask of every cell: steady in time (median over 17 frames) against steady in
// frequency (median over 17 bins), as the ratio of their squares. Ends are mirrored.
std::vector<float> harmonicMask (Spectrogram& s, int firstBin = 0, int endBin = maskBins)
{
    std::vector<float> mask ((size_t) s.frames * bins);
    if (s.frames == 0)
        return mask;
    std::vector<float> across (bins);
    float v[kernel];
    auto mirror = [] (int i, int n) { return i < 0 ? std::min (n - 1, -i) : i >= n ? std::max (0, 2 * n - 2 - i) : i; };
    for (int t = 0; t < s.frames; ++t)
    {
        const float* r = s.row (t);
        for (int k = firstBin; k < endBin; ++k)
        {
            for (int j = 0; j < kernel; ++j)
                v[j] = r[mirror (k + j - kernel / 2, bins)];
            across[(size_t) k] = median17 (v);
        }
        for (int k = firstBin; k < endBin; ++k)
        {
            for (int j = 0; j < kernel; ++j)
                v[j] = s.power[(size_t) mirror (t + j - kernel / 2, s.frames) * bins + (size_t) k];
            const float h = median17 (v), p = across[(size_t) k];
            const float h2 = h * h, p2 = p * p;
            mask[(size_t) t * bins + (size_t) k] = h2 + p2 > 0.0f ? h2 / (h2 + p2) : 1.0f;
        }
        if (endBin == maskBins)
            std::fill (mask.begin() + (ptrdiff_t) ((size_t) t * bins + maskBins), mask.begin() + (ptrdiff_t) ((size_t) (t + 1) * bins),
                       mask[(size_t) t * bins + maskBins - 1]);
    }
    return mask;
}

void sumShares (Spectrogram& s, const std::vector<float>& mask, std::vector<double>& all, std::vector<double>& harmonic)
{
    for (int t = 0; t < s.frames; ++t)
    {
        const float* r = s.row (t);
        const float* m = mask.data() + (size_t) t * bins;
        for (int k = 0; k < bins; ++k)
        {
            all[(size_t) k] += r[k];
            harmonic[(size_t) k] += (double) r[k] * m[k];
        }
    }
}

// The harmonic share at a long bin: the short frames' bins are four long bins wide, and between
// their centres it is interpolated.
double harmonicShareAt (const std::vector<double>& all, const std::vector<double>& harmonic, int k)
{
    const double pos = k * longBinHz / binHz;
    const int i = std::min (bins - 2, (int) pos);
    const double f = pos - i;
    auto at = [&] (int j) { return all[(size_t) j] > 0.0 ? harmonic[(size_t) j] / all[(size_t) j] : 1.0; };
    return (1.0 - f) * at (i) + f * at (i + 1);
}

int shortBin (double hz) { return std::clamp ((int) std::lround (hz / binHz), 0, bins - 1); }
int longBin (double hz) { return std::clamp ((int) std::lround (hz / longBinHz), 0, spectrumSize - 1); }

// Per frame of 8192 samples (hop 4096, as the long-term spectrum), the bass fundamental that
// passes the gate, or 0.
struct BassTrack
{
    std::vector<float> f0;     // Hz per long frame
    std::vector<float> power;  // the bass partials' power removed, summed over frames, per long bin
    int frames = 0, voiced = 0;
    double lowPower = 0.0, bassPower = 0.0;
};

BassTrack trackBass (const float* x, int n)
{
    BassTrack b;
    b.power.assign (spectrumSize, 0.0f);
    SpectrumWork work;
    std::vector<float> p (spectrumSize);
    const float* w = hannWindow();
    const int lo = longBin (25.0), hi = longBin (250.0);
    const int f0Lo = longBin (bassLowestHz), f0Hi = longBin (bassHighestHz);
    for (int start = 0; start + fftSize <= n; start += fftHalf)
    {
        for (int i = 0; i < fftSize; ++i)
            work.frame[(size_t) i] = x[start + i] * w[i];
        std::fill (p.begin(), p.end(), 0.0f);
        addFramePower (work, p.data());
        ++b.frames;
        double low = 0.0;
        for (int k = lo; k <= hi; ++k)
            low += p[(size_t) k];
        b.lowPower += low;
        int peak = f0Lo;
        for (int k = f0Lo; k <= f0Hi; ++k)
            if (p[(size_t) k] > p[(size_t) peak])
                peak = k;
        double fundamental = 0.0;
        for (int k = peak - 2; k <= peak + 2; ++k)
            fundamental += p[(size_t) k];
        // A string has partials; a kick drum's low thump has next to none.
        double second = 0.0;
        for (int k = 2 * peak - 2; k <= 2 * peak + 2; ++k)
            second += p[(size_t) k];
        const bool gated = low > 0.0 && fundamental > bassGate * low && second > bassPartial * fundamental && peak > f0Lo && peak < f0Hi;
        b.f0.push_back (gated ? (float) (peak * longBinHz) : 0.0f);
        if (! gated)
            continue;
        ++b.voiced;
        // The bass owns its partials below where the guitar's begin to crowd them.
        for (int h = 1; h * peak * longBinHz < bassRemovedBelowHz; ++h)
            for (int k = h * peak - 2; k <= h * peak + 2; ++k)
            {
                b.power[(size_t) k] += p[(size_t) k];
                b.bassPower += p[(size_t) k];
            }
    }
    return b;
}

// A band is unread where the guitar's share is under a tenth, or, with drums, where nearly all of
// it is percussive: a guitar's own top is mostly its pick's noise, and under cymbals what the
// separation leaves there is theirs as much as the guitar's.
void markUnread (RegionContent& c, const float* guitar)
{
    c.unreadBands = 0;
    for (int band = 0; band < contentBands; ++band)
    {
        const double centre = contentBandCentre (band);
        const int a = longBin (centre * std::pow (2.0, -1.0 / 6.0)), e = longBin (centre * std::pow (2.0, 1.0 / 6.0));
        double g = 0.0, t = 0.0, p = 0.0, b = 0.0;
        for (int k = a; k <= e; ++k)
        {
            g += guitar[k];
            t += c.total[(size_t) k];
            p += c.total[(size_t) k] * c.percussive[(size_t) k];
            b += c.bassPower[(size_t) k];
        }
        if (t > 0.0 && (g < readableShare * t || (c.drums && p > percussiveBand * t) || b > bassBand * t))
            c.unreadBands |= 1u << band;
    }
    for (int k = 0; k < spectrumSize; ++k)
        c.guitarShare[(size_t) k] = c.total[(size_t) k] > 0.0f ? std::clamp (guitar[k] / c.total[(size_t) k], 0.0f, 1.0f) : 1.0f;
}
} // namespace

double contentBandCentre (int band) noexcept
{
    return 1000.0 * std::pow (2.0, (band - 10) / 3.0);
}

RegionContent separateGuitar (const float* x, int n, float* power)
{
    RegionContent c;
    auto s = spectrogram (x, n);
    // The drums are looked for in 100 Hz - 1 kHz alone; the whole separation runs only once found.
    auto mask = harmonicMask (s, shortBin (100.0), shortBin (1000.0) + 1);

    // The percussive share of 100 Hz - 1 kHz, and the harmonic share per bin.
    std::vector<double> all (bins, 0.0), harmonic (bins, 0.0);
    sumShares (s, mask, all, harmonic);
    double sum = 0.0, percussive = 0.0;
    for (int k = shortBin (100.0); k <= shortBin (1000.0); ++k)
    {
        sum += all[(size_t) k];
        percussive += all[(size_t) k] - harmonic[(size_t) k];
    }
    c.percussiveShare = sum > 0.0 ? (float) (percussive / sum) : 0.0f;
    c.drums = c.percussiveShare > drumsShare;
    if (c.drums)
    {
        mask = harmonicMask (s);
        std::fill (all.begin(), all.end(), 0.0);
        std::fill (harmonic.begin(), harmonic.end(), 0.0);
        sumShares (s, mask, all, harmonic);
    }

    const auto bass = trackBass (x, n);
    c.bassShare = bass.lowPower > 0.0 ? (float) (bass.bassPower / bass.lowPower) : 0.0f;
    c.bass = bass.frames > 0 && (float) bass.voiced >= bassFrames * (float) bass.frames;
    if (c.guitarAlone())
        return c;

    c.total.assign (power, power + spectrumSize);
    c.percussive.assign (spectrumSize, 0.0f);
    c.bassPower.assign (spectrumSize, 0.0f);
    for (int k = 0; k < spectrumSize; ++k)
    {
        float share = 1.0f;
        if (c.drums)
        {
            share = (float) harmonicShareAt (all, harmonic, k);
            c.percussive[(size_t) k] = 1.0f - share;
        }
        power[k] *= share;
        // The bass's partials land on the guitar's own where it plays an octave under it: taking
        // them out takes the guitar too, so a band the bass holds much of is left unread instead.
        if (c.bass && bass.frames > 0)
            c.bassPower[(size_t) k] = bass.power[(size_t) k] / (float) bass.frames;
    }
    markUnread (c, power);
    return c;
}

void restoreGuitarAttacks (RegionContent& c, float* power, const float* recording, int n)
{
    if (! c.drums || c.total.empty())
        return;
    n = std::min (n, (int) (recordingSeconds * rate));
    auto s = spectrogram (recording, n);
    const auto mask = harmonicMask (s);
    std::vector<double> all (bins, 0.0), harmonic (bins, 0.0);
    sumShares (s, mask, all, harmonic);
    for (int k = 0; k < spectrumSize; ++k)
    {
        const double kept = std::max (lowestKept, harmonicShareAt (all, harmonic, k));
        power[k] = (float) std::min ((double) c.total[(size_t) k], power[k] / kept);
    }
    markUnread (c, power);
}

void holdUnreadBands (const RegionContent& c, float* reference, const float* recording)
{
    if (! c.guitarAlone())
        holdBands (c.unreadBands, reference, recording);
}

void holdBands (uint32_t unreadBands, float* reference, const float* recording) noexcept
{
    // The ratio of reference to recording per band, read where the guitar can be read.
    std::array<double, contentBands> ratio {};
    std::array<int, contentBands> first {}, last {};
    for (int band = 0; band < contentBands; ++band)
    {
        const double centre = contentBandCentre (band);
        first[(size_t) band] = longBin (centre * std::pow (2.0, -1.0 / 6.0));
        last[(size_t) band] = longBin (centre * std::pow (2.0, 1.0 / 6.0));
        double r = 0.0, p = 0.0;
        for (int k = first[(size_t) band]; k <= last[(size_t) band]; ++k)
        {
            r += reference[k];
            p += recording[k];
        }
        ratio[(size_t) band] = p > 0.0 ? r / p : 0.0;
    }
    auto readable = [&] (int band) { return (unreadBands & (1u << band)) == 0 && ratio[(size_t) band] > 0.0; };
    int lowest = -1, highest = -1;
    for (int band = 0; band < contentBands; ++band)
        if (readable (band))
        {
            highest = band;
            if (lowest < 0)
                lowest = band;
        }
    if (lowest < 0)
        return;
    // Above the highest readable band a falling correction goes on falling as it fell over the
    // readable third-octaves below it (a chain that cuts its top keeps cutting); a rising one is
    // held, never extended.
    double fall = 1.0;
    if (highest - 2 >= lowest && readable (highest - 2))
        fall = std::min (1.0, std::sqrt (ratio[(size_t) highest] / ratio[(size_t) (highest - 2)]));
    auto topTrend = [fall] (int bands) { return std::pow (fall, bands); };
    // An unread band takes the ratio of the nearest readable band below and above, in dB between
    // them; the unread ends take the ratio of the last readable band, out to the spectrum's ends.
    for (int band = 0; band < contentBands; ++band)
    {
        if (readable (band))
            continue;
        int below = band - 1, above = band + 1;
        while (below >= 0 && ! readable (below))
            --below;
        while (above < contentBands && ! readable (above))
            ++above;
        double held;
        if (below < 0)
            held = ratio[(size_t) above];
        else if (above >= contentBands)
            held = ratio[(size_t) below] * topTrend (band - below);
        else
        {
            const double f = (double) (band - below) / (above - below);
            held = std::exp ((1.0 - f) * std::log (ratio[(size_t) below]) + f * std::log (ratio[(size_t) above]));
        }
        int a = first[(size_t) band], e = last[(size_t) band];
        if (band < lowest)
            a = band == 0 ? 0 : a;
        if (band > highest)
            e = band == contentBands - 1 ? spectrumSize - 1 : e;
        for (int k = a; k <= e; ++k)
            reference[k] = (float) (recording[k] * held);
    }
    // Below the lowest and above the highest band, the ends follow the band next to them.
    // Under the guitar's lowest string there is nothing of it to read once a band plays: the
    // kick and the bass own that range whatever the separation left of them.
    for (int k = 0; k < first[0]; ++k)
            reference[k] = (float) (recording[k] * ratio[(size_t) lowest]);
    if (unreadBands & (1u << (contentBands - 1)))
        for (int k = last[contentBands - 1] + 1; k < spectrumSize; ++k)
            reference[k] = (float) (recording[k] * ratio[(size_t) highest] * topTrend (contentBands - highest));
}

Register guitarRegister (const float* x, int n, const RegionContent& content)
{
    if (content.guitarAlone())
        return referenceRegister (x, n);
    std::vector<float> high (x, x + n);
    for (const float q : { 0.5412f, 1.3066f })
    {
        BiquadObjExec f;
        f.type = biquadType::highPass;
        f.frequency = registerHighPassHz;
        f.q = q;
        BiquadObjExec_compile (&f);
        BiquadObjExec_run (f, high.data(), n);
    }
    PitchWork work;
    auto frames = pitchTrack (high.data(), n, std::max (proxyHop, n / 3000), work);
    for (auto& frame : frames)
        if (frame.hz < bassHighestHz)
            frame.hz = 0.0f;
    return registerOf (frames);
}

std::vector<float> guitarExposure (const float* x, int n)
{
    std::vector<float> exposure;
    auto s = spectrogram (x, n);
    const auto mask = harmonicMask (s);
    const auto bass = trackBass (x, n);
    const int seconds = (int) (n / rate);
    const int lo = shortBin (100.0), hi = shortBin (10000.0);
    double peak = 0.0;
    std::vector<double> level ((size_t) seconds, 0.0), steady ((size_t) seconds, 0.0);
    for (int t = 0; t < s.frames; ++t)
    {
        const int second = (int) (((double) t * hop + frame / 2) / rate);
        if (second >= seconds)
            break;
        const float* r = s.row (t);
        const float* m = mask.data() + (size_t) t * bins;
        for (int k = lo; k <= hi; ++k)
        {
            level[(size_t) second] += r[k];
            steady[(size_t) second] += (double) r[k] * m[k];
        }
    }
    for (double v : level)
        peak = std::max (peak, v);
    for (int i = 0; i < seconds; ++i)
    {
        // A second under -50 dB of the loudest is silence, and shows no guitar.
        if (! (level[(size_t) i] > peak * 1e-5))
        {
            exposure.push_back (0.0f);
            continue;
        }
        double e = steady[(size_t) i] / level[(size_t) i];
        // The frames of a bass around this second take their share too.
        int voiced = 0, frames = 0;
        for (size_t f = 0; f < bass.f0.size(); ++f)
        {
            const double centre = ((double) f * fftHalf + fftHalf) / rate;
            if (centre >= i && centre < i + 1)
            {
                ++frames;
                voiced += bass.f0[f] > 0.0f ? 1 : 0;
            }
        }
        if (frames > 0)
            e *= 1.0 - 0.5 * voiced / frames;
        exposure.push_back ((float) std::clamp (e, 0.0, 1.0));
    }
    return exposure;
}

int bestExposedStart (const std::vector<float>& exposure, int seconds)
{
    if (seconds <= 0 || (int) exposure.size() <= seconds)
        return 0;
    double sum = 0.0;
    for (int i = 0; i < seconds; ++i)
        sum += exposure[(size_t) i];
    double best = sum;
    int start = 0;
    for (int i = seconds; i < (int) exposure.size(); ++i)
    {
        sum += exposure[(size_t) i] - exposure[(size_t) (i - seconds)];
        if (sum > best + 1e-6)
        {
            best = sum;
            start = i - seconds + 1;
        }
    }
    return start;
}
