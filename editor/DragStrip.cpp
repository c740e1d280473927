#include "editor/BrevantEditor.h"

namespace
{
const juce::Colour faint (0x44ffffff);
const juce::Colour readyTextColour (0xffcdbfb2);
const juce::Colour promptColour (0xff877d74);
constexpr int squareX = 8;
constexpr float cornerSize = 7.0f;
} // namespace

BrevantEditor::DragStrip::DragStrip (BrevantEditor& editor, const juce::String& initialText)
    : owner (editor), prompt (initialText)
{
    setOpaque (false);
}

juce::String BrevantEditor::DragStrip::initialPrompt()
{
    return "Play a track, then drag from here onto a DAW track";
}

juce::String BrevantEditor::DragStrip::preparingPrompt (const juce::String& title)
{
    return "Preparing \"" + title + juce::String (juce::CharPointer_UTF8 ("\" for drag\xe2\x80\xa6"));
}

juce::String BrevantEditor::DragStrip::readyText()
{
    return juce::String (juce::CharPointer_UTF8 ("Drag the cover onto a DAW track  \xe2\x87\xa3"));
}

juce::String BrevantEditor::DragStrip::missingFilePrompt()
{
    return "Reference file not found";
}

juce::String BrevantEditor::DragStrip::failedPrompt()
{
    return "Couldn't prepare this track for drag";
}

void BrevantEditor::DragStrip::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void BrevantEditor::DragStrip::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void BrevantEditor::DragStrip::mouseDrag (const juce::MouseEvent&)
{
    if (! ready || dragging)
        return;

    const auto file = owner.dragFile;
    if (! file.existsAsFile())
        return;

    // The drop target copies the file; it stays in place for the next drag.
    // Where the system drag runs asynchronously (X11), it ends in the callback.
    dragging = true;
    const SafePointer<DragStrip> self (this);
    const bool started = juce::DragAndDropContainer::performExternalDragDropOfFiles (
        { file.getFullPathName() }, false, this, [self]
        {
            if (self != nullptr)
                self->dragging = false;
        });
   #if ! (JUCE_LINUX || JUCE_BSD)
    dragging = false;
   #else
    if (! started)
        dragging = false;
   #endif
}

void BrevantEditor::DragStrip::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int s = std::max (h - 8, 24);
    const int top = (h - s) / 2;
    const juce::Rectangle<int> square (squareX, top, s, s);

    if (cover.isValid())
    {
        const juce::Graphics::ScopedSaveState saved (g);
        juce::Path rounded;
        rounded.addRoundedRectangle ((float) squareX, (float) top, (float) s, (float) s, cornerSize, cornerSize);
        g.reduceClipRegion (rounded);
        g.drawImage (cover, square.toFloat(), juce::RectanglePlacement::fillDestination, false);
    }
    else
    {
        g.setColour (faint);
        g.setFont (18.0f);
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x99\xaa")), square, juce::Justification::centred, false);
    }

    if (ready && hovered)
    {
        g.setColour (faint);
        g.drawRoundedRectangle (square.toFloat(), cornerSize, 1.0f);
    }

    g.setColour (ready ? readyTextColour : promptColour);
    g.setFont (13.0f);
    const int textWidth = std::max (0, std::max (0, w - s - 20) - 10);
    g.drawText (ready ? readyText() : prompt, s + 20, 0, textWidth, h, juce::Justification::centredLeft, true);
}
