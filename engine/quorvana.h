#pragma once

#include "editor/PopupSlots.h"
#include "engine/filters.h"

#include <atomic>
#include <cstdint>
#include <mutex>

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

// Slider position 0..1 to drive gain (0.5 .. 70000) and to pre-high-pass frequency (60 .. 1200 Hz).
float driveForPosition (float v) noexcept;
float frequencyForPosition (float v) noexcept;
} // namespace vq

struct ModelCell
{
    float driveKey = 0.0f;
    float freqKey = 20.0f;
    float firTaps[firLength] {};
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

class Quorvana
{
public:
    Quorvana();
    Quorvana (const Quorvana&) = delete;
    Quorvana& operator= (const Quorvana&) = delete;

    void resetModel();
    bool loadTrack (const float* samples, uint32_t count, const char* name);
    void setModelParameters (float drive, float frequency);

    // Copies of values that several threads write; read on the message thread or in the
    // training thread.
    ChainDesign getPublishedDesign() const;
    float getPreHighPassFrequency() const;
    void getTrackName (char* dest, int destSize) const;

    // The audio thread calls these around every frame; other threads call
    // waitForFrameBoundary after lowering a flag to be sure no frame still sees the old value.
    void beginFrame() noexcept { frameSequence.fetch_add (1); }
    void endFrame() noexcept   { frameSequence.fetch_add (1); }
    void waitForFrameBoundary() const;

    // Renderer side: loads the newest published design into the running records.
    void pullChainDesign() noexcept;

    std::atomic<int32_t> trackLength { 0 };
    std::atomic<int32_t> trackBusy { 0 };   // samples being replaced: nobody plays them meanwhile
    char trackName[48] {};
    std::atomic<int32_t> regionStart { 0 };
    std::atomic<int32_t> regionEnd { 1 };
    std::atomic<int32_t> loopPlayback { 0 };
    std::atomic<int32_t> playPosition { 0 };
    std::atomic<int32_t> isPlaying { 0 };
    std::atomic<float> trackVolume { 1.0f };
    std::atomic<float> outputVolume { 1.0f };
    float track[vq::trackCapacity];
    float recording[vq::recordingCapacity];
    float referenceSpectrum[vq::spectrumBins];
    ModelCell modelTable[vq::driveRows][vq::freqColumns];
    std::atomic<int32_t> isRecording { 0 };
    std::atomic<int32_t> recordedSamples { 0 };
    std::atomic<int32_t> isTraining { 0 };
    std::atomic<float> trainingProgress { 0.0f };
    std::atomic<bool> cancelTraining { true };
    std::atomic<float> recordingLevel { 0.0f };
    std::atomic<int32_t> modelReady { 0 };
    std::atomic<int32_t> distortionCategory { 0 };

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

    // Messages of the import and training threads to the window (one per processor instance).
    PopupSlots popups;

    // Held while the track samples are rewritten (import) or analysed (training), so an import
    // and a training started at the same time never meet in the middle of the track.
    std::mutex trackLock;

private:
    mutable std::mutex parameterLock;  // serialises the writers of the design; never taken by audio
    ChainDesign published;
    ChainDesignExchange exchange;
    std::atomic<uint32_t> frameSequence { 0 };
};
