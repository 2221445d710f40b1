#include "analysis/register_proxy.h"

#include "analysis/minphase.h"
#include "analysis/smoothing.h"
#include "analysis/spectrum.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
constexpr int span = pitchWindow + pitchMaxLag;

// Each frame's shift (octaves) towards the reference's register; NaN where the frame has no pitch.
std::vector<float> frameShifts (const std::vector<PitchFrame>& frames, const Register& reference, const Register& recording)
{
    std::vector<float> shift (frames.size(), std::nanf (""));
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].hz > 0.0f)
        {
            const float pitch = std::log2 (frames[i].hz);
            shift[i] = std::clamp (reference.at (recording.quantileOf (pitch)) - pitch, -proxyLargestShift, proxyLargestShift);
        }

    // A frame without pitch (a pick's attack, a pause) moves with the nearest frame that has one.
    int last = -1;
    for (size_t i = 0; i < shift.size(); ++i)
        if (! std::isnan (shift[i]))
        {
            for (size_t j = (size_t) (last + 1); j < i; ++j)
                shift[j] = last < 0 || (i - j) < (j - (size_t) last) ? shift[i] : shift[(size_t) last];
            last = (int) i;
        }
    for (size_t j = (size_t) (last + 1); j < shift.size(); ++j)
        shift[j] = last < 0 ? 0.0f : shift[(size_t) last];

    // A median over five frames (about a quarter of a second), so a stray octave error does not
    // move a stretch; then the dead zone.
    std::vector<float> smoothed (shift.size());
    for (size_t i = 0; i < shift.size(); ++i)
    {
        float around[5];
        int count = 0;
        for (int d = -2; d <= 2; ++d)
            if ((int) i + d >= 0 && (int) i + d < (int) shift.size())
                around[count++] = shift[(size_t) ((int) i + d)];
        std::nth_element (around, around + count / 2, around + count);
        const float s = around[count / 2];
        smoothed[i] = std::abs (s) < proxyDeadZone ? 0.0f : s;
    }
    return smoothed;
}

// x through a filter of the given magnitude (bins 0..4095 of the 8192-point circle), made
// minimum phase and cut to 4096 taps, by overlap-add of 4096-sample blocks.
void filterWithMagnitude (std::vector<float>& x, const std::vector<float>& magnitude)
{
    std::vector<float> full (fftSize), impulse (fftSize);
    for (int k = 0; k < spectrumSize; ++k)
        full[(size_t) k] = full[(size_t) (fftSize - 1 - k)] = magnitude[(size_t) k];
    Magnitude2MinPhase (full.data(), impulse.data());
    constexpr int taps = fftHalf, fade = 512;
    for (int i = taps - fade; i < taps; ++i)
        impulse[(size_t) i] *= (float) (0.5 + 0.5 * std::cos (3.141592653589793 * (i - (taps - fade)) / fade));

    auto frame = allocateFftFloats (fftSize);
    auto response = allocateFftFloats (fftSize + 2);
    auto bins = allocateFftFloats (fftSize + 2);
    std::copy (impulse.begin(), impulse.begin() + taps, frame.get());
    fftRealForward (frame.get(), response.get());
    std::vector<float> product (2 * fftSize), block (2 * fftSize);
    std::vector<float> out (x.size() + fftSize, 0.0f);
    for (size_t start = 0; start < x.size(); start += fftHalf)
    {
        const size_t n = std::min<size_t> (fftHalf, x.size() - start);
        std::fill (frame.get(), frame.get() + fftSize, 0.0f);
        std::copy (x.begin() + (long) start, x.begin() + (long) (start + n), frame.get());
        fftRealForward (frame.get(), bins.get());
        const float* a = bins.get();
        const float* h = response.get();
        for (int k = 0; k <= fftHalf; ++k)
        {
            const float re = a[2 * k] * h[2 * k] - a[2 * k + 1] * h[2 * k + 1];
            const float im = a[2 * k] * h[2 * k + 1] + a[2 * k + 1] * h[2 * k];
            product[(size_t) (2 * k)] = re;
            product[(size_t) (2 * k + 1)] = im;
            if (k > 0 && k < fftHalf)
            {
                product[(size_t) (2 * (fftSize - k))] = re;
                product[(size_t) (2 * (fftSize - k) + 1)] = -im;
            }
        }
        DSPF_sp_ifftSPxSP_natural (product.data(), block.data());
        for (int i = 0; i < fftSize; ++i)
            out[start + (size_t) i] += block[(size_t) (2 * i)];
    }
    std::copy (out.begin(), out.begin() + (long) x.size(), x.begin());
}

