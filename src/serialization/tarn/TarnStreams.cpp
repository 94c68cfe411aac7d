/*
 * Presents a byte range of a parent stream as a stream with its own position. The parent is sought
 * again before each read, so other code may move it between reads.
 */
#include "serialization/tarn/TarnStreams.h"

namespace tarn::SerializationV2Detail
{

SubregionStream::SubregionStream (juce::InputStream& parentStream, juce::int64 rangeStart, juce::int64 rangeLength) noexcept
    : parent (parentStream), start (rangeStart), length (juce::jmax<juce::int64> (0, rangeLength))
{
}

bool SubregionStream::setPosition (juce::int64 newPosition)
{
    position = juce::jlimit<juce::int64> (0, length, newPosition);
    return true;
}

int SubregionStream::read (void* destBuffer, int maxBytesToRead)
{
    const auto wanted = (int) juce::jmin<juce::int64> (maxBytesToRead, length - position);

    if (wanted <= 0 || ! parent.setPosition (start + position))
        return 0;

    const auto got = parent.read (destBuffer, wanted);

    // A failed parent read can return a negative count, which must not move the position back.
    if (got > 0)
        position += got;

    return juce::jmax (0, got);
}

void SubregionStream::skipNextBytes (juce::int64 numBytesToSkip)
{
    setPosition (position + juce::jmax<juce::int64> (0, numBytesToSkip));
}

} // namespace tarn::SerializationV2Detail
