// libFuzzer target: decode-and-load of a track from memory. The first byte picks the format
// the way a file's extension does in the application; the rest is the file.

#include "io/TrackImport.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace
{
juce::AudioFormat* formatFor (uint8_t selector)
{
    static juce::WavAudioFormat wav;
    static juce::AiffAudioFormat aiff;
    static juce::FlacAudioFormat flac;
    static juce::OggVorbisAudioFormat ogg;
    static juce::MP3AudioFormat mp3;
    juce::AudioFormat* formats[] = { &wav, &aiff, &flac, &ogg, &mp3 };
    return formats[selector % 5];
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // One model for the whole run, as the application has one; a failed import must leave it usable.
    static Quorvana* model = new Quorvana();
    if (size < 1)
        return 0;

    // Through the same check the application opens files with.
    auto reader = createCheckedReader (*formatFor (data[0]),
                                       std::make_unique<juce::MemoryInputStream> (data + 1, size - 1, false));
    if (reader == nullptr)
        return 0;

    // Bound the work per input: a header may promise hours of audio that is not there.
    int chunks = 0;
    const auto result = importTrackFromReader (*reader, "fuzz", *model, [&chunks] { return ++chunks > 48; });

    const int length = model->trackLength.load();
    if (length < 0 || length > vq::trackCapacity)
        __builtin_trap();
    // An accepted track is played and trained on as it is: every sample must be a number.
    if (result == ImportResult::loaded)
        for (int i = 0; i < length; ++i)
            if (! std::isfinite (model->track[i]))
                __builtin_trap();
    return 0;
}
