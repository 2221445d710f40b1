#include "io/WavChunks.h"

#include <limits>

namespace
{
constexpr uint32_t tag (const char* s)
{
    return (uint32_t) (uint8_t) s[0] | (uint32_t) (uint8_t) s[1] << 8 | (uint32_t) (uint8_t) s[2] << 16
           | (uint32_t) (uint8_t) s[3] << 24;
}

uint32_t readTag (juce::InputStream& in)
{
    return (uint32_t) in.readInt();
}

// The chunks the WAV reader reads a body from; it stops at any other chunk whose padded length is 0.
bool readerKnows (uint32_t type)
{
    for (const auto* known : { "fmt ", "data", "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" })
        if (type == tag (known))
            return true;
    return false;
}

// Whether a LIST chunk (body at `from`) holds an "adtl" list.
bool isAdtlList (juce::InputStream& in, int64_t from, int64_t length)
{
    if (length < 4)
        return false;
    in.setPosition (from);
    return readTag (in) == tag ("adtl");
}

// The entries of an "adtl" list, [from, end). Labels and notes carry a 4-byte identifier and
// texts 20 bytes of fields before their text; the reader takes the rest of the entry as the
// text, and for a shorter entry reads to the end of the stream instead, each time.
bool adtlEntriesAreSane (juce::InputStream& in, int64_t from, int64_t end)
{
    for (int64_t at = from; end - at >= 8;)
    {
        in.setPosition (at);
        const uint32_t type = readTag (in);
        const int64_t entry = (uint32_t) in.readInt();
        at += 8;
        if (entry > end - at)
            return false;
        if ((type == tag ("labl") || type == tag ("note")) && entry < 4)
            return false;
        if (type == tag ("ltxt") && entry < 20)
            return false;
        at += entry + (entry & 1);
    }
    return true;
}

bool walk (juce::InputStream& in, int64_t total)
{
    const uint32_t first = readTag (in);
    const bool rf64 = first == tag ("RF64");
    if (! rf64 && first != tag ("RIFF"))
        return true;
    const uint32_t riffSize = (uint32_t) in.readInt();
    const int64_t riffStart = in.getPosition();
    if (readTag (in) != tag ("WAVE"))
        return true;

    // The reader stops at the end the RIFF size gives; RF64 keeps its sizes in the "ds64" chunk,
    // which must come first (the reader opens nothing without it).
    uint64_t end = (uint64_t) riffSize + (uint64_t) riffStart;
    int64_t rf64DataLength = 0;
    int64_t listed = 0;   // bytes of loop, cue and label lists so far
    int64_t at = in.getPosition();
    if (rf64)
    {
        if (readTag (in) != tag ("ds64"))
            return true;
        const uint32_t length = (uint32_t) in.readInt();
        if (length < 28)
            return true;
        at += 8;
        if (length > total - at)
            return false;
        end = (uint64_t) in.readInt64() + (uint64_t) riffStart;
        rf64DataLength = in.readInt64();
        at += (uint32_t) (length + (length & 1));
    }

    for (int chunks = 0; (uint64_t) at < end && total - at >= 8;)
    {
        in.setPosition (at);
        // A stop, a spent budget (the stream reads nothing), or more chunks than any recording has.
        if (++chunks > vq::maxWavChunks || in.isExhausted())
            return false;
        const uint32_t type = readTag (in);
        const uint32_t declared = (uint32_t) in.readInt();
        at += 8;
        const int64_t left = total - at;
        // The reader pads in 32 bits, so a declared 0xffffffff leads it on straight after the header.
        int64_t length = declared;
        int64_t next = at + (uint32_t) (declared + (declared & 1));
        // There the reader stops at a chunk it does not know, as at one of length 0, and reads no
        // further; so a data chunk that claims 0xffffffff bytes ends the walk at its first zeros.
        if (next == at && ! readerKnows (type))
            return true;
        if (type == tag ("data"))
        {
            // RF64 keeps the real length in "ds64"; the reader takes it when it is positive.
            const bool fromDs64 = rf64 && rf64DataLength > 0;
            if (fromDs64)
                length = rf64DataLength;
            // The reader adds this length to its position; past the largest int that wraps to the
            // start of the file, and it walks the same chunks again for ever.
            if (fromDs64 && length > std::numeric_limits<int64_t>::max() - at - 1)
                return false;
            if (length > left)
                return true;   // cut off: the decode takes the frames there are, and nothing follows
            if (fromDs64)
                next = at + length + (length & 1);
        }
        else if (length > left)
        {
            return false;
        }
        else if (type == tag ("smpl") || type == tag ("cue ")
                 || (type == tag ("LIST") && isAdtlList (in, at, length)))
        {
            // One budget for the file: each repeated chunk is expanded again, and label numbers run
            // on from list to list.
            listed += length;
            if (listed > vq::maxWavListBytes || (type == tag ("LIST") && ! adtlEntriesAreSane (in, at + 4, at + length)))
                return false;
        }
        at = next;
    }
    return true;
}
} // namespace

bool wavChunksAreSane (juce::InputStream& in)
{
    const int64_t start = in.getPosition();
    const int64_t total = in.getTotalLength();
    // Files and memory always know their length; without one there is nothing to measure against.
    if (total < 0)
        return true;
    const bool sane = walk (in, total);
    in.setPosition (start);
    return sane;
}
