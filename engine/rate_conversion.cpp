#include "engine/rate_conversion.h"

#include <cmath>
#include <cstring>
#include <numeric>

namespace
{
constexpr int32_t maxDeviceRate = 1000000;   // the queue's slack holds what one pass leaves at this ratio

int32_t outputFill (const RateConverter& c) noexcept
{
    return (c.outputRingWrite - c.outputRingRead) & vq::ringMask;
}
} // namespace

void RateConverter_reset (RateConverter& c, double deviceRate) noexcept
{
    c.requestedRate = deviceRate;
    const double rounded = std::round (deviceRate);
    c.deviceRate = (rounded >= 1.0 && rounded <= (double) maxDeviceRate) ? (int32_t) rounded : 0;
    const int64_t device = c.deviceRate > 0 ? c.deviceRate : vq::internalRate;
    const int64_t common = std::gcd (device, (int64_t) vq::internalRate);
    c.ratioDevice = device / common;
    c.ratioInternal = vq::internalRate / common;
    c.inputSpeed = (double) c.ratioDevice / (double) c.ratioInternal;
    c.outputSpeed = (double) c.ratioInternal / (double) c.ratioDevice;
    // A pass yields at most half a ring of internal samples.
    const double partLimit = std::floor ((vq::ringSize / 2) * c.inputSpeed);
    c.maxPart = (int32_t) std::clamp (partLimit, 1.0, (double) RateConverter::maxDevicePart);

    c.inputResampler.reset();
    c.outputResampler.reset();
    std::memset (c.inputQueue, 0, sizeof (c.inputQueue));
    std::memset (c.inputRing, 0, sizeof (c.inputRing));
    std::memset (c.outputRing, 0, sizeof (c.outputRing));
    std::memset (c.workBuffer, 0, sizeof (c.workBuffer));
    // One zero waits in the queue from the start. The resampler may then take one sample more
    // than the whole-number count allows (its position is a running double), and still never
    // runs dry; the same sample gives the output side its one sample of headroom.
    c.inputQueued = RateConverter::inputSlack;
    c.consumable = 0;
    c.converted = 0;
    c.inputRingWrite = 0;
    c.inputRingRead = vq::ringSize - vq::frameSize;
    c.outputRingWrite = 0;
    c.outputRingRead = vq::ringSize - vq::frameSize;
    c.samplesIn = 0;
    c.samplesFramed = 0;
}

double RateConverter_latency (const RateConverter& c) noexcept
{
    const double interpolator = (double) juce::LagrangeInterpolator::getBaseLatency();
    return interpolator + RateConverter::inputSlack + c.inputSpeed * (interpolator + 2 * vq::frameSize);
}

int RateConverter_takeInput (RateConverter& c, const float* device, int n) noexcept
{
    // The queue holds at most ratio + 3 samples between passes, far below its slack, so this
    // never drops anything; it only makes a write past the array impossible.
    const int accepted = std::clamp (RateConverter::queueCapacity - c.inputQueued, 0, n);
    std::memcpy (c.inputQueue + c.inputQueued, device, sizeof (float) * (size_t) accepted);
    c.inputQueued += accepted;
    c.consumable += accepted;

    // Internal sample j needs device samples up to floor (j * ratio); make every one the received
    // samples allow: j * ratio < consumable.
    const int64_t target = (c.consumable * c.ratioInternal + c.ratioDevice - 1) / c.ratioDevice;
    const int32_t unframed = (int32_t) (c.samplesIn - c.samplesFramed);
    const int64_t ringRoom = vq::ringSize - vq::frameSize - unframed;
    const int want = (int) std::clamp<int64_t> (target - c.converted, 0, std::min<int64_t> (ringRoom, vq::ringSize));

    if (want > 0)
    {
        // Straight into the ring unless the run wraps around its end.
        const bool contiguous = want <= vq::ringSize - c.inputRingWrite;
        float* destination = contiguous ? c.inputRing + c.inputRingWrite : c.workBuffer;
        const int used = std::clamp (c.inputResampler.process (c.inputSpeed, c.inputQueue, destination, want, c.inputQueued, 0),
                                     0, c.inputQueued);
        c.inputQueued -= used;
        std::memmove (c.inputQueue, c.inputQueue + used, sizeof (float) * (size_t) c.inputQueued);

        if (! contiguous)
        {
            const int first = vq::ringSize - c.inputRingWrite;
            std::memcpy (c.inputRing + c.inputRingWrite, c.workBuffer, sizeof (float) * (size_t) first);
            std::memcpy (c.inputRing, c.workBuffer + first, sizeof (float) * (size_t) (want - first));
        }
        c.inputRingWrite = (c.inputRingWrite + want) & vq::ringMask;
        c.samplesIn += (uint32_t) want;
        c.converted += want;
    }

    // Whole periods of the ratio (ratioDevice device samples = ratioInternal internal ones) leave
    // the target unchanged, so both counts drop by them and never grow.
    const int64_t periods = std::min (c.consumable / c.ratioDevice, c.converted / c.ratioInternal);
    c.consumable -= periods * c.ratioDevice;
    c.converted -= periods * c.ratioInternal;

    const int waiting = (int) (c.samplesIn - c.samplesFramed) / vq::frameSize;
    const int room = (vq::ringSize - 1 - outputFill (c)) / vq::frameSize;
    return std::min (waiting, room);
}

void RateConverter_readFrame (RateConverter& c, float* x) noexcept
{
    for (int i = 0; i < vq::frameSize; ++i)
        x[i] = c.inputRing[(c.inputRingRead + i) & vq::ringMask];
    c.inputRingRead = (c.inputRingRead + vq::frameSize) & vq::ringMask;
    c.samplesFramed += vq::frameSize;
}

bool RateConverter_writeFrame (RateConverter& c, const float* y) noexcept
{
    if (outputFill (c) + vq::frameSize >= vq::ringSize)
        return false;
    for (int i = 0; i < vq::frameSize; ++i)
        c.outputRing[(c.outputRingWrite + i) & vq::ringMask] = y[i];
    c.outputRingWrite = (c.outputRingWrite + vq::frameSize) & vq::ringMask;
    return true;
}

void RateConverter_giveOutput (RateConverter& c, float* device, int n) noexcept
{
    // Offer everything rendered so far and advance by what the resampler takes; its fixed ratio
    // decides the pace, and the rendered frames always stay ahead of it.
    const int waiting = outputFill (c);
    const float* source = c.outputRing + c.outputRingRead;
    if (waiting > vq::ringSize - c.outputRingRead)
    {
        const int first = vq::ringSize - c.outputRingRead;
        std::memcpy (c.workBuffer, source, sizeof (float) * (size_t) first);
        std::memcpy (c.workBuffer + first, c.outputRing, sizeof (float) * (size_t) (waiting - first));
        source = c.workBuffer;
    }
    const int taken = c.outputResampler.process (c.outputSpeed, source, device, n, waiting, 0);
    c.outputRingRead = (c.outputRingRead + std::clamp (taken, 0, waiting)) & vq::ringMask;
}
