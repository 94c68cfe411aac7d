/*
 * Builds a fresh position from separate atomic loads on KSPlayhead, so its fields may stem from
 * slightly different moments.
 */
#include "audio/KSHostedPluginPlayhead.h"

#include "audio/KSPlayhead.h"

juce::Optional<juce::AudioPlayHead::PositionInfo> KSHostedPluginPlayhead::getPosition() const
{
    PositionInfo info;
    const auto position = playhead->position.load();
    const auto samplesPerQuarter = playhead->noteLengths[5].load();
    const auto sampleRate = playhead->sampleRate.load();

    info.setBpm (playhead->tempo.load());
    info.setTimeInSamples (position);
    info.setIsPlaying (playhead->playing.load() || playhead->isEffectivelyPlaying());

    // Both divide below: 72000 samples at 48000 Hz and 24000 per quarter give 1.5 s, quarter 3.
    if (samplesPerQuarter > 0.0 && sampleRate > 0.0)
    {
        info.setTimeInSeconds ((double) position / sampleRate);
        info.setPpqPosition ((double) position / samplesPerQuarter);
    }

    return info;
}
