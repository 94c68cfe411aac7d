#pragma once

#include "plugin/clap/KSClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>

//==============================================================================
/** The host's CLAP transport as the processor's juce::AudioPlayHead.

    The wrapper sets the transport of a block (or of a transport event) and advances it when
    it cuts a block into pieces; the processor reads it in processBlock. Everything runs on
    the host's audio thread; nothing allocates.
*/
class KSClapPlayHead final : public juce::AudioPlayHead
{
public:
    /** Takes the transport at the start of a block; null means the host has none (the
        processor then sees no position at all). */
    void setTransport (const clap_event_transport_t* transport, double sampleRate) noexcept;

    /** Moves the position on by a number of samples while the transport plays. */
    void advance (uint32_t samples) noexcept;

    juce::Optional<PositionInfo> getPosition() const override;

private:
    bool hasTransport = false;
    double rate = 44100.0;
    PositionInfo position;
};
