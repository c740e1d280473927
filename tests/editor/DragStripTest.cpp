#include "editor/BrevantEditor.h"
#include "plugin/BrevantProcessor.h"
#include "tests/editor/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour background (0xff211d18);
const juce::Colour promptColour (0xff877d74);
const juce::Colour readyColour (0xffcdbfb2);

class DragStripPainting : public testing::Test
{
protected:
    TemporaryHome home;
    BrevantProcessor processor;
    BrevantEditor editor { processor };
    BrevantEditor::DragStrip strip { editor, BrevantEditor::DragStrip::initialPrompt() };

    // The strip as it appears over the editor's background.
    juce::Image render (int width, int height)
    {
        strip.setSize (width, height);
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        g.fillAll (background);
        strip.paintEntireComponent (g, false);
        return image;
    }

    static bool untouched (const juce::Image& image, juce::Rectangle<int> area)
    {
        for (int y = std::max (0, area.getY()); y < std::min (image.getHeight(), area.getBottom()); ++y)
            for (int x = std::max (0, area.getX()); x < std::min (image.getWidth(), area.getRight()); ++x)
                if (image.getPixelAt (x, y) != background)
                    return false;
        return true;
    }

    // The brightest pixel of an area: for text, a fully covered pixel of its colour.
    static juce::Colour brightest (const juce::Image& image, juce::Rectangle<int> area)
    {
        juce::Colour best = background;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getPerceivedBrightness() > best.getPerceivedBrightness())
                    best = image.getPixelAt (x, y);
        return best;
    }

    static bool near (juce::Colour a, juce::Colour b, int tolerance = 14)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    // A red cover with a green and a blue band (x, y, width, height).
    static juce::Image redCover (int width, int height, juce::Rectangle<int> green, juce::Rectangle<int> blue)
    {
        juce::Image image (juce::Image::RGB, width, height, false);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::red);
        g.setColour (juce::Colours::lime);
        g.fillRect (green);
        g.setColour (juce::Colours::blue);
        g.fillRect (blue);
        return image;
    }

    static bool isRed (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 40 && c.getBlue() < 40; }
};

TEST_F (DragStripPainting, TextAndColourFollowTheState)
{
    const struct
    {
        const char* name;
        bool ready;
        juce::Colour colour;
    } cases[] = { { "no track", false, promptColour }, { "ready", true, readyColour } };

    for (const auto& c : cases)
    {
        strip.ready = c.ready;
        const auto image = render (600, 44);
        // s = 36: the square (8, 4, 36, 36), text from x = 56 to 10 pixels before the edge.
        EXPECT_TRUE (near (brightest (image, { 56, 0, 534, 44 }), c.colour)) << c.name << " " << brightest (image, { 56, 0, 534, 44 }).toDisplayString (true);
        EXPECT_TRUE (untouched (image, { 44, 0, 12, 44 })) << c.name; // between square and text
        EXPECT_TRUE (untouched (image, { 0, 0, 8, 44 })) << c.name;
        // The note glyph: faint white over the background, inside the square only.
        const auto glyph = brightest (image, { 8, 4, 36, 36 });
        EXPECT_GT (glyph.getPerceivedBrightness(), background.getPerceivedBrightness() + 0.1f) << c.name;
        EXPECT_LT (glyph.getRed(), 0x80) << c.name;
    }

    // Ready text is wider than nothing, the prompt is not shown while ready.
    strip.prompt = "X";
    strip.ready = false;
    const auto promptOnly = render (600, 44);
    strip.ready = true;
    const auto readyImage = render (600, 44);
    EXPECT_TRUE (untouched (promptOnly, { 90, 0, 500, 44 }));
    EXPECT_FALSE (untouched (readyImage, { 90, 0, 100, 44 }));
}

TEST_F (DragStripPainting, LongPreparingTextEndsBeforeTheMargin)
{
    strip.prompt = BrevantEditor::DragStrip::preparingPrompt (juce::String::repeatedString ("Very Long Title ", 40));
    const auto image = render (400, 44);
    EXPECT_TRUE (untouched (image, { 390, 0, 10, 44 }));  // the last 10 pixels stay free
    EXPECT_FALSE (untouched (image, { 360, 0, 30, 44 })); // shortened with an ellipsis, not cut at the first word
}

