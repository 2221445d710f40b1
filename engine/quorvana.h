#pragma once

#include "analysis/note_range.h"
#include "analysis/training_options.h"
#include "engine/filters.h"
#include "engine/notices.h"
#include "engine/scales.h"
#include "engine/track_overview.h"
#include "engine/wake_signal.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <utility>

// Fixed sizes of the engine.
namespace vq
{
constexpr int internalRate = 44100;
constexpr int frameSize = 16;
constexpr int ringSize = 16384;
constexpr int ringMask = ringSize - 1;
constexpr int trackCapacity = 39690000;     // 900 s
constexpr int recordingCapacity = 5292000;  // 120 s
constexpr int driveRows = 32;
constexpr int freqColumns = 16;
constexpr int spectrumBins = 4096;
constexpr int minTrackLength = 16384;

// Low-pass in front of the waveshaper for a drive: 8000000/drive within [5000, 19845] Hz, so
// the harder the drive, the less top end reaches the clipper.
float preLowPassFrequency (float drive) noexcept;

// The two filters in front of the waveshaper for a drive and a pre-high-pass frequency: the
// live chain and every table cell are designed by this one rule.
void designPreFilters (float drive, float frequency, BiquadObjExec& highPass, BiquadObjExec& lowPass);
} // namespace vq

// The rough distortion of the reference, as the player answers the category question; the
// values are what distortionCategory holds.
enum class DistortionCategory : int32_t
{
    clean = 0,
    crunch = 1,
    lead = 2
};

struct ModelCell
{
    float driveKey = 0.0f;
    float freqKey = 20.0f;
    float firTaps[firLength] {};
};

// How closely a cell's equaliser brings its simulated output to the reference: the level of each
// third-octave band from 100 Hz to 10 kHz against the reference's, in dB, after taking out the
// mean over the bands (the output volume sets the overall level, not the equaliser).
constexpr int matchBandCount = 21;

// What a match map measures: the fit on the spectra it was chosen on (every map before the
// figure on new playing was measured), or an estimate on playing the fit never saw.
enum class MatchFigureKind : int32_t
{
    inSample = 0,
    newPlaying = 1
};
// The last value above: a saved state accepts every kind up to it.
constexpr MatchFigureKind lastMatchFigureKind = MatchFigureKind::newPlaying;

// Per cell, the band deviations of its final taps (mean removed). A plain value: the model owns
// one with its table, the training fills one, the saved state carries one.
struct MatchMap
{
    bool ready = false;
    MatchFigureKind figure = MatchFigureKind::inSample;
    float deviationDb[vq::driveRows][vq::freqColumns][matchBandCount] {};
};

// The part of the chain that the two model parameters set. Writers publish whole sets; the
// thread that runs the chain picks up the newest one at a frame boundary.
struct ChainDesign
{
    BiquadObjExec preHighPass;
    BiquadObjExec preLowPass;
    float driveGain = 1.0f;
    float firTaps[firLength] {};
};

// Single-writer, single-reader hand-over of ChainDesign without waiting: the writer fills its
// back slot and swaps it with the middle one; the reader swaps its front slot with the middle
// one when a new set is flagged. Neither side ever touches a slot the other may be using.
class ChainDesignExchange
{
public:
    explicit ChainDesignExchange (const ChainDesign& initial) noexcept;
    void publish (const ChainDesign& design) noexcept;   // writer side (serialised by the caller)
    const ChainDesign* takeNewest() noexcept;            // reader side: nullptr when nothing new

private:
    static constexpr int newFlag = 4;
    ChainDesign slots[3];
    int back = 0;
    int front = 2;
    std::atomic<int> middle { 1 };
};

// The engine state of one processor: the reference track and its playback, the recording, the
// trained model table, and the chain the audio thread runs. Its operations hold the rules for
// what may change when; the window, the tool and the tests call them instead of setting flags.
class Quorvana
{
public:
    Quorvana();
    Quorvana (const Quorvana&) = delete;
    Quorvana& operator= (const Quorvana&) = delete;

