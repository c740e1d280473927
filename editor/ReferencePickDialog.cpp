// "pickReference": the desktop's own file dialog, then the chosen file is
// checked and measured off the message thread, and the page is told.

#include "editor/BrevantEditor.h"

#include "editor/ReferencePicking.h"
#include "tracks/Workers.h"

void BrevantEditor::pickReference()
{
    auto chooser = std::make_shared<juce::FileChooser> ("Choose a reference track",
                                                        juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                                                        "*.wav;*.aif;*.aiff;*.mp3;*.flac;*.ogg", true, false, nullptr);

    // The callback keeps the chooser alive until it has run.
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [editor = juce::Component::SafePointer<BrevantEditor> (this), chooser] (const juce::FileChooser& done)
    {
        if (editor != nullptr)
            editor->referenceChosen (done.getResult());
    });
}

void BrevantEditor::referenceChosen (const juce::File& chosen)
{
    auto pick = checkChosenReference (chosen);
    if (! pick.ok)
    {
        notifyNativeReference (pick);
        return;
    }

    launchWorker ([editor = juce::Component::SafePointer<BrevantEditor> (this), chosen, pick]() mutable
    {
        pick.durationSec = probeReferenceDuration (chosen);
        juce::MessageManager::callAsync ([editor, pick]
        {
            if (editor != nullptr)
                editor->notifyNativeReference (pick);
        });
    });
}

void BrevantEditor::notifyNativeReference (const ReferencePick& pick)
{
    webView->evaluateJavascript (makeNativeReferenceScript (pick), nullptr);
}
