#pragma once

#include "tests/support/ClipFixtures.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A real HTTP server on 127.0.0.1 standing in for the service: each path
// answers with a fixed status and body, optionally after a delay, and every
// request's target (path and query) is recorded. Unknown paths answer 404
// with an empty body.
class TrackServer
{
public:
    struct Route
    {
        int status = 200;
        std::string body;
        int delayMs = 0;
        std::string contentType = "application/octet-stream";
    };

    TrackServer()
    {
        server.Get (".*", [this] (const httplib::Request& request, httplib::Response& response)
        {
            Route route;
            {
                const std::lock_guard<std::mutex> hold (lock);
                seen.push_back (request.target);
                if (auto found = routes.find (request.path); found != routes.end())
                    route = found->second;
                else
                    route.status = 404;
            }
            if (route.delayMs > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (route.delayMs));
            response.status = route.status;
            response.set_content (route.body, route.contentType.c_str());
        });
        port = server.bind_to_any_port ("127.0.0.1");
        thread = std::thread ([this] { server.listen_after_bind(); });
        // stop() is a no-op until the server listens: a test quicker than the
        // thread's start would otherwise wait for it forever.
        while (! server.is_running())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    ~TrackServer()
    {
        server.stop();
        thread.join();
    }

    void route (const std::string& path, Route answer)
    {
        const std::lock_guard<std::mutex> hold (lock);
        routes[path] = std::move (answer);
    }

    juce::String origin() const { return "http://127.0.0.1:" + juce::String (port); }

    std::vector<std::string> requests() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return seen;
    }

private:
    httplib::Server server;
    int port = 0;
    std::thread thread;
    mutable std::mutex lock;
    std::map<std::string, Route> routes;
    std::vector<std::string> seen;
};

// An origin nothing listens on: connections are refused at once.
inline juce::String refusingOrigin()
{
    juce::StreamingSocket probe;
    probe.createListener (0, "127.0.0.1");
    const auto port = probe.getBoundPort();
    probe.close();
    return "http://127.0.0.1:" + juce::String (port);
}

// A 24-bit WAV file's bytes holding a fixture clip (every sample exact).
inline std::string wavBytes (int channels, int length, double rate)
{
    auto clip = makeClip (channels, length, rate);
    juce::MemoryOutputStream* stream = new juce::MemoryOutputStream();
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, (unsigned int) channels, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (clip->buffer, 0, length);
        writer->flush();
        block = stream->getMemoryBlock();
    }
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

// Bytes that no audio format reads.
inline std::string junkBytes (size_t size)
{
    return std::string (size, 'x');
}
