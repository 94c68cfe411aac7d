#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KSPlayhead;

/** The transport that a hosted instrument plug-in sees: this program's own playhead, not
    the host's. The processor creates one and hands it to the instrument track, which gives
    it to every plug-in it hosts. Read on the hosted plug-in's audio thread; reads atomics
    only.
*/
class KSHostedPluginPlayhead : public juce::AudioPlayHead
{
public:
    explicit KSHostedPluginPlayhead (const KSPlayhead& playheadToRead) noexcept : playhead (&playheadToRead) {}
    ~KSHostedPluginPlayhead() override = default;

    /** Always has a value: the tempo, the time in samples and the playing flag (transport,
        else the effective flag); with a positive quarter-note length and sample rate also the
        time in seconds and the position in quarter notes. Nothing else is marked present.
    */
    juce::Optional<PositionInfo> getPosition() const override;

private:
    const KSPlayhead* playhead;
};
