#include "midi/KSMidiDevices.h"
#include "midi/KSTimedMidiSender.h"

namespace
{
    /** A juce::MidiOutput with a sending thread of our own.

        juce::MidiOutput::sendBlockOfMessages allocates one record per event and takes the
        output's lock, which its sending thread holds while it sends; neither may happen on
        the audio thread. Blocks go through a KSTimedMidiSender instead; sendLock keeps its
        thread and the message thread's sendMessageNow() from writing to the device at once.
    */
    class SystemMidiOutput final : public KSMidiOutputDevice
    {
    public:
        explicit SystemMidiOutput (std::unique_ptr<juce::MidiOutput> deviceToUse)
            : device (std::move (deviceToUse))
            , sender ([this] (const juce::MidiMessage& message) { sendMessageNow (message); })
        {
        }

        ~SystemMidiOutput() override
        {
            sender.stop (5000);
        }

        void sendMessageNow (const juce::MidiMessage& message) override
        {
            const juce::ScopedLock sl (sendLock);
            device->sendMessageNow (message);
        }

        void sendBlockOfMessages (const juce::MidiBuffer& buffer, double startTimeMs, double sampleRate) noexcept override
        {
            sender.queue (buffer, startTimeMs, sampleRate);
        }

        void startBackgroundThread() override           { sender.start(); }
        void stopBackgroundThread (int timeoutMs) override { sender.stop (timeoutMs); }

    private:
        std::unique_ptr<juce::MidiOutput> device;
        juce::CriticalSection sendLock;
        KSTimedMidiSender sender;
    };

    class SystemMidiDevices final : public KSMidiDevices
    {
    public:
        juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override   { return juce::MidiInput::getAvailableDevices(); }
        juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override  { return juce::MidiOutput::getAvailableDevices(); }

        std::unique_ptr<KSMidiOutputDevice> openOutput (const juce::String& identifier) override
        {
            if (auto device = juce::MidiOutput::openDevice (identifier))
                return std::make_unique<SystemMidiOutput> (std::move (device));

            return nullptr;
        }
    };

    class EmptyMidiDevices final : public KSMidiDevices
    {
    public:
        juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override                { return {}; }
        juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override               { return {}; }
        std::unique_ptr<KSMidiOutputDevice> openOutput (const juce::String&) override  { return nullptr; }
    };
}

std::unique_ptr<KSMidiDevices> createSystemMidiDevices()
{
    return std::make_unique<SystemMidiDevices>();
}

std::unique_ptr<KSMidiDevices> createEmptyMidiDevices()
{
    return std::make_unique<EmptyMidiDevices>();
}
