#pragma once

// Makes JUCE's own X connection in this process send what it has queued and
// wait for the server's answers, so that X errors of requests already made
// reach the error handler now.
void syncJuceDisplay();
