#include "tracks/Downloads.h"

#include <filesystem>

namespace
{
constexpr int fileConnectionTimeoutMs = 20000;
constexpr int imageConnectionTimeoutMs = 15000;
constexpr size_t minimumImageBytes = 64;

std::unique_ptr<juce::InputStream> openStream (const juce::URL& url, int connectionTimeoutMs)
{
    if (url.isEmpty())
        return nullptr;
    return url.createInputStream (
        juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress).withConnectionTimeoutMs (connectionTimeoutMs));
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
    juce::int64 size = 0;
    {
        juce::FileOutputStream out (part, 32768);
        if (! out.openedOk())
            return false;
        out.writeFromInputStream (*stream, -1);
        out.flush();
        if (out.getStatus().failed())
        {
            part.deleteFile();
            return false;
        }
        size = out.getPosition();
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

    juce::MemoryBlock bytes;
    stream->readIntoMemoryBlock (bytes);
    if (bytes.getSize() < minimumImageBytes)
        return {};
    return juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
}
