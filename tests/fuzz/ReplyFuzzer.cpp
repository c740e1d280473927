// libFuzzer target: arbitrary text as the page's reply to a tick. The reply
// path must never crash, hang or trip a sanitizer, and nothing but a web
// address may ever reach the browser.
//   calyra-fuzz-reply tests/fuzz/corpus -max_total_time=60
#include "editor/BridgeReply.h"
#include "plugin/BrevantProcessor.h"
#include "plugin/SafeUtf8.h"
#include "tests/editor/IgnoringActions.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdlib>

namespace
{
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    BrevantProcessor processor;
    IgnoringActions actions;

    Fixture() { processor.prepareToPlay (48000.0, 256); }
};

Fixture& fixture()
{
    // Made once and never destroyed: libFuzzer may exit from anywhere.
    static auto* made = new Fixture();
    return *made;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& f = fixture();
    BridgeSession session; // each input starts a fresh conversation
    // Bytes reach the reply path as the web view layer hands them over.
    handleBridgeReply (stringFromUntrustedUtf8 (data, size), session, f.processor, f.actions);

    // Whatever was opened must have been a web address.
    if (f.actions.opened > 0)
    {
        if (! (f.actions.lastOpened.startsWithIgnoreCase ("http://") || f.actions.lastOpened.startsWithIgnoreCase ("https://")))
            std::abort();
        f.actions.opened = 0;
    }
    return 0;
}
