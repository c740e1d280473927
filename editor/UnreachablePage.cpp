#include "editor/UnreachablePage.h"

namespace
{
juce::String escapeHtml (const juce::String& text)
{
    return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;").replace ("'", "&#39;");
}
} // namespace

juce::String unreachablePageHtml (const juce::String& origin, const juce::String& reason)
{
    const auto shownReason = reason.trim().isNotEmpty() ? escapeHtml (reason.trim()) : juce::String ("no answer");
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Calyra: service not reachable</title>"
           "<style>html,body{margin:0;height:100%;background:#211d18;color:#e8e2d8;font:15px/1.5 sans-serif}"
           "main{max-width:40em;padding:48px 40px}h1{font-size:20px;font-weight:600;margin:0 0 12px}"
           "code{background:#332d26;padding:1px 5px;border-radius:3px}p.detail{color:#a89f92;font-size:13px}</style>"
           "</head><body><main>"
           "<h1>Calyra cannot reach its service</h1>"
           "<p>The page and the reference library come from the Calyra service at <code id=\"origin\">"
           + escapeHtml (origin)
           + "</code>, which did not answer.</p>"
             "<p>Start it in the Calyra folder with <code>bash scripts/start-service.sh</code> "
             "(or, on a first install, <code>bash scripts/setup.sh</code>). "
             "To use a service elsewhere, set <code>CALYRA_SERVICE_ORIGIN</code> before starting the DAW.</p>"
             "<p>This window tries again by itself every few seconds and shows the page as soon as the service answers. "
             "Audio is not affected: a reference that is already loaded keeps playing.</p>"
             "<p class=\"detail\">Reason: <span id=\"reason\">"
           + shownReason + "</span></p></main></body></html>";
}