    void resetModel();
    bool loadTrack (const float* samples, uint32_t count, const char* name);
    // Without a model the values are only kept (clamped to the sliders), for the model to come.
    void setModelParameters (float drive, float frequency);
    // The drive and pre-high-pass frequency last set: with a model, those it plays.
    std::pair<float, float> getModelParameters() const;

    // Transport. Playback only starts with a track that is not being replaced; returns whether
    // it plays now.
    bool togglePlayback();
    void toggleLoop();
    // The region in samples of the track, stored in order, inside the track and at least one
    // sample long; a play position outside it moves to its nearer end. The window gives it as
    // fractions of the track.
    void setRegion (int startSample, int endSample);
    void setRegionFraction (float startFraction, float endFraction);
    // Moves the play position, kept inside the region; the very end of the track stops playback.
    void seek (float fraction);
    void rewind();   // to the region's start
    float regionStartFraction() const;
    float regionEndFraction() const;
    float positionFraction() const;

    // Recording: the training thread starts and stops it; an offline caller hands over a whole
    // recording with loadRecording, which leaves it ready to train.
    void startRecording();
    bool recordingIsFull() const;
    void loadRecording (const float* samples, int count);
    // Makes the recording buffer if there is none yet; never on the audio thread.
    void prepareRecording();
    void toggleModel();

    // A whole model at once, under the design lock, so nobody sees a table half replaced: the
    // copy for saving, and the swap that installs a trained or restored model and publishes it
    // at (drive, frequency).
    void copyTable (ModelCell* dest) const;
    void clearModel();   // no model: empty table, not ready, the untrained chain published
    // The map, when given and ready, becomes the installed table's match figures; else it has none.
    // The same for the second map, the figures on new playing, where a training measured them.
    void installModel (const ModelCell* table, float newInputTrim, float newTrackTrim, float drive, float frequency,
                       const MatchMap* map = nullptr, const MatchMap* newPlayingMap = nullptr);
    // The installed model's match figures; false (dest untouched) when it has none.
    bool copyMatchMap (MatchMap& dest) const;
    bool copyNewPlayingMap (MatchMap& dest) const;
    // The notes of the region and of the take the installed model was trained on, for the words
    // on what the take covered; unknown for a restored model and for fits that read no pitch.
    // Installing or clearing a model forgets them; a training sets them after installing.
    void setTrainedNotes (const NoteRange& reference, const NoteRange& take);
    std::pair<NoteRange, NoteRange> getTrainedNotes() const;

    // Copies of values that several threads write; read on the message thread or in the
    // training thread.
    ChainDesign getPublishedDesign() const;
    std::thread::id lastDesignWriter() const;   // which thread last published: never the audio thread
    float getPreHighPassFrequency() const;
    void getTrackName (char* dest, int destSize) const;
    // The track's peak envelope (vq::peakEnvelope over vq::overviewBins, relative to the track's
    // peak), made by loadTrack on the importing thread; zeros before the first track.
    void getTrackOverview (float* dest) const;

    // The audio thread calls these around every frame; other threads call
    // waitForFrameBoundary after lowering a flag to be sure no frame still sees the old value.
    // False when a frame stalled for two seconds and may still be running.
    void beginFrame() noexcept { frameSequence.fetch_add (1); }
    void endFrame() noexcept   { frameSequence.fetch_add (1); }
    bool waitForFrameBoundary() const;

    // Renderer side, once per frame: loads the newest published design into the running
    // records and hands the equaliser over to it (see tapsHandedOver).
    void pullChainDesign() noexcept;

