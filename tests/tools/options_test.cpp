/*
 * Tests parseMatchOptions on command lines split at spaces. One test fills every field from a
 * single line and checks that relative paths resolve against the working directory. It then parses
 * more lines into the same MatchOptions and checks that flags and defaults are reset, that
 * --model, --region auto and --help work, and that --help is accepted without the usual required
 * files. The other test runs a table of bad lines and checks that each is refused with an error
 * naming the reason.
 */
#include "tools/match/MatchOptions.h"

#include <gtest/gtest.h>

namespace
{
// Splits only at single spaces and uses no quote characters, so no test path can contain a space.
juce::StringArray split (const char* line)
{
    return juce::StringArray::fromTokens (line, " ", "");
}
} // namespace

// A saved state accepts every fit up to lastFitMode: a fit added to the enum needs both its name
// here and its place there.
static_assert (std::size (fitNames) == (size_t) lastFitMode + 1);

TEST (MatchOptions, ReadsEveryOption)
{
    MatchOptions o;
    juce::String error;
    // ASSERT stops the test on a failed parse, and the streamed error shows the parser's own
    // reason.
    ASSERT_TRUE (parseMatchOptions (split ("--reference ref.mp3 --region 1.5:20 --category LEAD --playing me.wav "
                                           "--export amp --render out.wav --distortion 0.25 --detail 1 --dry "
                                           "--dump-table t.f32 --threads 3 --block-size 480 --no-limit "
                                           "--fit Classic --report r.json --plot p.png --channel Side"), o, error)) << error;
    // Relative names are resolved against the current directory, so each expected file is built
    // from it.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    EXPECT_EQ (o.reference, cwd.getChildFile ("ref.mp3"));
    EXPECT_EQ (o.playing, cwd.getChildFile ("me.wav"));
    EXPECT_EQ (o.exportFile, cwd.getChildFile ("amp"));
    EXPECT_EQ (o.renderFile, cwd.getChildFile ("out.wav"));
    EXPECT_EQ (o.dumpFile, cwd.getChildFile ("t.f32"));
    EXPECT_EQ (o.reportFile, cwd.getChildFile ("r.json"));
    EXPECT_EQ (o.plotFile, cwd.getChildFile ("p.png"));
    // "Classic" is accepted in mixed case and maps to FitMode::classic.
    EXPECT_EQ (o.fit, FitMode::classic);
    EXPECT_TRUE (o.hasRegion);
    // "1.5:20" is read as start:end, giving 1.5 and 20.0.
    EXPECT_EQ (o.regionStart, 1.5);
    EXPECT_EQ (o.regionEnd, 20.0);
    // The upper-case name LEAD is accepted and stored as 2; a line with no --category leaves 0.
    EXPECT_EQ (o.category, 2);
    EXPECT_TRUE (o.hasDistortion);
    EXPECT_EQ (o.distortion, 0.25f);
    EXPECT_TRUE (o.hasDetail);
    EXPECT_EQ (o.detail, 1.0f);
    EXPECT_TRUE (o.dry);
    EXPECT_EQ (o.threads, 3);
    EXPECT_EQ (o.blockSize, 480);
    EXPECT_TRUE (o.noLimit);
    EXPECT_TRUE (o.hasChannel);
    EXPECT_EQ (o.channel, vq::ChannelChoice::side);

    // The same object is reused here, so these checks show that a parse resets everything a
    // previous line set. The order of --playing and --reference does not matter.
    ASSERT_TRUE (parseMatchOptions (split ("--playing b.wav --reference a.wav"), o, error));
    EXPECT_FALSE (o.hasRegion || o.hasDistortion || o.hasDetail || o.dry || o.noLimit || o.hasChannel);
    EXPECT_EQ (o.channel, vq::ChannelChoice::automatic);
    EXPECT_EQ (o.blockSize, 512);
    EXPECT_EQ (o.category, 0);
    EXPECT_EQ (o.threads, 0);
    EXPECT_EQ (o.fit, FitMode::tone);
    EXPECT_EQ (o.reportFile, juce::File());
    EXPECT_EQ (o.plotFile, juce::File());

    // A saved model needs neither file unless an output uses it.
    ASSERT_TRUE (parseMatchOptions (split ("--model tone.vqs --export amp"), o, error)) << error;
    EXPECT_EQ (o.modelFile, cwd.getChildFile ("tone.vqs"));
    // --playing is given because --render with --model refuses to run without it.
    ASSERT_TRUE (parseMatchOptions (split ("--model tone.vqs --playing me.wav --render out.wav --save-model copy.vqs"), o, error)) << error;
    EXPECT_EQ (o.saveModelFile, cwd.getChildFile ("copy.vqs"));

    // A bare "auto" sets both hasRegion and regionAuto, with autoSeconds defaulting to 20.
    ASSERT_TRUE (parseMatchOptions (split ("--reference a.wav --playing b.wav --region auto"), o, error)) << error;
    EXPECT_TRUE (o.hasRegion && o.regionAuto);
    EXPECT_EQ (o.autoSeconds, 20.0);
    ASSERT_TRUE (parseMatchOptions (split ("--reference a.wav --playing b.wav --region auto:12.5"), o, error)) << error;
    EXPECT_EQ (o.autoSeconds, 12.5);

    // --playing is missing, yet the parse succeeds, so --help bypasses the required-file check.
    ASSERT_TRUE (parseMatchOptions (split ("--reference a.wav --help"), o, error));
    EXPECT_TRUE (o.help);
}

