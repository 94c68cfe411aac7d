#pragma once

#include <cstddef>

//==============================================================================
/** A processor whose state load can refuse a chunk. juce::AudioProcessor::setStateInformation
    returns nothing, so a format wrapper that must tell its host whether a chunk was taken
    (CLAP's state load returns a bool) asks this interface first when the processor offers it.
*/
class KSCheckedStateLoad
{
public:
    virtual ~KSCheckedStateLoad() = default;

    /** Loads a whole state chunk, as setStateInformation would. Returns false, and leaves the
        processor's state exactly as it was, when the chunk is damaged or of an unknown kind.
        Called on the host's main thread. */
    virtual bool loadStateChunk (const void* data, size_t size) = 0;
};
