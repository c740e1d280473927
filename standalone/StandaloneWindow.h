#pragma once

#include "standalone/StandaloneSession.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

// The standalone application's window: a bar with the audio settings, the mix
// file (open or drop one; play and stop it with the button or Space, which
// the page sends here as it would to a DAW) and the input choice, above the
// plug-in's own window.
class StandaloneWindow : public juce::DocumentWindow
{
public:
    StandaloneWindow (StandaloneSession& session, std::function<void()> onClose);
    ~StandaloneWindow() override;

    void closeButtonPressed() override;

    static constexpr int barHeight = 34;

private:
    class Content;
    std::function<void()> onClose;
};
