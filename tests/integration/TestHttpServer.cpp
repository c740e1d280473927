#include "TestHttpServer.h"

TestHttpServer::TestHttpServer (juce::String pageHtml, int listenPort) : page (std::move (pageHtml))
{
    listener.createListener (listenPort, "127.0.0.1");
    port = listener.getBoundPort();
    acceptor = std::thread ([this] { acceptLoop(); });
}

TestHttpServer::~TestHttpServer()
{
    stopping = true;
    acceptor.join();
    listener.close();
    for (auto& connection : connections)
        connection.join();
}

juce::StringArray TestHttpServer::requests() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return seen;
}

void TestHttpServer::acceptLoop()
{
    while (! stopping)
    {
        if (listener.waitUntilReady (true, 50) != 1)
            continue;
        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());
        if (connection == nullptr)
            continue;
        const std::lock_guard<std::mutex> guard (lock);
        connections.emplace_back ([this, c = connection.release()] { serve (std::unique_ptr<juce::StreamingSocket> (c)); });
    }
}

void TestHttpServer::serve (std::unique_ptr<juce::StreamingSocket> connection)
{
    // One request per connection, read until the blank line or two seconds pass.
    juce::MemoryBlock request;
    char buffer[4096];
    for (int waited = 0; waited < 2000 && ! request.toString().contains ("\r\n\r\n"); waited += 20)
    {
        if (connection->waitUntilReady (true, 20) != 1)
            continue;
        const int n = connection->read (buffer, sizeof (buffer), false);
        if (n <= 0)
            break;
        request.append (buffer, (size_t) n);
    }

    const auto requestLine = request.toString().upToFirstOccurrenceOf ("\r\n", false, false);
    if (requestLine.isEmpty())
        return;
    {
        const std::lock_guard<std::mutex> guard (lock);
        seen.add (requestLine);
    }

    const bool isPage = ! requestLine.contains ("favicon");
    const auto body = isPage ? page : juce::String ("not found");
    const juce::String response = juce::String (isPage ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n")
                                  + "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
                                  + "Content-Length: " + juce::String ((int) body.getNumBytesAsUTF8()) + "\r\n\r\n" + body;
    connection->write (response.toRawUTF8(), (int) response.getNumBytesAsUTF8());
}
