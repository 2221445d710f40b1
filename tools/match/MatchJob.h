#pragma once

#include "io/SafeFile.h"
#include "tools/match/MatchOptions.h"

#include <ostream>

class NewProjectAudioProcessor;
class Quorvana;

// The whole offline job: import the reference, take the recording, train, apply the parameters,
// then export, dump and render as asked. A summary goes to out; the progress bar and every
// failure (with the texts the application's popups show) go to err. Returns the exit status:
// 0 done, 1 failed, 2 an argument that only the files could prove wrong (the region).
int runMatchJob (const MatchOptions& options, std::ostream& out, std::ostream& err);

// The same on a processor the caller made (fresh, as the application starts), which keeps the
// trained model afterwards.
int runMatchJob (const MatchOptions& options, NewProjectAudioProcessor& processor, std::ostream& out, std::ostream& err);

// The 32 x 16 table as raw little-endian float32, row-major; per cell driveKey, freqKey, taps.
// Written with writeFileAtomically: a failure leaves any earlier dump as it was.
FileWriteResult writeTableDump (const Quorvana& model, const juce::File& file);

// Why a rendering was not written: the playing file could not be read, or the write failed (then
// any earlier file at the output is left as it was).
struct RenderResult
{
    bool inputRead = true;
    FileWriteResult write;

    bool ok() const noexcept { return inputRead && write.ok(); }
};

// Plays the file through the processor at the file's own rate and writes a 32-bit float WAV
// with the file's channel count (at most two).
RenderResult renderThroughProcessor (NewProjectAudioProcessor& processor, const juce::File& input, const juce::File& output,
                                     int blockSize = 512);
