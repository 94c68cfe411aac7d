#pragma once

#include "standalone/KSStandaloneMidiInputs.h"

#include <functional>
#include <mutex>
#include <thread>

namespace kstest
{
/** MIDI inputs of the tests' own: a list the test edits, a log of every enable and disable,
    and deliver(), which plays a message from a thread of its own the way a device does, to
    the receiver of an enabled input only.
*/
struct FakeMidiInputs : KSStandaloneMidiInputs
{
    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override { return inputs; }

    bool isEnabled (const juce::String& identifier) override
    {
        const std::scoped_lock lock (mutex);
        return receivers.contains (identifier);
    }

    void setEnabled (const juce::String& identifier, bool enabled, juce::MidiInputCallback& receiver) override
    {
        {
            const std::scoped_lock lock (mutex);
            if (enabled)
                receivers.set (identifier, &receiver);
            else
                receivers.remove (identifier);
        }

        log.add ((enabled ? "enable " : "disable ") + identifier);
        if (onChange)
            onChange (identifier, enabled);
    }

    /** Plays message as the input with that identifier would; false when it is not enabled. */
    bool deliver (const juce::String& identifier, juce::MidiMessage message)
    {
        bool delivered = false;
        std::thread device ([&]
                            {
                                const std::scoped_lock lock (mutex);
                                if (auto* receiver = receivers[identifier])
                                {
                                    message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
                                    receiver->handleIncomingMidiMessage (nullptr, message);
                                    delivered = true;
                                } });
        device.join();
        return delivered;
    }

    juce::Array<juce::MidiDeviceInfo> inputs { juce::MidiDeviceInfo ("Keys In", "keys"), juce::MidiDeviceInfo ("Pads In", "pads") };
    juce::StringArray log;
    /** Called after each enable or disable, on the message thread. */
    std::function<void (const juce::String&, bool)> onChange;

private:
    std::mutex mutex;
    juce::HashMap<juce::String, juce::MidiInputCallback*> receivers;
};
} // namespace kstest