TEST (MatchOptions, RefusesBadArgumentsWithAReason)
{
    // Each pair is a command line and a substring its error must contain. For --region the table
    // covers an end before its start, no colon, a negative start, non-numbers and a zero auto
    // length. --threads 0 is refused even though 0 is the default when the flag is absent. Both
    // block sizes 0 and 8193 are rejected.
    const std::pair<const char*, const char*> cases[] = {
        { "--reference a --playing b --loud", "unknown option" },
        { "--reference a --playing", "--playing needs a value" },
        { "--reference a --playing b --region 5:2", "--region" },
        { "--reference a --playing b --region 3", "--region" },
        { "--reference a --playing b --region -1:4", "--region" },
        { "--reference a --playing b --region a:b", "--region" },
        { "--reference a --playing b --region auto:0", "--region auto" },
        { "--reference a --playing b --region automatic", "--region" },
        { "--reference a --playing b --category metal", "--category is clean, crunch or lead" },
        { "--reference a --playing b --distortion 1.5", "--distortion is a position" },
        { "--reference a --playing b --detail x", "--detail is a position" },
        { "--reference a --playing b --threads 0", "--threads" },
        { "--reference a --playing b --fit best", "--fit is classic, refined or tone" },
        { "--reference a --playing b --channel both", "--channel is auto, left, right, mid or side" },
        { "--model m --channel left --export amp", "--channel with --model only changes the saved model" },
        { "--reference a --playing b --report", "--report needs a value" },
        { "--reference a --playing b --threads 2x", "--threads" },
        { "--playing b", "--reference FILE is required" },
        { "--reference a", "--playing FILE is required" },
        { "--reference a --playing b --dry", "--dry needs --render" },
        { "--reference a --playing b --no-limit", "--no-limit needs --render" },
        { "--model m --render o.wav", "--render needs --playing FILE" },
        { "--reference a --playing b --render o.wav --block-size 0", "--block-size" },
        { "--reference a --playing b --render o.wav --block-size 8193", "--block-size" },
    };
    // Each case gets a fresh MatchOptions, so no case depends on what an earlier one set.
    for (const auto& [line, reason] : cases)
    {
        // Tags any failure with the command line that caused it.
        SCOPED_TRACE (line);
        MatchOptions o;
        juce::String error;
        EXPECT_FALSE (parseMatchOptions (split (line), o, error));
        EXPECT_TRUE (error.contains (reason)) << error;
    }
}
