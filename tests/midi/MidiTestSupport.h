/*
 * Test doubles and a fixture for checking which MIDI messages a model sends to which device. The
 * fake device list opens fake outputs, and both record into one shared world object, keyed by
 * device identifier. The fixture builds a model on these devices and gives its MIDI manager six
 * lanes from a separate sequencer rig. Tests make lanes sound, act on the manager, then compare
 * the recorded text.
 */
#pragma once

#include "midi/KSMidiDevices.h"
#include "midi/KSMidiManager.h"
#include "model/KSManager.h"
#include "model/KSManagerTestSupport.h"
#include "model/sequencer/KSSequencerTestSupport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace miditest
{
    /** A message as the tests compare it: "on 1 60 100", "off 2 60", "cc 3 123 0". */
    inline std::string describe (const juce::MidiMessage& m)
    {
        const auto channel = std::to_string (m.getChannel());

        /* By JUCE's defaults a note-on with velocity 0 fails this check and passes isNoteOff(), so
           the bytes 0x90 60 0 read "off 1 60". */
        if (m.isNoteOn())
            return "on " + channel + " " + std::to_string (m.getNoteNumber()) + " " + std::to_string (m.getVelocity());

        if (m.isNoteOff())
            return "off " + channel + " " + std::to_string (m.getNoteNumber());

        if (m.isController())
            return "cc " + channel + " " + std::to_string (m.getControllerNumber()) + " " + std::to_string (m.getControllerValue());

        return "other";
    }

    /* Describes the messages in buffer order. With positions, a note-off at sample 2400 reads "off
       1 60 @2400". */
    inline std::vector<std::string> describe (const juce::MidiBuffer& buffer, bool withPositions = false)
    {
        std::vector<std::string> result;

        for (const auto metadata : buffer)
            result.push_back (describe (metadata.getMessage())
                              + (withPositions ? " @" + std::to_string (metadata.samplePosition) : std::string()));

        return result;
    }

    /** What the recording devices saw. Message-thread events are kept as text; messages sent
        from the audio thread go into room reserved beforehand, so recording them allocates
        nothing.
    */
    struct DeviceWorld
    {
        /* A fixed-size copy of a short message, so storing one needs no heap memory. */
        struct Sent
        {
            std::uint8_t bytes[3] {};
            int size = 0;
            int samplePosition = 0;
        };

        juce::Array<juce::MidiDeviceInfo> inputs;
        juce::Array<juce::MidiDeviceInfo> outputs;
        /** Identifiers whose opening fails. */
        juce::StringArray failingIdentifiers;

        /** "open A", "start A", "stop A 5000", "close A", "now A off 1 60". */
        std::vector<std::string> events;
        /** Per identifier, the audio thread's blocks, message by message. */
        std::map<std::string, std::vector<Sent>> blocks;

        /* Returns the events since the last call and leaves the list empty, so a test can check
           one action at a time. The clear() is needed because a moved-from vector has no
           guaranteed content. */
        std::vector<std::string> take()
        {
            auto taken = std::move (events);
            events.clear();
            return taken;
        }

        std::vector<std::string> blockMessages (const std::string& identifier) const
        {
            std::vector<std::string> result;

            /* Uses find() because operator[] would insert an entry and can't be called on a const
               map. An identifier that was never opened gives an empty list. */
            if (const auto it = blocks.find (identifier); it != blocks.end())
                for (const auto& s : it->second)
                    result.push_back (describe (juce::MidiMessage (s.bytes, s.size)));

            return result;
        }
    };

    /* Logs opening and closing through its own constructor and destructor, so the events also show
       when the owner releases a device. The world must outlive it, since the destructor still
       writes there. */
    class RecordingOutput final : public KSMidiOutputDevice
    {
    public:
        RecordingOutput (DeviceWorld& w, juce::String id) : world (w), identifier (id.toStdString())
        {
            /* Creates the map entry and its room now, so that sendBlockOfMessages() later finds
               both without allocating. Opening the same identifier again keeps the messages
               already recorded. */
            world.blocks[identifier].reserve (4096);
            world.events.push_back ("open " + identifier);
        }

        ~RecordingOutput() override  { world.events.push_back ("close " + identifier); }

        void sendMessageNow (const juce::MidiMessage& message) override
        {
            world.events.push_back ("now " + identifier + " " + describe (message));
        }

        void sendBlockOfMessages (const juce::MidiBuffer& buffer, double, double) noexcept override
        {
            auto& sent = world.blocks[identifier];

            for (const auto metadata : buffer)
            {
                DeviceWorld::Sent s;
                /* Longer messages are cut to their first 3 bytes to fit the fixed array. */
                s.size = std::min (metadata.numBytes, 3);
                std::copy (metadata.data, metadata.data + s.size, s.bytes);
                s.samplePosition = metadata.samplePosition;

                /* Pushing only while there is spare capacity means the vector never reallocates on
                   the audio thread. Once the room is used up, further messages are not recorded. */
                if (sent.size() < sent.capacity())
                    sent.push_back (s);
            }
        }

        void startBackgroundThread() override          { world.events.push_back ("start " + identifier); }
        void stopBackgroundThread (int timeout) override { world.events.push_back ("stop " + identifier + " " + std::to_string (timeout)); }

    private:
        DeviceWorld& world;
        const std::string identifier;
    };

    class RecordingDevices final : public KSMidiDevices
    {
    public:
        explicit RecordingDevices (DeviceWorld& w) : world (w) {}

        /* Both lists are read from the world on each call, so a test can change the available
           devices while the model is running. */
        juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override   { return world.inputs; }
        juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override  { return world.outputs; }

        std::unique_ptr<KSMidiOutputDevice> openOutput (const juce::String& identifier) override
        {
            /* A failed opening is logged as "failed A" and creates no output, so neither "open A"
               nor "close A" follows. */
            if (world.failingIdentifiers.contains (identifier))
            {
                world.events.push_back ("failed " + identifier.toStdString());
                return nullptr;
            }

            return std::make_unique<RecordingOutput> (world, identifier);
        }

    private:
        DeviceWorld& world;
    };

    /** A model with recording MIDI devices (outputs "Synth" id A, "Drums" id B, and a second
        "Synth" id C), and six test lanes that really sound notes (the model's own lanes wait
        for the performance keyboard) handed to its MIDI manager.
    */
    class Rig
    {
    public:
        Rig()
            : playhead (playheadOwner, true)
            , owner (playheadOwner.callbackLock)
        {
            /* The device lists are filled before the model is built, so they are complete even if
               it asks for them while being constructed. Two outputs share the name "Synth", so
               only the identifier tells them apart. */
            world.inputs.add (juce::MidiDeviceInfo ("Keys In", "I1"));
            world.outputs.add (juce::MidiDeviceInfo ("Synth", "A"));
            world.outputs.add (juce::MidiDeviceInfo ("Drums", "B"));
            world.outputs.add (juce::MidiDeviceInfo ("Synth", "C"));
            model = std::make_unique<KSManager> (&owner, playhead, std::make_unique<RecordingDevices> (world));

            std::array<KSSequencer*, 6> laneArray {};

            for (std::size_t i = 0; i < 6; ++i)
                laneArray[i] = lanes.lanes[i].get();

            /* Only raw pointers are passed on, and the lanes stay owned by the sequencer rig. */
            midi().setLanes (laneArray);
        }

        ~Rig()
        {
            /* The lanes member is declared last and so destroyed first. Taking its pointers back
               here keeps the model, which goes later, from holding pointers to destroyed lanes. */
            midi().setLanes ({});
        }

        KSMidiManager& midi()       { return model->getMidiManager(); }
        KSMidiMapping& mapping()    { return midi().getMapping(); }

        /** Gives each (lane, pitch) a long note from the first step and renders one block
            from the start of the riff, so that they all sound.
        */
        void sound (std::initializer_list<std::pair<int, std::uint8_t>> notes)
        {
            /* Notes are appended, so those from earlier calls stay in the lanes. */
            for (const auto& [lane, pitch] : notes)
                lanes.lane (lane).appendNoteEngineSteps (0, 3000, pitch, false, false);

            /* This is the sequencer rig's own playhead, not the one given to the model. Going back
               to 0 puts the block where the new notes start, even after earlier rendering. */
            lanes.playhead.position = 0;
            lanes.renderBlock (64, nullptr);
        }

        void sound (int lane, std::uint8_t pitch)  { sound ({ { lane, pitch } }); }

        bool isSounding (int lane)
        {
            auto& l = lanes.lane (lane);
            /* The lane's lock is held while its sounding note is read. */
            const KSRecursiveLock::ScopedLockType sl (l.getLock());
            return l.getSoundingNote().has_value();
        }

        /* The order of these members matters: each is built after those it refers to and destroyed
           before them. The world comes first because the model's devices write to it until they
           close. */
        DeviceWorld world;
        managertest::PlayheadOwner playheadOwner;
        KSPlayhead playhead;
        managertest::ModelOwner owner;
        std::unique_ptr<KSManager> model;
        KSSequencerTest::Rig lanes { 6 };
    };
}
