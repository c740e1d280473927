#pragma once

#include "editor/BridgeReply.h"

// Editor actions that do nothing, counting only what could leave the machine.
struct IgnoringActions : BridgeActions
{
    void saveToken (const juce::String&) override {}
    void openInBrowser (const juce::URL& url) override
    {
        ++opened;
        lastOpened = url.toString (true);
    }
    void pickReference() override {}
    void sendSpaceToHost() override {}
    void setLevelMatchMode (int, int) override {}
    void resetLevelMatch() override {}
    void trackChanged (const juce::String&, const juce::String&, const juce::String&, const juce::String&) override {}
    void selectSlot (int, bool) override {}
    void armSlot (int, const juce::String&, const juce::String&, const juce::String&, const juce::String&) override {}

    int opened = 0;
    juce::String lastOpened;
};
