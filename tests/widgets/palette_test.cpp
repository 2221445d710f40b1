#include "WidgetTestSupport.h"

#include "widgets/standardColors.h"

#include "BinaryData.h"

namespace
{

TEST (Palette, GreysRoundToNearestChannelValue)
{
    const struct { float lightness; juce::uint32 expected; } cases[] = {
        { 0.08f, 0xFF141414 }, { 0.167f, 0xFF2B2B2B }, { 0.2f, 0xFF333333 },
        { 0.4f, 0xFF666666 },  { 0.5f, 0xFF808080 },   { 0.8f, 0xFFCCCCCC },
    };

    for (const auto& c : cases)
        EXPECT_EQ (standardColors::grey (c.lightness).getARGB(), c.expected) << "lightness " << c.lightness;
}

TEST (Palette, ReplacedAlphaKeepsRgb)
{
    EXPECT_EQ (juce::Colours::orange.withAlpha ((juce::uint8) 0x54).getARGB(), 0x54FFA500u);
    EXPECT_EQ (juce::Colours::orange.withAlpha ((juce::uint8) 0x2B).getARGB(), 0x2BFFA500u);
    EXPECT_EQ (juce::Colours::green.withAlpha ((juce::uint8) 0x40).getARGB(), 0x40008000u);
}

TEST (Palette, FontIsBoldArialOrItsMetricTwin)
{
    const auto font = standardColors::font (18.0f);
    const auto name = font.getTypefaceName();

    EXPECT_TRUE (name == "Arial" || name == "Liberation Sans") << name;
    EXPECT_TRUE (font.isBold());
    EXPECT_FLOAT_EQ (font.getHeight(), 18.0f);

    // A family the system lacks gives an unnamed typeface that borrows another face's glyphs,
    // so the typeface must really be the named one.
    EXPECT_EQ (font.getTypefacePtr()->getName(), name);
    EXPECT_GT (font.getStringWidthFloat ("Start Recording"), 100.0f);
}

struct ImageCase
{
    const char* name;
    const char* data;
    int size;
    int width, height;
    int colourType;   // PNG: 4 grey+alpha, 3 palette
    int bitDepth;
};

TEST (Palette, EveryImageDecodesAtItsSizeAndKind)
{
    const ImageCase cases[] = {
        { "sparkles", BinaryData::sparkles_png, BinaryData::sparkles_pngSize, 1997, 1998, 3, 4 },
        { "loop", BinaryData::loop_png, BinaryData::loop_pngSize, 48, 48, 4, 8 },
        { "minus", BinaryData::minus_png, BinaryData::minus_pngSize, 48, 48, 4, 8 },
        { "power", BinaryData::power_png, BinaryData::power_pngSize, 48, 48, 4, 8 },
        { "play", BinaryData::play_png, BinaryData::play_pngSize, 48, 48, 4, 8 },
        { "plus", BinaryData::plus_png, BinaryData::plus_pngSize, 48, 48, 4, 8 },
        { "rewind", BinaryData::rewind_png, BinaryData::rewind_pngSize, 48, 48, 4, 8 },
        { "waveform", BinaryData::waveform_png, BinaryData::waveform_pngSize, 48, 48, 4, 8 },
        { "levelBars", BinaryData::levelBars_png, BinaryData::levelBars_pngSize, 32, 48, 4, 8 },
        { "stop", BinaryData::stop_png, BinaryData::stop_pngSize, 48, 48, 4, 8 },
        { "note", BinaryData::note_png, BinaryData::note_pngSize, 24, 48, 4, 8 },
        { "export", BinaryData::export_png, BinaryData::export_pngSize, 48, 48, 4, 8 },
        { "spectrum", BinaryData::spectrum_png, BinaryData::spectrum_pngSize, 48, 48, 4, 8 },
        { "tones", BinaryData::tones_png, BinaryData::tones_pngSize, 48, 48, 4, 8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_GT (c.size, 33);
        const auto* bytes = reinterpret_cast<const juce::uint8*> (c.data);
        EXPECT_EQ (bytes[24], c.bitDepth);
        EXPECT_EQ (bytes[25], c.colourType);

        const auto image = juce::ImageFileFormat::loadFrom (c.data, (size_t) c.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);

        // Near-white glyph on a clear background: corners transparent, every visible pixel
        // between 0xEF and 0xF2, and some of it fully opaque.
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (c.width - 1, c.height - 1).getAlpha(), 0);
        int opaque = 0, offGrey = 0;

        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                const auto p = image.getPixelAt (x, y);

                if (p.getAlpha() == 255)
                    ++opaque;

                // Only pixels with enough alpha keep an exact channel value after premultiplying.
                if (p.getAlpha() >= 64 && (p.getRed() < 0xEE || p.getRed() > 0xF3 || p.getRed() != p.getBlue()))
                    ++offGrey;
            }

        EXPECT_GT (opaque, 20);
        EXPECT_EQ (offGrey, 0);
    }
}

TEST (Palette, SparklesSitInTheMiddleOfTheCanvas)
{
    const auto image = juce::ImageFileFormat::loadFrom (BinaryData::sparkles_png, (size_t) BinaryData::sparkles_pngSize);
    ASSERT_TRUE (image.isValid());

    juce::Rectangle<int> visible;

    for (int y = 0; y < image.getHeight(); y += 4)
        for (int x = 0; x < image.getWidth(); x += 4)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                visible = visible.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : visible.getUnion ({ x, y, 1, 1 });

    EXPECT_GT (visible.getX(), 200);
    EXPECT_GT (visible.getY(), 200);
    EXPECT_LT (visible.getRight(), 1800);
    EXPECT_LT (visible.getBottom(), 1800);
    EXPECT_GT (visible.getWidth(), 600);   // large enough to read when scaled to a 48-pixel square
}

} // namespace
