#pragma once

#include "audio/KSAudioTrackManager.h"
#include "serialization/tarn/Tarn.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace audiotest
{
    /** A chunk of the binary object format written by a function, readable any number of times. */
    class StateBytes
    {
    public:
        explicit StateBytes (const std::function<void (tarn::Writer<>&)>& fill)
        {
            juce::MemoryOutputStream out (bytes, false);
            auto root = tarn::createRootWriter (out);
            fill (root);
            root.close();
            out.flush();
        }

        /** A reader of the root object; the stream lives as long as this object. */
        const tarn::Reader& reader()
        {
            stream = std::make_unique<juce::MemoryInputStream> (bytes, false);
            rootReader = std::make_unique<tarn::Reader> (*stream);
            return *rootReader;
        }

        juce::MemoryBlock bytes;

    private:
        std::unique_ptr<juce::MemoryInputStream> stream;
        std::unique_ptr<tarn::Reader> rootReader;
    };

    /** Records the instrument track's notifications as text, in order. */
    class TrackRecorder : public KSAudioTrackManager::Listener
    {
    public:
        void instrumentAboutToChange() override                     { events.push_back ("aboutToChange"); }
        void masterGainChanged (float gain) override                { events.push_back ("gain(" + juce::String (gain).toStdString() + ")"); }
        void instrumentChanged (const juce::String& name) override  { events.push_back ("changed(" + name.toStdString() + ")"); }
        void instrumentsFailedToLoad (const juce::StringArray& messages) override
        {
            events.push_back ("failed(" + messages.joinIntoString ("|").toStdString() + ")");
        }

        std::vector<std::string> take()
        {
            auto taken = std::move (events);
            events.clear();
            return taken;
        }

        std::vector<std::string> events;
    };

    /** A host transport whose answer the test sets; no value means the query gives none. */
    class HostPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override  { return position; }

        /** Plays (or not) at a time in samples and a tempo. */
        void set (bool playing, juce::int64 samples, double bpm = 120.0)
        {
            PositionInfo info;
            info.setIsPlaying (playing);
            info.setTimeInSamples (samples);
            info.setBpm (bpm);
            position = info;
        }

        juce::Optional<PositionInfo> position;
    };

    /** The largest magnitude of a channel's samples in [start, end). */
    inline float peak (const juce::AudioBuffer<float>& buffer, int channel, int start, int end)
    {
        float result = 0.0f;

        for (int i = start; i < end; ++i)
            result = std::max (result, std::abs (buffer.getSample (channel, i)));

        return result;
    }
}
