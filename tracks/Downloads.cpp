#include "tracks/Downloads.h"

#include "tracks/Workers.h"

#include <filesystem>

namespace
{
constexpr int fileConnectionTimeoutMs = 20000;
constexpr int imageConnectionTimeoutMs = 15000;
constexpr size_t minimumImageBytes = 64;

// A GET with the parameters in the address, as juce::URL::createInputStream
// makes it, but connected here so a stop of the workers can cancel the
// connection attempt too (CancelOnStop); null when no response came.
std::unique_ptr<juce::WebInputStream> openStream (const juce::URL& url, int connectionTimeoutMs)
{
    if (url.isEmpty() || url.isLocalFile() || workersStopping())
        return nullptr;
    auto stream = std::make_unique<juce::WebInputStream> (url, false);
    stream->withConnectionTimeout (connectionTimeoutMs);
    const CancelOnStop cancellable (*stream);
    if (! stream->connect (nullptr) || stream->isError() || workersStopping())
        return nullptr;
    return stream;
}

// Copies the whole body, giving up when the workers are being stopped.
template <typename Sink>
bool copyBody (juce::WebInputStream& stream, Sink&& write)
{
    const CancelOnStop cancellable (stream);
    juce::HeapBlock<char> buffer (32768);
    for (;;)
    {
        if (workersStopping())
            return false;
        const int n = stream.read (buffer.get(), 32768);
        if (n <= 0)
            return ! workersStopping();
        if (! write (buffer.get(), (size_t) n))
            return false;
    }
}

juce::File privateSibling (const juce::File& target)
{
    // A generator of this call's own: the shared system one is not thread-safe,
    // and downloads run on several workers at once.
    juce::Random random;
    return target.getSiblingFile ("." + target.getFileName() + "." + juce::String::toHexString (random.nextInt64()) + ".part");
}
} // namespace

bool downloadToFile (const juce::URL& url, const juce::File& target)
{
    auto stream = openStream (url, fileConnectionTimeoutMs);
    if (stream == nullptr)
        return false;

    const auto part = privateSibling (target);
    auto out = std::make_unique<juce::FileOutputStream> (part, 32768);
    if (! out->openedOk())
        return false;
    const bool whole = copyBody (*stream, [&out] (const char* data, size_t n) { return out->write (data, n); });
    out->flush();
    const bool written = whole && out->getStatus().wasOk();
    const auto size = out->getPosition();
    out.reset(); // closed before it is renamed or deleted
    if (! written)
    {
        part.deleteFile();
        return false;
    }

    // A rename within one folder replaces the old file in one step.
    std::error_code error;
    std::filesystem::rename (std::filesystem::u8path (part.getFullPathName().toStdString()),
                            std::filesystem::u8path (target.getFullPathName().toStdString()), error);
    if (error)
    {
        part.deleteFile();
        return false;
    }
    return size > minimumDownloadBytes;
}

juce::Image downloadImage (const juce::URL& url)
{
    auto stream = openStream (url, imageConnectionTimeoutMs);
    if (stream == nullptr)
        return {};

    juce::MemoryOutputStream bytes;
    if (! copyBody (*stream, [&bytes] (const char* data, size_t n) { return bytes.write (data, n); })
        || bytes.getDataSize() < minimumImageBytes)
        return {};
    return juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getDataSize());
}
