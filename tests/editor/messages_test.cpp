// The words the window and the tool give each engine notice.
#include "editor/Messages.h"
#include "io/TrackImport.h"

#include <gtest/gtest.h>

TEST (Messages, EachNoticeHasItsPopup)
{
    const struct
    {
        Notice notice;
        uint32_t detail;
        const char* title;
        const char* content;
        int icon;
        bool question;
    } cases[] = {
        { Notice::trackImportFailed, (uint32_t) ImportFailure::unreadable, "Track import error",
          "Error in importing the selected track. It is not an audio file this application can read: "
          "choose a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file.", 2, false },
        { Notice::trackImportFailed, (uint32_t) ImportFailure::tooShort, "Track import error",
          "Error in importing the selected track. It is too short: a track must be at least 0.56 seconds long.", 2, false },
        { Notice::trackImportFailed, (uint32_t) ImportFailure::silent, "Track import error",
          "Error in importing the selected track. It is silent: there is no sound in it to match.", 2, false },
        // A reason this build does not know reads as the general one.
        { Notice::trackImportFailed, 77, "Track import error",
          "Error in importing the selected track. It is not an audio file this application can read: "
          "choose a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file.", 2, false },
        { Notice::trainingRegionTooShort, 0, "Model computation error",
          "Error in computing the Quorvana model. The selected region of the track is too short: "
          "choose a region of at least 0.56 seconds.", 2, false },
        { Notice::trackLoaded, 0, "Track Loaded!",
          "Provide a rough estimate of the track's level of distortion for Quorvana. This is just a suggestion to help the model, but it won't restrict its range.", 1, true },
        // A track longer than a reference can be says where it was cut before the question.
        { Notice::trackLoaded, 39690000, "Track Loaded!",
          "The track was cut at 15:00 (900 s): a reference track can be at most that long, and the rest of it was left out.\n\n"
          "Provide a rough estimate of the track's level of distortion for Quorvana. This is just a suggestion to help the model, but it won't restrict its range.", 1, true },
        { Notice::trainingFailed, 0, "Model computation error",
          "Error in computing the Quorvana model. Try recording your playing at a higher volume and for more time.", 2, false },
        { Notice::trainingNotStarted, 0, "Model computation error", "Unknown error in starting the playing-analysis phase.", 2, false },
        { Notice::trainingSilentTake, 0, "Silent take",
          "Nothing reached the input while you recorded: the take is silent. Check that the input is not muted "
          "(Options > Audio/MIDI Settings), that the audio device and the input channel your guitar is on are chosen "
          "there, and that the guitar's volume is up; then record again.", 2, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.content);
        Popup p;
        ASSERT_TRUE (popupFor (c.notice, p, c.detail));
        EXPECT_EQ (p.title, c.title);
        EXPECT_EQ (p.content, c.content);
        EXPECT_EQ (p.iconType, c.icon);
        EXPECT_EQ (p.isQuestion, c.question);
        if (c.question)
        {
            EXPECT_EQ (p.option0, "Clean");
            EXPECT_EQ (p.option1, "Crunch");
            EXPECT_EQ (p.option2, "Lead");
        }
    }
    Popup bands;
    ASSERT_TRUE (popupFor (Notice::trainingBandsMissing, bands, 0b1100));
    EXPECT_EQ (bands.title, "Model computation error");
    EXPECT_EQ (bands.content, "Error in computing the Quorvana model. The recording has almost no sound around 1 kHz and 2 kHz. "
                              "Try recording your playing with the guitar's volume and tone controls turned up.");
    Popup none;
    EXPECT_FALSE (popupFor (Notice::none, none));
}