// Varispeed moves the guitar's own colour with its notes: a stretch sped up by two octaves has
// its pickup's resonance two octaves higher, one slowed down by two octaves has its top at a
// quarter of the frequency, and nothing above a quarter of the recording's bandwidth. So:
// - where stretches were slowed down, the proxy's top, above what the slowest stretch still
//   reaches, is the recording's own (its high band added to the proxy's low band);
// - above the proxy's own harmonics (four times the reference's median pitch), where a guitar's
//   long-term spectrum follows its pickup and strings rather than its notes, the proxy is
//   filtered to the recording's colour there: its long-term spectrum above four times its own
//   median pitch, held level below that. By 40 dB at most either way.
bool matchColour (std::vector<float>& proxy, const float* recording, int n, const Register& reference, const Register& own,
                  float lowestShift)
{
    if (proxy.size() < (size_t) fftSize * 2 || n < fftSize * 2)
        return false;
    SpectrumWork work;
    std::vector<float> a (spectrumSize), b (spectrumSize), sa (spectrumSize), sb (spectrumSize);
    averagePowerSpectrum (work, recording, 1.0f, 0, n, a.data(), nullptr);
    averagePowerSpectrum (work, proxy.data(), 1.0f, 0, (int) proxy.size(), b.data(), nullptr);

    const double binHz = 44100.0 / fftSize;
    auto octavesAbove = [&] (int k, double hz) { return std::log2 (std::max (k * binHz, 1.0) / hz); };

    // The crossover to the recording's own top: power-complementary over half an octave.
    const double crossover = lowestShift < 0.0f ? 16000.0 * std::exp2 ((double) lowestShift) : 1.0e9;
    std::vector<float> low (spectrumSize, 1.0f), high (spectrumSize, 0.0f);
    for (int k = 0; k < spectrumSize; ++k)
    {
        const double t = std::clamp (octavesAbove (k, crossover) * 2.0 + 0.5, 0.0, 1.0);
        low[(size_t) k] = (float) std::cos (t * 1.5707963267948966);
        high[(size_t) k] = (float) std::sin (t * 1.5707963267948966);
        b[(size_t) k] = low[(size_t) k] * low[(size_t) k] * b[(size_t) k] + high[(size_t) k] * high[(size_t) k] * a[(size_t) k];
    }
    wideSmoothing (a.data(), sa.data(), 1.0 / 3.0, 4.0);
    wideSmoothing (b.data(), sb.data(), 1.0 / 3.0, 4.0);

    const double harmonics = 4.0 * reference.medianHz();
    const int ownHarmonics = std::clamp ((int) std::lround (4.0 * own.medianHz() / binHz), 0, spectrumSize - 1);
    std::vector<float> colour (spectrumSize, 1.0f);
    for (int k = 0; k < spectrumSize; ++k)
    {
        const double weight = std::clamp (octavesAbove (k, harmonics) * 2.0, 0.0, 1.0);
        const float wanted = sa[(size_t) std::max (k, ownHarmonics)];
        if (weight <= 0.0 || ! (sb[(size_t) k] > 0.0f) || ! (wanted > 0.0f))
            continue;
        const double ratio = std::clamp ((double) wanted / sb[(size_t) k], 1.0e-4, 1.0e4);
        colour[(size_t) k] = (float) std::pow (ratio, 0.5 * weight);
    }

    std::vector<float> magnitude (spectrumSize);
    for (int k = 0; k < spectrumSize; ++k)
        magnitude[(size_t) k] = colour[(size_t) k] * low[(size_t) k];
    filterWithMagnitude (proxy, magnitude);
    if (crossover < 20000.0)
    {
        std::vector<float> top (recording, recording + n);
        for (int k = 0; k < spectrumSize; ++k)
            magnitude[(size_t) k] = colour[(size_t) k] * high[(size_t) k];
        filterWithMagnitude (top, magnitude);
        for (size_t i = 0; i < proxy.size(); ++i)
            proxy[i] += top[i % top.size()];
    }
    return true;
}
} // namespace

Register referenceRegister (const float* x, int n)
{
    PitchWork work;
    const int hop = std::max (proxyHop, n / 3000);
    return registerOf (pitchTrack (x, n, hop, work));
}

