#include "io/AiffChunks.h"

#include <cstdint>

namespace
{
constexpr int chunkName (const char* s)
{
    return (int) ((uint32_t) (uint8_t) s[0] | (uint32_t) (uint8_t) s[1] << 8 | (uint32_t) (uint8_t) s[2] << 16
                  | (uint32_t) (uint8_t) s[3] << 24);
}

// The reader leaves the walk at a version it does not know.
bool versionIsKnown (juce::InputStream& in)
{
    const auto version = (uint32_t) in.readIntBigEndian();
    return version == 0 || version == 0xa2805140u;
}

// The reader leaves the walk at a sample rate outside its range: it reads the 80-bit float's
// exponent and takes only rates below 2^29.
bool rateIsReadable (juce::InputStream& in)
{
    in.skipNextBytes (8);   // channels, frames, bits
    uint8_t rate[2] {};
    if (in.read (rate, 2) != 2)
        return false;
    return (rate[0] & 0x80) == 0 && rate[0] > 0x3f && rate[0] <= 0x40 && ! (rate[0] == 0x40 && rate[1] > 0x1c);
}

bool walk (juce::InputStream& in)
{
    if (in.readInt() != chunkName ("FORM"))
        return true;
    const int declared = in.readIntBigEndian();   // signed, as the reader takes it
    const int64_t end = in.getPosition() + declared;
    const int form = in.readInt();
    if (form != chunkName ("AIFF") && form != chunkName ("AIFC"))
        return true;

    for (int chunks = 0; in.getPosition() < end;)
    {
        if (++chunks > vq::maxAiffChunks || in.isExhausted())
            return false;
        const int type = in.readInt();
        const auto length = (uint32_t) in.readIntBigEndian();
        const int64_t chunkEnd = in.getPosition() + length;
        if (type == chunkName ("SSND"))
            return true;   // the data starts there, whatever follows
        if ((type == chunkName ("FVER") && ! versionIsKnown (in)) || (type == chunkName ("COMM") && ! rateIsReadable (in)))
            return false;
        in.setPosition (chunkEnd + (chunkEnd & 1));
    }
    return false;
}
} // namespace

bool aiffHasSoundData (juce::InputStream& in)
{
    const int64_t start = in.getPosition();
    const bool found = walk (in);
    in.setPosition (start);
    return found;
}
