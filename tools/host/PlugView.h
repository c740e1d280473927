#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A plug-in's editor shown the way a Linux DAW shows it, in a window of this
// host: the module's own edit controller makes the view, which is attached to
// an X window of ours, its events are driven through the VST3 run loop this
// host offers, and it is sized with onSize directly. GTK-based DAWs size the
// view to whatever their window is, without asking the plug-in's size
// constraint first; so does resize(), down to nothing.
class PlugViewWindow
{
public:
    // Opens the editor of an instance loaded from bundle in a window of its
    // own at the size the view asks for; null, with the reason in error, when
    // the module or the view refuse.
    static std::unique_ptr<PlugViewWindow> open (juce::AudioPluginInstance& instance, const juce::File& bundle,
                                                 const juce::String& title, juce::String& error);
    ~PlugViewWindow();

    // Sizes the view to width x height, as a DAW does when its window is
    // resized; the window itself never goes below one pixel.
    void resize (int width, int height);

    // The view's size as it last reported or was given it.
    juce::Rectangle<int> viewSize() const;

    // The top-level window (for screenshots and clicks).
    juce::Component& window();

    struct Parts;

private:
    explicit PlugViewWindow (std::unique_ptr<Parts>);
    std::unique_ptr<Parts> parts;
};
