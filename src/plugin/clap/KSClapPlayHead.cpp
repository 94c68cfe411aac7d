/*
 * Turns the host's transport into JUCE position info for the processor. setTransport rebuilds the
 * whole position from one transport struct, advance moves it on by the samples just rendered, and
 * getPosition hands out the result. Values the host does not flag as present stay unset, so the
 * processor can tell an unknown value from a zero one.
 */
#include "plugin/clap/KSClapPlayHead.h"

namespace
{
    // Both CLAP time types are fixed-point integers, so the division is done in double to keep the
    // fraction.
    double beats (clap_beattime t) noexcept { return (double) t / (double) CLAP_BEATTIME_FACTOR; }
    double seconds (clap_sectime t) noexcept { return (double) t / (double) CLAP_SECTIME_FACTOR; }
}

void KSClapPlayHead::setTransport (const clap_event_transport_t* transport, double sampleRate) noexcept
{
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    hasTransport = transport != nullptr;
    // Start from nothing, or a tempo or loop of the previous transport would survive when this one
    // lacks the flag.
    position = {};

    if (transport == nullptr)
        return;

    const auto flags = transport->flags;

    if ((flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 && transport->tempo > 0.0)
        position.setBpm (transport->tempo);

    if ((flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0 && transport->tsig_num > 0 && transport->tsig_denom > 0)
        position.setTimeSignature (TimeSignature { transport->tsig_num, transport->tsig_denom });

    if ((flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0)
    {
        position.setPpqPosition (beats (transport->song_pos_beats));
        position.setPpqPositionOfLastBarStart (beats (transport->bar_start));
        position.setBarCount (transport->bar_number);

        if ((flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0)
            position.setLoopPoints (LoopPoints { beats (transport->loop_start_beats), beats (transport->loop_end_beats) });
    }

    // A host without a seconds timeline still gives beats and a tempo: the time follows.
    if ((flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) != 0)
        position.setTimeInSeconds (seconds (transport->song_pos_seconds));
    else if (position.getPpqPosition().hasValue() && position.getBpm().hasValue())
        position.setTimeInSeconds (*position.getPpqPosition() * 60.0 / *position.getBpm());

    // The sample position follows from the seconds and is unset without them: 2.5 s at 48000 Hz
    // gives 120000.
    if (auto secs = position.getTimeInSeconds())
        position.setTimeInSamples ((int64_t) std::llround (*secs * rate));

    position.setIsPlaying ((flags & CLAP_TRANSPORT_IS_PLAYING) != 0);
    position.setIsRecording ((flags & CLAP_TRANSPORT_IS_RECORDING) != 0);
    position.setIsLooping ((flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0);
}

void KSClapPlayHead::advance (uint32_t samples) noexcept
{
    if (! hasTransport || ! position.getIsPlaying() || samples == 0)
        return;

    // For example 480 samples at 48000 Hz are 0.01 s, which at 120 BPM moves the position on by
    // 0.02 beats.
    const auto elapsed = samples / rate;

    if (auto secs = position.getTimeInSeconds())
        position.setTimeInSeconds (*secs + elapsed);

    if (auto s = position.getTimeInSamples())
        position.setTimeInSamples (*s + (int64_t) samples);

    if (auto ppq = position.getPpqPosition())
        if (auto bpm = position.getBpm())
            position.setPpqPosition (*ppq + elapsed * *bpm / 60.0);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> KSClapPlayHead::getPosition() const
{
    // No position at all, which differs from a stopped transport: that one has a position that
    // does not move.
    if (! hasTransport)
        return {};

    return position;
}
