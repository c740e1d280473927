#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// A tiny HTTP server on 127.0.0.1 for the editor tests: answers every GET with
// one fixed page and records the request lines it saw.
class TestHttpServer
{
public:
    // Port 0 picks a free one.
    explicit TestHttpServer (juce::String pageHtml, int listenPort = 0);
    ~TestHttpServer();

    juce::String origin() const { return "http://127.0.0.1:" + juce::String (port); }
    juce::StringArray requests() const;
    bool sawRequest (const juce::String& requestLine) const { return requests().contains (requestLine); }

private:
    void acceptLoop();
    void serve (std::unique_ptr<juce::StreamingSocket> connection);

    const juce::String page;
    juce::StreamingSocket listener;
    int port = 0;
    std::atomic<bool> stopping { false };
    mutable std::mutex lock;
    juce::StringArray seen;
    std::vector<std::thread> connections;
    std::thread acceptor;
};