TEST (Messages, ALaterNoticeReplacesOneNotYetTaken)
{
    NoticeSlot slot;
    EXPECT_FALSE (slot.isPending());
    slot.post (Notice::trainingBandsMissing, 7);
    slot.post (Notice::trackLoaded);
    EXPECT_TRUE (slot.isPending());
    uint32_t detail = 99;
    EXPECT_EQ (slot.take (&detail), Notice::trackLoaded);
    EXPECT_EQ (detail, 0u);   // never the detail of the notice it replaced
    EXPECT_EQ (slot.take(), Notice::none);
}

// The words on the region's notes and on what a take covered of them, as the window and the
// tool say them.
TEST (Messages, NotesAndCoverageInAGuitaristsWords)
{
    const struct { const char* name; NoteRange notes; const char* words; } registers[] = {
        { "lead lines", { 330.0f, 560.0f, 880.0f }, "mostly E4 to A5: lead lines high on the neck" },
        { "the low strings", { 82.4f, 110.0f, 147.0f }, "mostly E2 to D3: power chords and rhythm on the low strings" },
        { "the middle", { 196.0f, 247.0f, 294.0f }, "mostly G3 to D4: the middle of the neck" },
        { "one note", { 184.0f, 185.0f, 186.0f }, "mostly F#3: the middle of the neck" },
        { "no notes", {}, "" },
    };
    for (const auto& c : registers)
        EXPECT_EQ (registerText (c.notes), c.words) << c.name;

    const NoteRange reference { 330.0f, 500.0f, 1760.0f };
    const struct { const char* name; NoteRange take; const char* words; } coverages[] = {
        { "all", { 320.0f, 500.0f, 1800.0f }, "the take covers all of the reference's notes, 330 Hz to 1.8 kHz" },
        { "lower", { 110.0f, 200.0f, 440.0f }, "the take covers 330 Hz to 440 Hz of the reference's notes; above that the match is a guess" },
        { "higher", { 660.0f, 900.0f, 2000.0f }, "the take covers 660 Hz to 1.8 kHz of the reference's notes; below that the match is a guess" },
        { "inside", { 440.0f, 500.0f, 1000.0f }, "the take covers 440 Hz to 1 kHz of the reference's notes; outside that the match is a guess" },
        { "apart", { 82.0f, 110.0f, 220.0f }, "the take shares none of the reference's notes, 330 Hz to 1.8 kHz: the match is a guess" },
        { "no take", {}, "" },
    };
    for (const auto& c : coverages)
        EXPECT_EQ (coverageText (reference, c.take), c.words) << c.name;

    EXPECT_EQ (driftText (RegisterDrift::below),
               "you are playing well below the reference: play its part, or higher up the neck, for a closer match");
    EXPECT_EQ (driftText (RegisterDrift::above),
               "you are playing well above the reference: play its part, or lower down the neck, for a closer match");
    EXPECT_EQ (driftText (RegisterDrift::near), "");
    EXPECT_EQ (driftText (RegisterDrift::unknown), "");
}

TEST (Messages, TheRegionsContentInWords)
{
    const std::string after = " under the guitar: the match hears them as part of the tone; for the closest match, choose a passage where "
                              "the guitar plays alone";
    const struct { bool drums, bass; uint32_t unread; std::string text; } cases[] = {
        { false, false, 0u, "" },
        { true, true, 0u, "drums and bass" + after },
        { true, false, (1u << 17) | (1u << 18) | (1u << 19) | (1u << 20),
          "drums" + after + ". They own these bands more than the guitar does: above 4 kHz" },
        { false, true, 0x3u | (1u << 9), "a bass" + after + ". They own these bands more than the guitar does: below 160 Hz, around 800 Hz" },
        { true, true, (1u << 14) | (1u << 15), "drums and bass" + after + ". They own these bands more than the guitar does: 2.5 kHz to 3.15 kHz" },
    };
    for (const auto& c : cases)
    {
        RegionContent content;
        content.drums = c.drums;
        content.bass = c.bass;
        content.unreadBands = c.unread;
        EXPECT_EQ (regionContentText (content).toStdString(), c.text);
    }
}
