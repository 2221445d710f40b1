#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <memory>

// Asked between chunks, and by a guarded stream before each read; true ends the work early.
using StopCheck = std::function<bool()>;

// A stream over another whose reads end for good once the work is asked to stop or a budget of
// bytes is spent: every read then gives nothing and the stream says it is exhausted. Loops that
// walk a file's bytes inside the framework's readers and the codec libraries, where no stop can
// be asked for, then end at their next read.
class GuardedInputStream : public juce::InputStream
{
public:
    GuardedInputStream (std::unique_ptr<juce::InputStream> source, int64_t budget, StopCheck shouldStop);

    // Allows `more` bytes on top of those already read.
    void allowMore (int64_t more) noexcept;
    // Whether reads are refused now: the stop was asked, or the budget is spent.
    bool isCut() const noexcept { return cut; }
    int64_t bytesRead() const noexcept { return readSoFar; }

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;
    void skipNextBytes (juce::int64 numBytesToSkip) override;

private:
    std::unique_ptr<juce::InputStream> source;
    StopCheck shouldStop;
    int64_t budget;
    int64_t readSoFar = 0;
    bool cut = false;
};

// The reader's input when it reads through a guarded stream, else null.
GuardedInputStream* guardedInputOf (const juce::AudioFormatReader& reader) noexcept;
