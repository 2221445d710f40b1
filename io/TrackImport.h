#pragma once

#include "analysis/guitar_share.h"
#include "analysis/model_fit.h"
#include "engine/quorvana.h"
#include "io/AudioDecode.h"

#include <juce_audio_formats/juce_audio_formats.h>

enum class ImportResult
{
    loaded,       // the model holds the new track
    failed,       // nothing usable in the file; the model keeps its previous track
    stopped,      // asked to stop; the model is untouched and nothing is to be shown
    nothingToDo   // no model, no path, or no file there
};

// Why an import failed; the failure notice carries it as its detail, so the user is told what
// was actually wrong with the file.
enum class ImportFailure : uint32_t
{
    unreadable = 0,   // no registered format decodes it
    tooShort = 1,     // shorter than minImportLength at 44.1 kHz
    silent = 2        // it decodes, but holds nothing but zeros
};

// What the user is told of an import besides its result.
struct ImportDetail
{
    ImportFailure why = ImportFailure::unreadable;   // of a failed import
    int cutAt = 0;   // of a loaded one: the samples kept of a longer track (vq::trackCapacity); 0 when whole
    bool stereo = false;                               // the source has two channels or more
    vq::ChannelChoice channel = vq::ChannelChoice::left;   // the signal kept: never automatic
};

// The signal of a stereo reader holding the most guitar, from excerpts through its first
// `length` frames (see vq::pickChannel); the first channel for a mono one.
vq::ChannelChoice chooseChannel (juce::AudioFormatReader& reader, int64_t length, const StopCheck& shouldStop);

// Shortest track the import takes: one region a training accepts, so that a track that
// loads can always be trained on.
constexpr int minImportLength = minTrainingLength;

// Imports one track: the chosen signal of a stereo file (automatic: the one holding the most
// guitar; a mono file has only its channel), converted to 44.1 kHz, handed to the model's loadTrack. A file
// the model would refuse (too short, silent) is turned away before loadTrack is called, so a
// failed import never costs the user the track already loaded. `detail` (when given) says what was
// wrong with a file that failed, and where a longer track was cut.
ImportResult importTrackFromReader (juce::AudioFormatReader& reader, const juce::String& name,
                                    Quorvana& model, const StopCheck& shouldStop, ImportDetail* detail = nullptr,
                                    vq::ChannelChoice channel = vq::ChannelChoice::automatic);

// The whole import of a file: the first registered format that claims the file and yields a
// reader decodes it; the track is named after the file without its extension. A stop asked
// while the file is opened counts as a stop, not a failure.
ImportResult importTrackFile (juce::AudioFormatManager& formats, const juce::File& file,
                              Quorvana* model, const StopCheck& shouldStop, ImportDetail* detail = nullptr,
                              vq::ChannelChoice channel = vq::ChannelChoice::automatic);

// Posts what the user is to be told of a result: the failure with its reason, the loaded track
// (whose category question follows, with where it was cut, if it was), or nothing.
void postImportResult (NoticeSlot& notices, ImportResult result, const ImportDetail& detail = {});
