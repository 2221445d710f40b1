/*
 * Paints each widget into one 1100 by 940 software image, without any window. The sheet is laid
 * out as labelled rounded panels at fixed coordinates. Every widget is created through make, which
 * hands ownership to the keep array so widgets live to the end of the test. Each widget's state is
 * set directly through its public fields, and then Gallery::place paints it at a given spot. The
 * finished sheet is written as a PNG next to the executable and read back to check that it decodes
 * at the right size.
 */
#include "WidgetTestSupport.h"

#include "widgets/QuorvanaSlider.h"
#include "widgets/ZiduDavRecordUI.h"
#include "widgets/trackViewer.h"
#include "widgets/vuMeter.h"

#include "BinaryData.h"

#include <cmath>

// Paints every widget in its states onto one sheet, widget-gallery.png next to the test
// program, so a person can look over the whole visual set at once.
namespace
{

// Owns the sheet image and a Graphics drawing into it; section draws the panels and place draws
// the widgets.
class Gallery
{
public:
    // The Graphics member is built from image, so image must stay declared before g for it to
    // exist first.
    Gallery() : image (juce::Image::ARGB, 1100, 940, true, juce::SoftwareImageType()), g (image)
    {
        // An opaque black base means the PNG has no transparent areas around the panels.
        g.fillAll (juce::Colours::black);
    }

    void section (const juce::String& name, int top, int height)
    {
        // The panel spans the sheet width minus an 8-pixel margin on each side, and the title sits
        // 4 pixels below its top.
        g.setColour (standardColors::grey (0.08f));
        g.fillRoundedRectangle (8.0f, (float) top, (float) image.getWidth() - 16.0f, (float) height, 12.0f);
        g.setColour (standardColors::grey (0.5f));
        g.setFont (standardColors::font (14.0f));
        g.drawFittedText (name, 18, top + 4, 400, 16, juce::Justification::centredLeft, 1);
    }

    // Paints the widget (twice: some lay out from the previous frame) with a caption under it.
    void place (juce::Component& widget, int x, int y, const juce::String& caption = {})
    {
        for (int pass = 0; pass < 2; ++pass)
        {
            // Restores the origin and clip after each pass, so later drawing is neither offset nor
            // clipped.
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (x, y);
            // Clips to the widget's own size, so anything it draws past its bounds cannot spill
            // onto its neighbours.
            g.reduceClipRegion (widget.getLocalBounds());
            widget.paintEntireComponent (g, false);
        }

        if (caption.isNotEmpty())
        {
            g.setColour (standardColors::grey (0.4f));
            g.setFont (standardColors::font (12.0f));
            // Captions get at least 90 pixels of width: an 8-pixel-wide meter still gets a
            // 90-pixel caption line.
            g.drawFittedText (caption, x, y + widget.getHeight() + 2, juce::jmax (widget.getWidth(), 90), 14,
                              juce::Justification::centredLeft, 1);
        }
    }

