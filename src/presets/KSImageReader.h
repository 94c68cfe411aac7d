#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    Reads pictures that come from outside (a file the user picks for a pack, a pack's picture,
    the image cache) without trusting them.

    JUCE 7.0.5 as Debian builds it decodes PNG and JPEG with the system's libpng and libjpeg,
    and its error handlers return to the library instead of jumping out, so a damaged PNG or
    JPEG crashes the process inside the decoder. Where JUCE uses the system libraries, this
    reader decodes PNG with libpng's simplified API and JPEG with libjpeg under an error
    handler that jumps back, both of which report damage as failure; elsewhere (JUCE's own
    bundled decoders) and for every other format it uses juce::ImageFileFormat.

    A picture wider or taller than maxEdge, or that cannot be decoded, gives a null image.
    Any thread.
*/
class KSImageReader
{
public:
    /** The largest width or height accepted (a header can claim any size). */
    static constexpr int maxEdge = 8192;

    static juce::Image loadFrom (const void* data, std::size_t numBytes);
    static juce::Image loadFrom (const juce::File& file);

    /** loadFrom (file) through the framework's process-wide image cache, under the same key
        juce::ImageCache::getFromFile() uses (the path and the modification time).
    */
    static juce::Image getFromFileThroughCache (const juce::File& file);
};
