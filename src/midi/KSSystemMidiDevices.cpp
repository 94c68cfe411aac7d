#include "midi/KSMidiDevices.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace
{
    /** A juce::MidiOutput with a sending thread of our own.

        juce::MidiOutput::sendBlockOfMessages allocates one record per event and takes the
        output's lock, which its sending thread holds while it sends; neither may happen on
        the audio thread. Here the audio thread writes fixed-size events into a
        single-producer queue made once, and the sending thread takes them out and sends each
        at its time. Messages longer than three bytes (system exclusive) are not queued: the
        lanes never render them.
    */
    class SystemMidiOutput final : public KSMidiOutputDevice,
                                   private juce::Thread
    {
    public:
        explicit SystemMidiOutput (std::unique_ptr<juce::MidiOutput> deviceToUse)
            : juce::Thread ("Ostrel MIDI output"), device (std::move (deviceToUse))
        {
        }

        ~SystemMidiOutput() override
        {
            stopThread (5000);
        }

        void sendMessageNow (const juce::MidiMessage& message) override
        {
            const juce::ScopedLock sl (sendLock);
            device->sendMessageNow (message);
        }

        void sendBlockOfMessages (const juce::MidiBuffer& buffer, double startTimeMs, double sampleRate) noexcept override
        {
            if (sampleRate <= 0.0)
                return;

            for (const auto metadata : buffer)
            {
                if (metadata.numBytes <= 0 || metadata.numBytes > 3)
                    continue;

                const auto scope = fifo.write (1);

                if (scope.blockSize1 + scope.blockSize2 == 0)
                    return; // full: the rest of the block is dropped

                auto& event = events[(std::size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
                event.timeMs = startTimeMs + 1000.0 * metadata.samplePosition / sampleRate;
                event.size = static_cast<std::uint8_t> (metadata.numBytes);
                std::copy (metadata.data, metadata.data + metadata.numBytes, event.bytes.begin());
            }
        }

        void startBackgroundThread() override
        {
            startThread (juce::Thread::Priority::high);
        }

        void stopBackgroundThread (int timeoutMs) override
        {
            stopThread (timeoutMs);
            fifo.reset();
        }

    private:
        struct Event
        {
            double timeMs = 0.0;
            std::uint8_t size = 0;
            std::array<std::uint8_t, 3> bytes {};
        };

        static constexpr int capacity = 4096;

        void run() override
        {
            while (! threadShouldExit())
            {
                int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
                fifo.prepareToRead (1, start1, size1, start2, size2);

                if (size1 + size2 == 0)
                {
                    wait (1);
                    continue;
                }

                const auto& event = events[(std::size_t) (size1 > 0 ? start1 : start2)];
                const auto due = event.timeMs - juce::Time::getMillisecondCounterHiRes();

                if (due > 0.5)
                {
                    wait (juce::jlimit (1, 20, (int) due));
                    continue;
                }

                {
                    const juce::ScopedLock sl (sendLock);
                    device->sendMessageNow (juce::MidiMessage (event.bytes.data(), event.size));
                }

                fifo.finishedRead (1);
            }
        }

        std::unique_ptr<juce::MidiOutput> device;
        juce::CriticalSection sendLock;
        juce::AbstractFifo fifo { capacity };
        std::array<Event, capacity> events {};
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
}

std::unique_ptr<KSMidiDevices> createSystemMidiDevices()
{
    return std::make_unique<SystemMidiDevices>();
}

std::unique_ptr<KSMidiDevices> createEmptyMidiDevices()
{
    class EmptyMidiDevices final : public KSMidiDevices
    {
    public:
        juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override                    { return {}; }
        juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override                   { return {}; }
        std::unique_ptr<KSMidiOutputDevice> openOutput (const juce::String&) override      { return nullptr; }
    };

    return std::make_unique<EmptyMidiDevices>();
}
