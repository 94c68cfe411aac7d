#pragma once

// What the VST3 host tests do as a host: load the plug-in through JUCE's VST3 hosting, give
// it a playing transport and collect the MIDI it sends.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace vst3test
{
    /** The one plug-in type of the file (a bundle folder, or on Windows its module file) as
        an instance, or null.
    */
    inline std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& path, double rate, int blockSize)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, path);

        if (types.size() != 1)
            return nullptr;

        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], rate, blockSize, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    /** A host transport that plays from beat 0 at 120 bpm. */
    struct HostPlayHead final : juce::AudioPlayHead
    {
        double rate = 44100.0;
        int64_t samples = 0;

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (120.0);
            info.setTimeSignature (TimeSignature { 4, 4 });
            info.setTimeInSamples (samples);
            info.setTimeInSeconds ((double) samples / rate);
            info.setPpqPosition ((double) samples / rate * 2.0);
            info.setPpqPositionOfLastBarStart (std::floor ((double) samples / rate * 0.5) * 4.0);
            return info;
        }
    };

    using Events = std::vector<std::pair<int64_t, std::vector<uint8_t>>>;

    /** Two seconds in blocks of blockSize; the MIDI events inside them, at absolute times. */
    inline Events play (juce::AudioPluginInstance& plugin, double rate, int blockSize)
    {
        HostPlayHead head;
        head.rate = rate;
        plugin.setPlayHead (&head);
        plugin.prepareToPlay (rate, blockSize);

        juce::AudioBuffer<float> audio (std::max (1, plugin.getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;
        Events events;
        const auto total = (int64_t) (2.0 * rate);

        for (head.samples = 0; head.samples < total; head.samples += blockSize)
        {
            midi.clear();
            plugin.processBlock (audio, midi);

            for (const auto metadata : midi)
            {
                EXPECT_GE (metadata.samplePosition, 0);
                EXPECT_LT (metadata.samplePosition, blockSize);

                if (head.samples + metadata.samplePosition < total)
                    events.push_back ({ head.samples + metadata.samplePosition,
                                        std::vector<uint8_t> (metadata.data, metadata.data + metadata.numBytes) });
            }
        }

        plugin.releaseResources();
        plugin.setPlayHead (nullptr);
        return events;
    }

    /** How many of the events are note-ons. */
    inline long noteOns (const Events& events)
    {
        return (long) std::count_if (events.begin(), events.end(), [] (const auto& m)
                                     { return m.second.size() == 3 && (m.second[0] & 0xf0) == 0x90 && m.second[2] > 0; });
    }

    /** The plug-in's editor shown in a window of the host's own, 1024 x 768 (the editor's
        default size), until close().
    */
    struct EditorWindow
    {
        explicit EditorWindow (juce::AudioPluginInstance& pluginToShow) : plugin (pluginToShow)
        {
            window.setBounds (0, 0, 1024, 768);
            window.addToDesktop (0);
            window.setVisible (true);
            editor.reset (plugin.createEditorIfNeeded());

            if (editor != nullptr)
                window.addAndMakeVisible (*editor);

            juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        }

        /** Hides the window and deletes the editor as a host does. */
        void close()
        {
            // JUCE 7.0.5's hosting side answers each X configure event of the embedded window
            // with a posted call into its embedding object, which it does not cancel when it is
            // destroyed: let those calls run before the editor goes (else a late one runs on
            // freed memory).
            juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
            window.setVisible (false);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            window.removeChildComponent (editor.get());
            plugin.editorBeingDeleted (editor.get());
            editor.reset();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        }

        juce::AudioPluginInstance& plugin;
        juce::Component window;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };
}