    juce::Image image;
    juce::Graphics g;
};

// Allocates with new and hands ownership straight to keep, which deletes every widget when the
// test ends.
template <typename Widget>
Widget* make (juce::OwnedArray<juce::Component>& keep)
{
    auto* widget = new Widget();
    keep.add (widget);
    return widget;
}

// Builds an IconButton of the given size from embedded image data, optional text and a corner
// radius (9 by default).
IconButton& button (juce::OwnedArray<juce::Component>& keep, int w, int h, const void* data, int size,
                    const juce::String& text = {}, float corner = 9.0f)
{
    auto* b = make<IconButton> (keep);
    b->setSize (w, h);
    b->imageData = data;
    b->imageDataSize = size;
    b->text = text;
    b->cornerSize = corner;
    return *b;
}

TEST (WidgetGallery, WritesEveryWidgetInItsStates)
{
    Gallery sheet;
    juce::OwnedArray<juce::Component> keep;

    // Buttons: idle, hovered, held, switched looks and disabled.
    sheet.section ("IconButton", 8, 170);
    {
        int x = 20;
        // hovered and down are ints because they are assigned straight to isHovered and isDown.
        const struct { const char* caption; int hovered, down; bool enabled; } states[] = {
            { "idle", 0, 0, true }, { "hovered", 1, 0, true }, { "held", 1, 1, true }, { "disabled", 1, 1, false },
        };

        for (const auto& s : states)
        {
            auto& b = button (keep, 48, 48, BinaryData::waveform_png, BinaryData::waveform_pngSize);
            b.isHovered = s.hovered;
            b.isDown = s.down;
            b.setEnabled (s.enabled);
            sheet.place (b, x, 30, s.caption);
            x += 70;
        }

        // The same power icon is drawn twice over orange at two alphas, captioned as the model's
        // on and off looks.
        for (const auto alpha : { 0x66, 0x33 })
        {
            auto& b = button (keep, 40, 40, BinaryData::power_png, BinaryData::power_pngSize);
            b.backgroundColour = juce::Colours::orange.withAlpha ((juce::uint8) alpha);
            sheet.place (b, x, 34, alpha == 0x66 ? "model on" : "model off");
            x += 70;
        }

        auto& exportButton = button (keep, 109, 48, BinaryData::export_png, BinaryData::export_pngSize, "Export", 19.0f);
        sheet.place (exportButton, x, 30, "export");
        auto& exportOff = button (keep, 109, 48, BinaryData::export_png, BinaryData::export_pngSize, "Export", 19.0f);
        exportOff.setEnabled (false);
        sheet.place (exportOff, x + 125, 30, "export disabled");

        const struct { const char* text; const char* data; int size; juce::Colour colour; bool enabled; } records[] = {
            { "Start Recording", BinaryData::sparkles_png, BinaryData::sparkles_pngSize, standardColors::grey (0.167f), true },
            { "Stop Recording", BinaryData::sparkles_png, BinaryData::sparkles_pngSize, juce::Colours::green.withAlpha ((juce::uint8) 0x40), true },
            { "Cancel Training", BinaryData::stop_png, BinaryData::stop_pngSize, juce::Colours::red.withAlpha ((juce::uint8) 0x40), true },
            { "Start Recording", BinaryData::sparkles_png, BinaryData::sparkles_pngSize, standardColors::grey (0.167f), false },
        };
        // Starts a second row at y 106. Steps of 200 place the four 184-wide buttons at x 20, 220,
        // 420 and 620.
        x = 20;

        for (const auto& r : records)
        {
            auto& b = button (keep, 184, 48, r.data, r.size, r.text, 19.0f);
            b.backgroundColour = r.colour;
            b.setEnabled (r.enabled);
            sheet.place (b, x, 106, r.enabled ? "record" : "record disabled");
            x += 200;
        }
    }

    // Sliders.
    sheet.section ("CustomSlider, QuorvanaSlider", 186, 170);
    {
        int x = 20;
        // Values 0, 0.33 and 1 go at x 20, 190 and 360, which leaves x at 530 for the disabled
        // slider.
        for (const float value : { 0.0f, 0.33f, 1.0f })
        {
            auto* s = make<CustomSlider> (keep);
            s->setSize (150, 12);
            s->value = value;
            sheet.place (*s, x, 212, juce::String (value, 2));
            x += 170;
        }

        auto* off = make<CustomSlider> (keep);
        off->setSize (150, 12);
        off->value = 0.7f;
        off->setEnabled (false);
        sheet.place (*off, x, 212, "disabled at 0.7");

        auto* distortion = make<QuorvanaSlider> (keep);
        distortion->setSize (500, 48);
        distortion->title = "Distortion";
        distortion->leftLabel = "Clean";
        distortion->rightLabel = "Hi-gain";
        // The value is set on the inner slider; the disabled copy below keeps its default value.
        distortion->slider.value = 0.37f;
        sheet.place (*distortion, 20, 248);

        auto* detail = make<QuorvanaSlider> (keep);
        detail->setSize (500, 48);
        detail->title = "Detail";
        detail->leftLabel = "Fuzzy";
        detail->rightLabel = "Thin";
        detail->slider.value = 0.125f;
        sheet.place (*detail, 560, 248);

        auto* disabled = make<QuorvanaSlider> (keep);
        disabled->setSize (500, 48);
        disabled->title = "Distortion";
        disabled->leftLabel = "Clean";
        disabled->rightLabel = "Hi-gain";
        disabled->setEnabled (false);
        sheet.place (*disabled, 20, 300, "disabled");
    }

    // Volume and meters.
    sheet.section ("VolumeWidget, vuMeter", 364, 170);
    {
        auto* volume = make<VolumeWidget> (keep);
        volume->setSize (53, 48);
        sheet.place (*volume, 20, 390, "volume");

        auto* quiet = make<VolumeWidget> (keep);
        quiet->setSize (53, 48);
        // Only the disabled volume widget gets a value, 0.1; the first keeps its default.
        quiet->bar.value = 0.1f;
        quiet->setEnabled (false);
        sheet.place (*quiet, 110, 390, "disabled");

        // The meters sit on the window's black background, where their dark track shows.
        sheet.g.setColour (juce::Colours::black);
        // Covers x 200 to 560 and y 382 to 532, inside the panel, so the meters are drawn on black
        // instead of the panel's grey.
        sheet.g.fillRect (200, 382, 360, 150);

        int x = 220;
        // Six meters at x 220 through 520, 60 apart, from silent to full scale.
        for (const float level : { 0.0f, 0.1f, 0.25f, 0.5f, 0.8f, 1.0f })
        {
            auto* meter = make<vuMeter> (keep);
            meter->setSize (8, 120);
            meter->level = level;
            sheet.place (*meter, x, 390, juce::String (level, 2));
            x += 60;
        }
    }

    // Track viewer.
    sheet.section ("trackViewer", 542, 240);
    {
        auto* empty = make<trackViewer> (keep);
        empty->setSize (516, 48);
        sheet.place (*empty, 20, 566, "no track");

        auto* loaded = make<trackViewer> (keep);
        loaded->setSize (516, 48);
        loaded->title = "Reference take.wav";
        loaded->rangeStart = 0.2f;
        loaded->rangeEnd = 0.8f;
        loaded->positionSlider.value = 0.45f;
        loaded->playing = true;
        loaded->loopOn = true;
        loaded->trackSeconds = 167.0;
        // Builds 1024 envelope values of 0.2 plus 0.8 times a product of two sine magnitudes, so
        // each lies between 0.2 and 1.0.
        for (int b = 0; b < 1024; ++b)
            loaded->envelope.push_back (0.2f + 0.8f * std::abs (std::sin (b * 0.031f)) * std::abs (std::sin (b * 0.0041f)));
        sheet.place (*loaded, 560, 566, "playing, looping, range 0.2..0.8, waveform");

        auto* importing = make<trackViewer> (keep);
        importing->setSize (516, 48);
        importing->loading = true;
        importing->title = "Next track.mp3";
        importing->rangeStart = 0.9f;
        // The start is past the end, to show how the viewer draws a reversed range.
        importing->rangeEnd = 0.35f;
        importing->loadingBar.phase = 0.3f;
        sheet.place (*importing, 20, 640, "loading, reversed range");

        // The viewer is disabled only through its parent, since JUCE's isEnabled also checks
        // parents. removeAllChildren detaches it before parent leaves scope, while keep still owns
        // it.
        juce::Component parent;
        auto* disabled = make<trackViewer> (keep);
        disabled->setSize (516, 48);
        disabled->title = "Reference take.wav";
        disabled->playing = true;
        parent.addAndMakeVisible (disabled);
        parent.setEnabled (false);
        sheet.place (*disabled, 560, 640, "disabled while playing");
        parent.removeAllChildren();
    }

    // Status widgets.
    sheet.section ("ZiduDavRecordUI, LinearProgressIndicator", 790, 142);
    {
        const struct { int training; float progress, level; int x; const char* caption; const char* box; } looks[] = {
            { 0, 0.5f, 0.5f, 20, "recording, half full", "" },
            { 0, 0.2f, 1.0f, 300, "recording at full scale, with its times", "0:24 \xc2\xb7 1:36 left" },
            { 1, 0.25f, 0.0f, 580, "training at 25%", "Training Model.. 25%" },
        };

        for (const auto& l : looks)
        {
            auto* z = make<ZiduDavRecordUI> (keep);
            z->setSize (261, 28);
            // Calls timerCallback 40 times directly, with no timer running, so whatever it
            // advances per tick has moved on before the widget is painted.
            for (int tick = 0; tick < 40; ++tick)
                z->timerCallback();
            z->trainingMode = l.training;
            z->progress = l.progress;
            z->level = l.level;
            // The box text is read as UTF-8, so multi-byte characters in it survive.
            z->caption = juce::String (juce::CharPointer_UTF8 (l.box));
            sheet.place (*z, l.x, 816, l.caption);
        }

        int x = 20;
        for (const float phase : { 0.0f, 0.5f, 0.9f })
        {
            auto* p = make<LinearProgressIndicator> (keep);
            // A 2-pixel-high bar drawn at three phases, 340 pixels apart.
            p->setSize (307, 2);
            p->phase = phase;
            sheet.place (*p, x, 880, "phase " + juce::String (phase, 1));
            x += 340;
        }
    }

    const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                          .getSiblingFile ("widget-gallery.png");
    // JUCE's FileOutputStream writes after any existing contents, so an old sheet is deleted first
    // to keep the new PNG from being appended to it.
    file.deleteFile();
    {
        // The inner scope closes the stream, so the file is complete before it is read back.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (sheet.image, out));
    }

    // Reading the file back proves the PNG decodes and keeps the sheet's 1100 by 940 size.
    const auto written = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (written.isValid());
    EXPECT_EQ (written.getWidth(), 1100);
    EXPECT_EQ (written.getHeight(), 940);
    // Prints the path so a person can find the sheet to look it over.
    std::printf ("gallery: %s\n", file.getFullPathName().toRawUTF8());
}

} // namespace
