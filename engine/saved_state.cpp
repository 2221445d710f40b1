#include "engine/saved_state.h"

#include "analysis/model_fit.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace
{
constexpr char magic[4] = { 'V', 'Q', 'S', 'T' };
constexpr uint32_t formatVersion = 3;
constexpr uint32_t deflatedFlag = 1;
constexpr int headerSize = 20;
constexpr int maxPathBytes = 4096;
constexpr size_t tableBytes = (size_t) SavedState::cellCount * (2 + firLength) * sizeof (float);
constexpr size_t fitBytes = 8;   // version 2: the fit and the map's flag
constexpr size_t mapBytes = (size_t) SavedState::cellCount * matchBandCount * sizeof (float);

// Version 3's tagged fields. A tag is four ASCII bytes as they stand in the blob.
constexpr uint32_t tagOf (const char (&t)[5]) noexcept
{
    return (uint32_t) (uint8_t) t[0] | (uint32_t) (uint8_t) t[1] << 8 | (uint32_t) (uint8_t) t[2] << 16 | (uint32_t) (uint8_t) t[3] << 24;
}
struct FieldKind
{
    uint32_t tag;
    size_t bytes;   // the exact size; for the name, the largest
};
enum Field { name, date, scale, length, figure, newPlaying, channel, fieldCount };
constexpr FieldKind fields[fieldCount] = {
    { tagOf ("NAME"), (size_t) maxToneNameBytes },   // the tone's name, UTF-8
    { tagOf ("DATE"), 8 },          // the tone's date, int64 ms since 1970
    { tagOf ("SCAL"), 4 },          // the window's scale, float32 1..2
    { tagOf ("TLEN"), 4 },          // the reference's length, int32 samples at 44.1 kHz
    { tagOf ("MAPK"), 4 },          // what the first map measures, int32 MatchFigureKind
    { tagOf ("MAPN"), mapBytes },   // the map on new playing, as the first
    { tagOf ("TCHN"), 8 },          // the reference's signal, int32 ChannelChoice 1..4, and int32 1 when the estimate chose it
};
constexpr size_t knownFieldBytes = fieldCount * 8 + maxToneNameBytes + 8 + 4 + 4 + 4 + mapBytes + 8;
// Room for fields a later version adds within version 3.
constexpr size_t laterFieldBytes = 1 << 20;
// The last date a tone may carry: the end of the year 9999.
constexpr int64_t latestDate = 253402300799999;

// The largest payload a valid blob can have; anything claiming more is refused before inflating.
constexpr size_t maxPayload = 256 + maxPathBytes + tableBytes + fitBytes + mapBytes + knownFieldBytes + laterFieldBytes;
// A band deviation beyond this is no measurement.
constexpr float largestDeviationDb = 400.0f;

// What a state may hold, each bound set over what a training or the controls can make, so no
// state ever saved is refused while none can smuggle in a chain far louder than any trained one.
// Keys: the training's grid (cellDrive, cellFrequency), to float rounding of another machine.
constexpr float keyTolerance = 1.0e-4f;   // relative
// Taps: ten times the training's ceiling (20 dB), for states saved before it. The most hostile
// training we could make without it (white noise as the reference, one click in 8 s through the
// steepest low-pass the band check lets through as the playing) reached 1.5e5, and 1.7e5 before
// the level guard: 15 dB under.
constexpr float largestSavedTap = 10.0f * largestTap;
// Volumes: the sliders' top, +12 dB (3.981); the training's loudness match stays within it.
constexpr float largestVolume = 4.0f;
// Trims: ten times the largest a training makes (20 dB); smaller ones only quieten.
constexpr float largestSavedInputTrim = 10.0f * largestInputTrim;
constexpr float largestSavedTrackTrim = 10.0f * largestTrackTrim;

uint32_t crcOf (const void* data, size_t size)
{
    return (uint32_t) crc32 (crc32 (0L, Z_NULL, 0), (const Bytef*) data, (uInt) size);
}

bool finiteIn (float v, float lo, float hi) { return std::isfinite (v) && v >= lo && v <= hi; }

// Reads little-endian values from a block, remembering whether any read ran past its end.
struct Reader
{
    const uint8_t* p;
    size_t left;
    bool overrun = false;

    bool take (void* dest, size_t n)
    {
        if (n > left)
        {
            overrun = true;
            left = 0;
            return false;
        }
        std::memcpy (dest, p, n);
        p += n;
        left -= n;
        return true;
    }
    uint32_t u32() { uint8_t b[4] {}; take (b, 4); return (uint32_t) b[0] | (uint32_t) b[1] << 8 | (uint32_t) b[2] << 16 | (uint32_t) b[3] << 24; }
    int32_t i32() { return (int32_t) u32(); }
    int64_t i64() { const uint64_t lo = u32(); const uint64_t hi = u32(); return (int64_t) (lo | hi << 32); }
    float f32() { const uint32_t u = u32(); float f; std::memcpy (&f, &u, 4); return f; }
    // The next n bytes as a reader of their own (the caller checked that they are there).
    Reader split (size_t n) { Reader part { p, n }; p += n; left -= n; return part; }
};

void writeMap (juce::MemoryOutputStream& out, const MatchMap& map)
{
    for (const auto& row : map.deviationDb)
        for (const auto& cell : row)
            for (float d : cell)
                out.writeFloat (d);
}

// A map's deviations; false at the first that is not finite or beyond any measurement.
bool readMap (Reader& r, MatchMap& map)
{
    for (auto& row : map.deviationDb)
        for (auto& cell : row)
            for (float& d : cell)
            {
                d = r.f32();
                if (! finiteIn (d, -largestDeviationDb, largestDeviationDb))
                    return false;
            }
    map.ready = true;
    return true;
}

bool onGrid (float key, float grid) { return std::isfinite (key) && std::abs (key - grid) <= keyTolerance * grid; }

// Inflates a raw deflate stream that must fill `out` exactly and end exactly where `in` ends.
bool inflateExactly (const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
{
    z_stream z {};
    if (inflateInit2 (&z, -MAX_WBITS) != Z_OK)
        return false;
    // One byte of room past the end, so a stream that holds more than it claims shows it.
    uint8_t spare = 0;
    z.next_in = const_cast<Bytef*> (in);
    z.avail_in = (uInt) inSize;
    z.next_out = out;
    z.avail_out = (uInt) outSize;
    int result = inflate (&z, Z_FINISH);
    if (result == Z_BUF_ERROR && z.avail_out == 0)
    {
        z.next_out = &spare;
        z.avail_out = 1;
        result = inflate (&z, Z_FINISH);
    }
    const bool exact = result == Z_STREAM_END && z.total_out == outSize && z.avail_in == 0;
    inflateEnd (&z);
    return exact;
}

// Version 3's tagged fields, up to the payload's end. A known tag twice, or at a size it never
// has, does not add up; its value is checked as strictly as the rest of the state.
StateError readFields (Reader& r, SavedState& s)
{
    bool seen[fieldCount] {};
    while (r.left > 0)
    {
        if (r.left < 8)
            return StateError::truncated;
        const uint32_t tag = r.u32();
        const uint32_t bytes = r.u32();
        if (bytes > r.left)
            return StateError::truncated;
        Reader value = r.split (bytes);
        const auto known = std::find_if (std::begin (fields), std::end (fields), [tag] (const FieldKind& f) { return f.tag == tag; });
        if (known == std::end (fields))
            continue;   // a later version's field
        const auto f = (Field) (known - std::begin (fields));
        if (seen[f] || (f != name && bytes != known->bytes))
            return StateError::corrupt;
        seen[f] = true;
        switch (f)
        {
            case name:
            {
                if (bytes == 0 || bytes > known->bytes || ! juce::CharPointer_UTF8::isValidString ((const char*) value.p, (int) bytes))
                    return StateError::badValue;
                s.toneName = juce::String::fromUTF8 ((const char*) value.p, (int) bytes);
                if (! isToneName (s.toneName))
                    return StateError::badValue;
                break;
            }
            case date:
                s.toneDate = value.i64();
                if (s.toneDate <= 0 || s.toneDate > latestDate)
                    return StateError::badValue;
                break;
            case scale:
                s.windowScale = value.f32();
                if (! finiteIn (s.windowScale, 1.0f, 2.0f))
                    return StateError::badValue;
                break;
            case length:
                s.trackLength = value.i32();
                if (s.trackLength <= 0 || s.trackLength > vq::trackCapacity)
                    return StateError::badValue;
                break;
            case figure:
            {
                const int32_t kind = value.i32();
                if (kind < 0 || kind > (int32_t) lastMatchFigureKind)
                    return StateError::badValue;
                if (s.matchMap == nullptr)
                    return StateError::corrupt;   // says what a map measures where none is
                s.matchMap->figure = (MatchFigureKind) kind;
                break;
            }
            case newPlaying:
                s.newPlayingMap = std::make_unique<MatchMap>();
                s.newPlayingMap->figure = MatchFigureKind::newPlaying;
                if (! readMap (value, *s.newPlayingMap))
                    return StateError::badValue;
                break;
            case channel:
            {
                const int32_t signal = value.i32();
                const int32_t automatic = value.i32();
                if (signal < (int32_t) vq::ChannelChoice::left || signal > (int32_t) vq::lastChannelChoice
                    || (automatic != 0 && automatic != 1))
                    return StateError::badValue;
                s.trackChannel = (vq::ChannelChoice) signal;
                s.trackChannelAutomatic = automatic != 0;
                break;
            }
            case fieldCount:
                break;
        }
    }
    return StateError::none;
}
} // namespace

bool isToneName (const juce::String& name)
{
    const auto bytes = name.getNumBytesAsUTF8();
    if (bytes == 0 || bytes > (size_t) maxToneNameBytes)
        return false;
    for (auto c : name)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

juce::MemoryBlock encodeState (const SavedState& s, bool compress)
{
    juce::MemoryOutputStream payload;
    payload.writeInt ((s.modelReady ? 1 : 0) | (s.modelEnabled ? 2 : 0) | (s.loopPlayback ? 4 : 0) | (s.table != nullptr ? 8 : 0));
    payload.writeInt (s.category);
    for (float v : { s.drive, s.frequency, s.outputVolume, s.trackVolume, s.inputTrim, s.trackTrim })
        payload.writeFloat (v);
    payload.writeInt (s.regionStart);
    payload.writeInt (s.regionEnd);
    const auto path = s.trackPath.toUTF8();
    const int pathBytes = std::min ((int) std::strlen (path), maxPathBytes);
    payload.writeInt (pathBytes);
    payload.write (path, (size_t) pathBytes);
    payload.writeInt64 (s.trackSize);
    payload.writeInt64 (s.trackModified);
    if (s.table != nullptr)
        for (int i = 0; i < SavedState::cellCount; ++i)
        {
            payload.writeFloat (s.table[(size_t) i].driveKey);
            payload.writeFloat (s.table[(size_t) i].freqKey);
            for (float tap : s.table[(size_t) i].firTaps)
                payload.writeFloat (tap);
        }
    payload.writeInt ((int) s.fit);
    payload.writeInt (s.matchMap != nullptr ? 1 : 0);
    if (s.matchMap != nullptr)
        writeMap (payload, *s.matchMap);

    // Version 3's fields, each only when kept and within what a reader accepts.
    auto field = [&payload] (Field f, size_t bytes)
    {
        payload.writeInt ((int) fields[f].tag);
        payload.writeInt ((int) bytes);
    };
    if (isToneName (s.toneName))
    {
        const auto utf8 = s.toneName.toUTF8();
        const size_t bytes = std::strlen (utf8);
        field (name, bytes);
        payload.write (utf8, bytes);
    }
    if (s.toneDate > 0 && s.toneDate <= latestDate)
        field (date, 8), payload.writeInt64 (s.toneDate);
    if (finiteIn (s.windowScale, 1.0f, 2.0f))
        field (scale, 4), payload.writeFloat (s.windowScale);
    if (s.trackLength > 0 && s.trackLength <= vq::trackCapacity && s.trackLength >= s.regionEnd)
        field (length, 4), payload.writeInt (s.trackLength);
    if (s.matchMap != nullptr && s.matchMap->figure != MatchFigureKind::inSample)
        field (figure, 4), payload.writeInt ((int) s.matchMap->figure);
    if (s.newPlayingMap != nullptr)
        field (newPlaying, mapBytes), writeMap (payload, *s.newPlayingMap);
    // A track read as anything but its first channel by the player's choice (what older
    // versions read) says so.
    if (s.trackPath.isNotEmpty() && s.trackChannel != vq::ChannelChoice::automatic && s.trackChannel <= vq::lastChannelChoice
        && (s.trackChannel != vq::ChannelChoice::left || s.trackChannelAutomatic))
        field (channel, 8), payload.writeInt ((int) s.trackChannel), payload.writeInt (s.trackChannelAutomatic ? 1 : 0);

    juce::MemoryBlock body;
    if (compress)
    {
        juce::MemoryOutputStream deflated (body, false);
        juce::GZIPCompressorOutputStream zip (deflated, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
        zip.write (payload.getData(), payload.getDataSize());
        zip.flush();
    }
    else
    {
        body.append (payload.getData(), payload.getDataSize());
    }

    juce::MemoryOutputStream out;
    out.write (magic, 4);
    out.writeInt ((int) formatVersion);
    out.writeInt (compress ? (int) deflatedFlag : 0);
    out.writeInt ((int) payload.getDataSize());
    out.writeInt ((int) crcOf (payload.getData(), payload.getDataSize()));
    out.write (body.getData(), body.getSize());
    return out.getMemoryBlock();
}

StateError decodeState (const void* data, size_t size, SavedState& out)
{
    if (data == nullptr || size < (size_t) headerSize)
        return StateError::truncated;
    Reader header { (const uint8_t*) data, size };
    char m[4];
    header.take (m, 4);
    if (std::memcmp (m, magic, 4) != 0)
        return StateError::foreign;
    const uint32_t version = header.u32();
    if (version == 0)
        return StateError::corrupt;
    if (version > formatVersion)
        return StateError::futureVersion;
    const uint32_t flags = header.u32();
    const uint32_t payloadSize = header.u32();
    const uint32_t crc = header.u32();
    if ((flags & ~deflatedFlag) != 0 || payloadSize > maxPayload)
        return StateError::corrupt;

    juce::MemoryBlock payload;
    if ((flags & deflatedFlag) != 0)
    {
        // A cut or damaged stream, one that inflates to more or less than it claims, or bytes
        // after its end: none of it adds up.
        payload.setSize (payloadSize);
        if (! inflateExactly (header.p, header.left, (uint8_t*) payload.getData(), payloadSize))
            return StateError::corrupt;
    }
    else
    {
        if (header.left < payloadSize)
            return StateError::truncated;
        if (header.left > payloadSize)
            return StateError::corrupt;
        payload.append (header.p, payloadSize);
    }
    if (crcOf (payload.getData(), payload.getSize()) != crc)
        return StateError::corrupt;

    Reader r { (const uint8_t*) payload.getData(), payload.getSize() };
    SavedState s;
    const uint32_t bits = r.u32();
    if ((bits & ~15u) != 0)
        return StateError::badValue;
    s.modelReady = (bits & 1) != 0;
    s.modelEnabled = (bits & 2) != 0;
    s.loopPlayback = (bits & 4) != 0;
    const bool hasTable = (bits & 8) != 0;
    s.category = r.i32();
    s.drive = r.f32();
    s.frequency = r.f32();
    s.outputVolume = r.f32();
    s.trackVolume = r.f32();
    s.inputTrim = r.f32();
    s.trackTrim = r.f32();
    s.regionStart = r.i32();
    s.regionEnd = r.i32();
    const int32_t pathBytes = r.i32();
    if (r.overrun)
        return StateError::truncated;
    if (pathBytes < 0 || pathBytes > maxPathBytes)
        return StateError::badValue;
    juce::HeapBlock<char> path ((size_t) pathBytes + 1, true);
    r.take (path.get(), (size_t) pathBytes);
    s.trackPath = juce::String::fromUTF8 (path.get(), pathBytes);
    s.trackSize = r.i64();
    s.trackModified = r.i64();
    if (r.overrun)
        return StateError::truncated;

    const size_t tail = version >= 2 ? fitBytes : 0;
    if (hasTable)
    {
        if (r.left < tableBytes + tail)
            return StateError::truncated;
        if (version == 1 && r.left != tableBytes)
            return StateError::corrupt;
        s.table.reset (new ModelCell[(size_t) SavedState::cellCount]);
        for (int i = 0; i < SavedState::cellCount; ++i)
        {
            auto& cell = s.table[(size_t) i];
            cell.driveKey = r.f32();
            cell.freqKey = r.f32();
            for (float& tap : cell.firTaps)
            {
                tap = r.f32();
                if (! finiteIn (tap, -largestSavedTap, largestSavedTap))
                    return StateError::badValue;
            }
            // Keys off the grid would let the interpolation reach past the trained cells.
            if (! onGrid (cell.driveKey, cellDrive (i / vq::freqColumns)) || ! onGrid (cell.freqKey, cellFrequency (i % vq::freqColumns)))
                return StateError::badValue;
        }
    }
    else if ((version == 1 && r.left != 0) || s.modelReady)
    {
        return StateError::corrupt;
    }

    s.fit = FitMode::classic;   // the only fit before version 2
    if (version >= 2)
    {
        const int32_t fit = r.i32();
        const int32_t hasMap = r.i32();
        if (r.overrun)
            return StateError::truncated;
        if (fit < 0 || fit > (int32_t) lastFitMode || (hasMap != 0 && hasMap != 1))
            return StateError::badValue;
        s.fit = (FitMode) fit;
        if (hasMap != 0)
        {
            if (r.left < mapBytes)
                return StateError::truncated;
            s.matchMap = std::make_unique<MatchMap>();
            if (! readMap (r, *s.matchMap))
                return StateError::badValue;
        }
        if (version == 2 && r.left != 0)
            return StateError::corrupt;
    }
    if (version >= 3)
        if (const auto why = readFields (r, s); why != StateError::none)
            return why;

    const bool valuesOk = s.category >= 0 && s.category <= (int32_t) DistortionCategory::lead
                          && finiteIn (s.drive, vq::minDrive, vq::maxDrive)
                          && finiteIn (s.frequency, vq::minDetailFrequency, vq::maxDetailFrequency)
                          && finiteIn (s.outputVolume, 0.0f, largestVolume) && finiteIn (s.trackVolume, 0.0f, largestVolume)
                          && finiteIn (s.inputTrim, 0.0f, largestSavedInputTrim)
                          && finiteIn (s.trackTrim, 0.0f, largestSavedTrackTrim)
                          && s.regionStart >= 0 && s.regionEnd >= 0 && s.regionStart <= s.regionEnd
                          && s.regionEnd <= vq::trackCapacity && s.trackSize >= 0
                          && (s.trackLength == 0 || s.regionEnd <= s.trackLength);
    if (! valuesOk)
        return StateError::badValue;

    out = std::move (s);
    return StateError::none;
}

SavedState captureState (const Quorvana& model)
{
    SavedState s;
    s.modelReady = model.modelReady.load() != 0;
    s.modelEnabled = model.modelEnabled.load() != 0;
    s.loopPlayback = model.loopPlayback.load() != 0;
    s.category = std::clamp (model.distortionCategory.load(), 0, (int32_t) DistortionCategory::lead);
    std::tie (s.drive, s.frequency) = model.getModelParameters();
    s.outputVolume = model.outputVolume.load();
    s.trackVolume = model.trackVolume.load();
    s.inputTrim = model.inputTrim.load();
    s.trackTrim = model.trackTrim.load();
    if (model.trackLength.load() > 0)
    {
        s.regionStart = model.regionStart.load();
        s.regionEnd = model.regionEnd.load();
    }
    s.fit = model.fitMode.load();
    if (s.modelReady)
    {
        s.table.reset (new ModelCell[(size_t) SavedState::cellCount]);
        model.copyTable (s.table.get());
        if (auto map = std::make_unique<MatchMap>(); model.copyMatchMap (*map))
            s.matchMap = std::move (map);
        if (auto map = std::make_unique<MatchMap>(); model.copyNewPlayingMap (*map))
            s.newPlayingMap = std::move (map);
    }
    return s;
}

void applyState (const SavedState& s, Quorvana& model)
{
    model.distortionCategory = s.category;
    model.outputVolume = s.outputVolume;
    model.trackVolume = s.trackVolume;
    model.loopPlayback = s.loopPlayback ? 1 : 0;
    model.modelEnabled = s.modelEnabled ? 1 : 0;
    model.fitMode = s.fit;
    if (s.modelReady && s.table != nullptr)
    {
        model.installModel (s.table.get(), s.inputTrim, s.trackTrim, s.drive, s.frequency, s.matchMap.get(),
                            s.newPlayingMap.get());
    }
    else
    {
        model.clearModel();
        model.modelEnabled = s.modelEnabled ? 1 : 0;
        model.setModelParameters (s.drive, s.frequency);
    }
}
