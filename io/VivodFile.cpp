#include "io/VivodFile.h"

#include "io/RecordWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vivod
{
void scramble (uint8_t* data, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; ++i)
        data[i] ^= (uint8_t) ((uint32_t) (uint8_t) scrambleKey[i & 31u] - i * (uint32_t) scrambleStep);
}

// Floats as little-endian bytes, whatever the machine.
static void toLittleEndian (const float* x, uint8_t* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        uint32_t bits;
        std::memcpy (&bits, x + i, 4);
        for (int b = 0; b < 4; ++b)
            out[4 * i + b] = (uint8_t) (bits >> (8 * b));
    }
}

static BiquadObjExec freshCopy (const BiquadObjExec& design)
{
    BiquadObjExec f;
    f.type = design.type;
    f.gainDb = design.gainDb;
    f.frequency = design.frequency;
    f.q = design.q;
    BiquadObjExec_compile (&f);
    return f;
}

static bool allFinite (const float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (x[i]))
            return false;
    return true;
}

Bytes build (const ChainDesign& design, float trackTrim, bool* finite)
{
    Bytes file {};
    float work[firLength] {};
    uint8_t payload[firLength * 4];
    bool everyValueFinite = true;

    RecordCursor root;
    serialize (file.data(), "Amp model", nullptr, 0, &root);

    auto appendChild = [&root] (const char* name, const void* data, uint32_t size)
    {
        RecordCursor child;
        serialize (root.end, name, data, size, &child);
        child.parent = &root;
        closeRecord (child);
    };

    // G1: impulse response of the two pre-filters in cascade, scaled by the drive.
    BiquadObjExec highPass = freshCopy (design.preHighPass);
    BiquadObjExec lowPass = freshCopy (design.preLowPass);
    work[0] = 1.0f;
    for (int i = 0; i < firLength; i += firFrame)
    {
        BiquadObjExec_run (highPass, work + i, firFrame);
        BiquadObjExec_run (lowPass, work + i, firFrame);
    }
    for (float& v : work)
        v *= design.driveGain;
    everyValueFinite = allFinite (work, firLength);
    toLittleEndian (work, payload, firLength);
    appendChild ("G1", payload, sizeof (payload));

    // G2: the FIR keeps its taps newest-last; the file lists them in time order.
    for (int k = 0; k < firLength; ++k)
        work[k] = design.firTaps[firLength - 1 - k] * trackTrim;
    everyValueFinite = everyValueFinite && allFinite (work, firLength);
    toLittleEndian (work, payload, firLength);
    appendChild ("G2", payload, sizeof (payload));

    const float mix = 0.5f;
    uint8_t mixBytes[4];
    toLittleEndian (&mix, mixBytes, 1);
    appendChild ("nlmix", mixBytes, 4);

    scramble (root.payload, root.payloadLength);
    if (finite != nullptr)
        *finite = everyValueFinite;
    return file;
}

Bytes build (const Quorvana& model, bool* finite)
{
    return build (model.getPublishedDesign(), model.trackTrim.load(), finite);
}
} // namespace vivod