    std::atomic<int32_t> trackLength { 0 };
    std::atomic<int32_t> trackBusy { 0 };   // samples being replaced: nobody plays them meanwhile
    std::atomic<uint32_t> trackSerial { 0 }; // tracks loaded so far: a viewer copies each overview once
    std::atomic<uint32_t> modelSerial { 0 }; // models installed or cleared so far: a viewer copies each map once
    char trackName[48] {};
    std::atomic<int32_t> regionStart { 0 };
    std::atomic<int32_t> regionEnd { 1 };
    std::atomic<int32_t> loopPlayback { 0 };
    std::atomic<int32_t> playPosition { 0 };
    std::atomic<int32_t> isPlaying { 0 };
    std::atomic<float> trackVolume { 1.0f };
    std::atomic<float> outputVolume { 1.0f };
    // Sized to the imported track and swapped in whole by loadTrack while no frame plays it;
    // nullptr until the first track. The recording is made when the first recording starts.
    float* track = nullptr;
    float* recording = nullptr;
    float referenceSpectrum[vq::spectrumBins];
    ModelCell modelTable[vq::driveRows][vq::freqColumns];
    std::atomic<int32_t> isRecording { 0 };
    std::atomic<int32_t> recordedSamples { 0 };
    std::atomic<int32_t> isTraining { 0 };
    std::atomic<float> trainingProgress { 0.0f };
    // Raised to stop a training; whoever starts a training job lowers it first (never the job
    // itself, or a cancel arriving before the job began would be lost).
    std::atomic<bool> cancelTraining { false };
    std::atomic<float> recordingLevel { 0.0f };
    std::atomic<int32_t> modelReady { 0 };
    std::atomic<int32_t> distortionCategory { 0 };
    // How the trainings fit the table; set from the fit that made a trained or restored model.
    std::atomic<FitMode> fitMode { FitMode::tone };

    // Running records of the chain: state and working coefficients belong to the thread that
    // runs the chain (the audio thread, or the training thread while isTraining is set).
    BiquadObjExec preHighPass;
    BiquadObjExec preLowPass;
    BiquadObjExec postHighPass;
    FIRExecObj matchFir;

    std::atomic<float> driveGain { 1.0f };   // the published drive, for display
    std::atomic<float> inputTrim { 1.0f };
    std::atomic<float> trackTrim { 1.0f };
    std::atomic<int32_t> modelEnabled { 1 };

    float runningDrive = 1.0f;  // drive of the design the renderer runs

    // The equaliser's ring holds what the waveshaper made under the design it had then. After a
    // jump, those samples would meet taps made for another level, up to 40 dB too loud for a few
    // tens of milliseconds; so new taps take over lag by lag (pullChainDesign). Lags below tapsHandedOver already run incomingTaps, the rest what ran
    // before. Renderer side only.
    float incomingTaps[firLength] {};
    int32_t tapsHandedOver = firLength;
    // Samples over which the oversampler's filters blend one drive's shaping into the next, at
    // the base rate; set by the processor when it is prepared.
    int32_t oversamplerSpan = 0;

    // What the import and training threads have to tell the user (one per processor instance).
    NoticeSlot notices;

    // Posted when the drive, the detail or the model switch may have moved (and by the processor
    // for the volume and the host's changes), so the session's thread wakes only on a change.
    WakeSignal controlsChanged;

    // Held while the track samples are rewritten (import) or analysed (training), so an import
    // and a training started at the same time never meet in the middle of the track.
    std::mutex trackLock;

private:
    std::unique_ptr<float[]> trackStorage;
    // Tracks replaced while a stalled frame might still have been reading them: kept until a
    // later frame boundary shows that no frame can, or until the model goes.
    std::vector<std::unique_ptr<float[]>> retiredTracks;
    std::unique_ptr<float[]> recordingStorage;
    mutable std::mutex parameterLock;  // serialises the writers of the design; never taken by audio
    ChainDesign published;
    float keptDrive = 1.0f, keptFrequency = 400.0f;   // under parameterLock: the last set, model or not
    float trackOverview[vq::overviewBins] {};   // under parameterLock, with trackName
    MatchMap matchMap;                          // under parameterLock, with the table
    MatchMap newPlayingMap;                     // under parameterLock, with the table
    NoteRange trainedReference, trainedTake;    // under parameterLock, with the table
    std::thread::id designWriter;
    ChainDesignExchange exchange;
    std::atomic<uint32_t> frameSequence { 0 };
};