std::vector<float> registerProxy (const float* recording, int n, const Register& reference, int maxLength, RegisterMatch& match)
{
    match = {};
    match.reference = reference;
    auto unchanged = [&] { return std::vector<float> (recording, recording + std::min (n, maxLength)); };
    if (n < span || ! reference.known())
        return unchanged();

    PitchWork work;
    const auto frames = pitchTrack (recording, n, proxyHop, work);
    match.recording = registerOf (frames);
    if (! match.recording.known())
        return unchanged();
    const auto shifts = frameShifts (frames, reference, match.recording);

    double up = 0.0, down = 0.0, sum = 0.0, moves = 0.0;
    for (float s : shifts)
    {
        up += s > 0.0f ? 1.0 : 0.0;
        down += s < 0.0f ? 1.0 : 0.0;
        sum += s;
        moves += std::abs (s);
    }
    const double count = (double) shifts.size();
    match.movedUp = (float) (up / count);
    match.movedDown = (float) (down / count);
    match.meanShift = (float) (sum / count);
    match.meanMove = (float) (moves / count);
    if (match.meanMove < proxyLeastMeanShift)
        return unchanged();

    // Varispeed, one stretch of proxyHop samples per frame (frame i starts at i * proxyHop); the
    // converter glides from one stretch's speed to the next. Moving up by s octaves plays the
    // stretch 2^s times as fast: 2^-s output samples per input sample.
    auto ratioAt = [&] (size_t stretch) { return std::exp2 (-(double) shifts[std::min (stretch, shifts.size() - 1)]); };
    const int stretches = (n + proxyHop - 1) / proxyHop;
    double total = 0.0;
    for (int i = 0; i < stretches; ++i)
        total += ratioAt ((size_t) i) * std::min (proxyHop, n - i * proxyHop);

    // A proxy longer than maxLength keeps groups of stretches spread evenly over the recording
    // rather than its beginning only, each run of them faded in and out over a few milliseconds.
    const int groups = (stretches + proxyGroup - 1) / proxyGroup;
    const double keep = std::min (1.0, maxLength / std::max (1.0, total));
    std::vector<bool> kept ((size_t) groups);
    double credit = 0.0;
    for (int g = 0; g < groups; ++g)
    {
        credit += keep;
        kept[(size_t) g] = credit >= 1.0 - 1e-9;
        if (kept[(size_t) g])
            credit -= 1.0;
    }

    int error = 0;
    std::unique_ptr<SRC_STATE, decltype (&src_delete)> converter (src_new (SRC_SINC_FASTEST, 1, &error), &src_delete);
    if (converter == nullptr)
        return unchanged();
    std::vector<float> proxy;
    proxy.reserve ((size_t) std::min<double> (maxLength, total) + 64);
    std::vector<float> out ((size_t) proxyHop * 8 + 64), in ((size_t) proxyHop);
    for (int g = 0; g < groups && (int) proxy.size() < maxLength; ++g)
    {
        if (! kept[(size_t) g])
            continue;
        const int first = g * proxyGroup * proxyHop;
        const int last = std::min (n, (g + 1) * proxyGroup * proxyHop);
        const bool runStarts = g == 0 || ! kept[(size_t) g - 1];
        const bool runEnds = g == groups - 1 || ! kept[(size_t) g + 1];
        if (runStarts)
        {
            src_reset (converter.get());
            src_set_ratio (converter.get(), ratioAt ((size_t) (first / proxyHop)));
        }
        for (int start = first; start < last; start += proxyHop)
        {
            const int count = std::min (proxyHop, last - start);
            std::copy (recording + start, recording + start + count, in.begin());
            if (runStarts && start == first)
                for (int i = 0; i < std::min (count, proxyFade); ++i)
                    in[(size_t) i] *= (float) i / proxyFade;
            const bool lastOfRun = runEnds && start + proxyHop >= last;
            if (lastOfRun)
                for (int i = std::max (0, count - proxyFade); i < count; ++i)
                    in[(size_t) i] *= (float) (count - i) / proxyFade;
            SRC_DATA data {};
            data.data_in = in.data();
            data.input_frames = count;
            data.end_of_input = lastOfRun ? 1 : 0;
            data.src_ratio = ratioAt ((size_t) (start / proxyHop));
            for (;;)
            {
                data.data_out = out.data();
                data.output_frames = (long) out.size();
                if (src_process (converter.get(), &data) != 0)
                    return unchanged();
                proxy.insert (proxy.end(), out.begin(), out.begin() + data.output_frames_gen);
                data.data_in += data.input_frames_used;
                data.input_frames -= data.input_frames_used;
                if (data.input_frames == 0 && (data.end_of_input == 0 || data.output_frames_gen == 0))
                    break;
            }
        }
    }
    if ((int) proxy.size() > maxLength)
        proxy.resize ((size_t) maxLength);
    if ((int) proxy.size() < span)
        return unchanged();

    match.moved = true;
    const float lowestShift = *std::min_element (shifts.begin(), shifts.end());
    match.refiltered = matchColour (proxy, recording, n, reference, match.recording, lowestShift);
    return proxy;
}
