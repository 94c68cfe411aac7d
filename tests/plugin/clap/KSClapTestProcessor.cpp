#include "audio/KSCheckedStateLoad.h"
#include "plugin/clap/KSClapPluginConfig.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstring>
#include <memory>

// A small processor behind the CLAP wrapper in the wrapper's own tests. What it does is
// chosen so that a host sees every path of the wrapper from outside:
// - audio: every output sample is the "Gain" value (a host change reaches the processor);
// - MIDI: each incoming note comes back an octave higher at the same offset, and while the
//   transport plays a note 60 starts at every beat (the transport reaches the play head);
// - CC 20 sets "Steps" to its top inside a gesture on the audio thread (model to host);
// - CC 21 posts a message to the message thread, which sets "Posted" there;
// - a one-shot JUCE timer started at construction sets "Ticked";
// - its state is "KSTD", a version byte and the five values; anything else is refused.
namespace
{
    /** A parameter without a string id (like the product's own), continuous, 0 to 1. */
    class PlainParameter final : public juce::AudioProcessorParameter
    {
    public:
        explicit PlainParameter (juce::String parameterName) : name (std::move (parameterName)) {}

        float getValue() const override { return value.load(); }
        void setValue (float newValue) override { value.store (newValue); }
        float getDefaultValue() const override { return 0.0f; }
        juce::String getName (int) const override { return name; }
        juce::String getLabel() const override { return {}; }
        juce::String getText (float v, int) const override { return v >= 0.5f ? "yes" : "no"; }
        float getValueForText (const juce::String& text) const override { return text == "yes" ? 1.0f : 0.0f; }

    private:
        const juce::String name;
        std::atomic<float> value { 0.0f };
    };

    class KSClapTestProcessor final : public juce::AudioProcessor,
                                      public KSCheckedStateLoad,
                                      private juce::Timer
    {
    public:
        KSClapTestProcessor()
            : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        {
            addParameter (gain = new juce::AudioParameterFloat (juce::ParameterID { "gain", 1 }, "Gain", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f, juce::AudioParameterFloatAttributes().withLabel ("lin")));
            addParameter (steps = new juce::AudioParameterInt (juce::ParameterID { "steps", 1 }, "Steps", 0, 4, 2));
            addParameter (toggle = new juce::AudioParameterBool (juce::ParameterID { "switch", 1 }, "Switch", false));
            addParameter (posted = new PlainParameter ("Posted"));
            addParameter (ticked = new PlainParameter ("Ticked"));
            startTimer (10);
        }

        ~KSClapTestProcessor() override
        {
            alive->store (false);
            stopTimer();
        }

        const juce::String getName() const override { return "KS CLAP Test"; }
        bool acceptsMidi() const override { return true; }
        bool producesMidi() const override { return true; }
        bool isMidiEffect() const override { return false; }
        double getTailLengthSeconds() const override { return 0.0; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return "Default"; }
        void changeProgramName (int, const juce::String&) override {}
        bool hasEditor() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }

        void prepareToPlay (double newRate, int) override { rate = newRate; }
        void releaseResources() override {}

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            const auto level = gain->get();

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, buffer.getNumSamples());

            output.clear();

            for (const auto metadata : midi)
            {
                const auto message = metadata.getMessage();

                if (message.isNoteOnOrOff())
                {
                    auto moved = message;
                    moved.setNoteNumber (juce::jmin (127, message.getNoteNumber() + 12));
                    output.addEvent (moved, metadata.samplePosition);
                }
                else if (message.isController() && message.getControllerNumber() == 20)
                {
                    steps->beginChangeGesture();
                    steps->setValueNotifyingHost (1.0f);
                    steps->endChangeGesture();
                }
                else if (message.isController() && message.getControllerNumber() == 21)
                {
                    juce::MessageManager::callAsync ([flag = alive, p = posted]
                    {
                        if (flag->load() && juce::MessageManager::existsAndIsCurrentThread())
                            p->setValueNotifyingHost (1.0f);
                    });
                }
            }

            addBeatNotes (buffer.getNumSamples());
            midi.swapWith (output);
        }

        void getStateInformation (juce::MemoryBlock& data) override
        {
            juce::MemoryOutputStream out (data, false);
            out.write ("KSTD", 4);
            out.writeByte (1);

            for (auto* p : getParameters())
                out.writeFloat (p->getValue());
        }

        void setStateInformation (const void* data, int size) override
        {
            loadStateChunk (data, (size_t) size);
        }

        bool loadStateChunk (const void* data, size_t size) override
        {
            const auto numParameters = (size_t) getParameters().size();

            if (size != 5 + 4 * numParameters || std::memcmp (data, "KSTD", 4) != 0 || static_cast<const uint8_t*> (data)[4] != 1)
                return false;

            juce::MemoryInputStream in (static_cast<const char*> (data) + 5, size - 5, false);

            for (auto* p : getParameters())
                p->setValueNotifyingHost (in.readFloat());

            return true;
        }

    private:
        void timerCallback() override
        {
            stopTimer();
            ticked->setValueNotifyingHost (1.0f);
        }

        /** A note 60 at each beat that falls inside the block while the transport plays. */
        void addBeatNotes (int numSamples)
        {
            auto* head = getPlayHead();
            const auto position = head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();

            if (! position || ! position->getIsPlaying() || ! position->getPpqPosition() || ! position->getBpm())
                return;

            const auto ppq = *position->getPpqPosition();
            const auto beatsPerSample = *position->getBpm() / (60.0 * rate);
            auto nextBeat = std::ceil (ppq - 1.0e-9);

            for (;;)
            {
                const auto offset = (int) std::llround ((nextBeat - ppq) / beatsPerSample);

                if (offset >= numSamples)
                    break;

                if (offset >= 0)
                    output.addEvent (juce::MidiMessage::noteOn (1, 60, (uint8_t) 100), offset);

                nextBeat += 1.0;
            }
        }

        juce::AudioParameterFloat* gain = nullptr;
        juce::AudioParameterInt* steps = nullptr;
        juce::AudioParameterBool* toggle = nullptr;
        PlainParameter* posted = nullptr;
        PlainParameter* ticked = nullptr;
        juce::MidiBuffer output { [] { juce::MidiBuffer b; b.ensureSize (8192); return b; }() };
        double rate = 44100.0;
        std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    };
}

juce::AudioProcessor* createPluginFilter()
{
    return new KSClapTestProcessor();
}