TEST_F (DragStripPainting, NarrowStripPaintsNoText)
{
    for (int width : { 66, 40 }) // s + 30 = 66 leaves a zero-wide text box
    {
        const auto image = render (width, 44);
        EXPECT_TRUE (untouched (image, { 44, 0, width, 44 })) << width;
    }
}

TEST_F (DragStripPainting, CoverFillsTheRoundedSquareInEveryState)
{
    // Vertical stripes green | red | blue, 1:2:1: a cover placed to fill the
    // square keeps its aspect ratio, so a square shows only the red middle.
    strip.cover = redCover (100, 50, { 0, 0, 25, 50 }, { 75, 0, 25, 50 });
    for (bool ready : { false, true })
    {
        strip.ready = ready;
        const auto image = render (600, 44);
        EXPECT_TRUE (isRed (image.getPixelAt (26, 22))) << ready;
        EXPECT_TRUE (isRed (image.getPixelAt (9, 22))) << "cover stretched instead of filled";
        EXPECT_TRUE (isRed (image.getPixelAt (42, 22))) << "cover stretched instead of filled";
        EXPECT_EQ (image.getPixelAt (8, 4), background) << ready;  // rounded corner
        EXPECT_EQ (image.getPixelAt (43, 39), background) << ready; // rounded corner
        EXPECT_TRUE (untouched (image, { 0, 0, 8, 44 })) << ready;
        EXPECT_TRUE (untouched (image, { 44, 0, 12, 44 })) << ready;
        EXPECT_TRUE (near (brightest (image, { 56, 0, 534, 44 }), ready ? readyColour : promptColour)) << ready;
    }
}

TEST_F (DragStripPainting, HoverOutlineOnlyWhenReady)
{
    const struct
    {
        bool ready, hovered, outline;
    } cases[] = { { true, true, true }, { true, false, false }, { false, true, false }, { false, false, false } };

    for (const auto& c : cases)
    {
        strip.ready = c.ready;
        strip.hovered = c.hovered;
        const auto image = render (600, 44);
        // The middle of the square's left edge: touched only by an outline.
        EXPECT_EQ (image.getPixelAt (8, 22) != background, c.outline) << c.ready << c.hovered;
    }
}

TEST_F (DragStripPainting, LowStripsCentreTheMinimumSquareTruncating)
{
    // A 24 x 24 cover: rows 0 and 1 marked, so the first visible row tells where the square starts.
    strip.cover = redCover (24, 24, { 0, 0, 24, 1 }, { 0, 1, 24, 1 });

    const struct
    {
        int height;
        juce::Colour firstRow;
    } cases[] = {
        { 21, juce::Colours::blue }, // top = -1: (21 - 24) / 2 truncates toward zero
        { 20, juce::Colours::red },  // top = -2
        { 24, juce::Colours::lime }, // top = 0
    };
    for (const auto& c : cases)
    {
        const auto image = render (300, c.height);
        EXPECT_TRUE (near (image.getPixelAt (20, 0), c.firstRow, 40)) << c.height << ": " << image.getPixelAt (20, 0).toDisplayString (true);
        EXPECT_TRUE (isRed (image.getPixelAt (20, c.height - 1))) << c.height;
        EXPECT_TRUE (untouched (image, { 32, 0, 12, c.height })) << c.height; // text starts at s + 20 = 44
    }
}

TEST (DragStripTexts, AreTheProductsOwn)
{
    EXPECT_EQ (BrevantEditor::DragStrip::initialPrompt(), "Play a track, then drag from here onto a DAW track");
    EXPECT_EQ (BrevantEditor::DragStrip::preparingPrompt ("A \"B\""),
               juce::String (juce::CharPointer_UTF8 ("Preparing \"A \"B\"\" for drag\xe2\x80\xa6")));
    EXPECT_EQ (BrevantEditor::DragStrip::readyText(), juce::String (juce::CharPointer_UTF8 ("Drag the cover onto a DAW track  \xe2\x87\xa3")));
}
} // namespace
