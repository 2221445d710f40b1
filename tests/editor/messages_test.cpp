// The words the window and the tool give each engine notice.
#include "editor/Messages.h"

#include <gtest/gtest.h>

TEST (Messages, EachNoticeHasItsPopup)
{
    const struct
    {
        Notice notice;
        const char* title;
        const char* content;
        int icon;
        bool question;
    } cases[] = {
        { Notice::trackImportFailed, "Track import error",
          "Error in importing the selected track. Format must be wav or mp3 and lenght must be at least 5 seconds.", 2, false },
        { Notice::trackLoaded, "Track Loaded!",
          "Provide a rough estimate of the track's level of distortion for Quorvana. This is just a suggestion to help the model, but it won't restrict its range.", 1, true },
        { Notice::trainingFailed, "Model computation error",
          "Error in computing the Quorvana model. Try recording your playing at a higher volume and for more time.", 2, false },
        { Notice::trainingNotStarted, "Model computation error", "Unknown error in starting the playing-analysis phase.", 2, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        Popup p;
        ASSERT_TRUE (popupFor (c.notice, p));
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
