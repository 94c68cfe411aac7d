/*
 * Checks that the parameters a KSManager registers with a plug-in processor and the state of its
 * lanes stay in step in both directions. A value set by the host goes through the parameter into
 * the model and must not come back as an event, while a change made in the model must reach the
 * host as one begin, value and end. TestProcessor stands in for the plug-in and owns the model,
 * HostRecorder turns the host's callbacks into text, and the tests compare that text with what
 * gesture() builds. Two tests also change values from a second thread, to check that gestures do
 * not overlap and that lane changes are delivered on the message thread. Recorders and listeners
 * refer to a processor declared before them, so they have to be detached or destroyed before it
 * goes.
 */
#include "KSManagerTestSupport.h"
#include "ModelTestSupport.h"

#include "audio/KSPlayhead.h"
#include "model/KSExposedParameter.h"
#include "model/KSManager.h"
#include "support/PlainTestProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
    /** A minimal plug-in processor that owns a model the way the product's processor does:
        the model registers its parameters with it during construction and is destroyed
        before the processor deletes them.
    */
    class TestProcessor : public kstest::PlainTestProcessor,
                          public KSManager::Owner,
                          private KSPlayhead::Owner
    {
    public:
        // The playhead is built in the initialiser list and the model in the body, because the
        // model is handed a reference to the playhead.
        TestProcessor()
            : kstest::PlainTestProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
            , playhead (*this, true)
        {
            // At this point the base classes and the playhead exist, so the model can call back
            // through KSManager::Owner and add its parameters to this processor. Creating it
            // earlier would expose a half-built owner.
            model = std::make_unique<KSManager> (this, playhead, createEmptyMidiDevices());
        }

        // Resetting in the body ends the model while the playhead it was given and the base
        // class's parameter list are both still alive.
        ~TestProcessor() override { model.reset(); }

        // KSManager::Owner
        const juce::CriticalSection& getCallbackLock() const noexcept override  { return juce::AudioProcessor::getCallbackLock(); }
        void markHostStateChanged() override                                    { ++hostStateUpdates; }
        juce::AudioProcessor* getParameterHost() noexcept override              { return this; }

        // juce::AudioProcessor
        const juce::String getName() const override                             { return "Ostrel 4"; }
        // No audio is rendered here; the tests drive the model and its parameters directly.
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

        KSManager& getModel()                  { return *model; }
        // The index counts from zero while parameter names count from one, so lane (1) belongs to
        // the "Riff 2" parameters.
        KSSequencer& lane (int index)          { return *model->getSequencer (static_cast<std::uint8_t> (index)); }

        /** The registered parameter of a name; fails the test when there is none. */
        juce::AudioProcessorParameter& parameter (const juce::String& name)
        {
            // A linear search by display name. The limit of 100 characters is far above the
            // longest registered name, so names are compared uncut.
            for (auto* p : getParameters())
                if (p->getName (100) == name)
                    return *p;

            ADD_FAILURE() << "no parameter " << name;
            static KSExposedParameter* none = nullptr;
            return *none;
        }

        int hostStateUpdates = 0;

    private:
        // The playhead gets the same callback lock that the model gets through getCallbackLock(),
        // so both synchronise on one lock of the processor.
        const juce::CriticalSection& getPlayheadLock() const noexcept override  { return juce::AudioProcessor::getCallbackLock(); }
        std::uint8_t getSequencerMode() const noexcept override                 { return 0; }

        // Must stay declared before the model: members are destroyed in reverse order, and the
        // model was built with a reference to this one.
        KSPlayhead playhead;
        std::unique_ptr<KSManager> model;
    };

    /** What a host is told, as text: "begin Riff", "value Riff 1", "end Riff". */
    class HostRecorder : public juce::AudioProcessorListener
    {
    public:
        // Listening starts here, so changes made before the recorder is constructed are not in its
        // list. The processor must outlive the recorder, whose destructor still uses the
        // reference.
        explicit HostRecorder (juce::AudioProcessor& p) : processor (p)  { processor.addListener (this); }
        ~HostRecorder() override                                         { processor.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            // Seven decimals, the same format gesture() uses, so events can be compared as plain
            // strings. A value of 0.4f for "Riff" becomes "value Riff 0.4000000".
            events.push_back ("value " + name (index) + " " + juce::String (value, 7).toStdString());
        }

        // Changes of the processor as a whole are left out, so the list holds nothing but
        // parameter events.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            events.push_back ("begin " + name (index));
        }

        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            events.push_back ("end " + name (index));
        }

        // Hands over what was recorded since the previous call and starts afresh, which lets a
        // test check one action at a time.
        std::vector<std::string> take()
        {
            auto taken = std::move (events);
            // A moved-from vector is valid but its content is unspecified; clearing it guarantees
            // that the next check starts empty.
            events.clear();
            return taken;
        }

        // There is no lock around this list, so callbacks and take() must not run at the same
        // time. In the tests that use a second thread, events are read after that thread has been
        // joined.
        std::vector<std::string> events;

    private:
        // The host's callbacks carry an index alone; it is resolved through the processor's own
        // parameter list, so a wrong index shows up as a wrong name.
        std::string name (int index) const  { return processor.getParameters()[index]->getName (100).toStdString(); }

        juce::AudioProcessor& processor;
    };

    using Events = std::vector<std::string>;

    /** The three events of one push of a value. */
    Events gesture (const std::string& name, float value)
    {
        // The order matters, since tests compare the whole list: a missing end, a second value or
        // an event of another parameter makes the comparison fail.
        return { "begin " + name, "value " + name + " " + juce::String (value, 7).toStdString(), "end " + name };
    }

    /** What an enumeration or choice of count values reports for the value at index:
        index * s + s / 2 with s = 1 / count, in single precision.
    */
    float middleOfBand (int index, int count)
    {
        // For index 2 of 3 the band runs from 0.667 to 1 and the result is 0.833; for index 9 of
        // 14 it is 9.5 / 14, about 0.679. Keeping the arithmetic in float matters because
        // gesture() compares the result to seven decimals.
        const float s = 1.0f / static_cast<float> (count);
        return static_cast<float> (index) * s + s / 2.0f;
    }

    /** The registration order, which fixes every parameter's index for the host. */
    const std::vector<std::string> registrationOrder {
        "Riff 6 Mute", "Riff 6 Link", "Riff 5 Link", "Riff 5 Solo",
        "Riff 4 Solo", "Riff 3 Link", "Riff 3 Mute", "Riff 4 Link",
        "Riff 3 Solo", "Riff 6 Solo", "Riff 2 Solo", "Riff 2 Mute",
        "Riff 5 Mute", "Riff 4 Mute", "Riff 2 Link", "Riff 1 Link",
        "Dice Mode", "Riff 1 Mute", "Riff 1 Solo", "Riff",
        "Trigger Mode", "Riff 6 Root Notes", "Riff 6 Shuffle", "Riff 6 Motion Direction",
        "Riff 6 Steps", "Riff 5 Infinity Active", "Riff 4 Motion Direction", "Riff 6 Scale Root",
        "Riff 6 Density Bypass", "Riff 5 Root Notes", "Riff 6 Staccato Notes", "Riff 6 Density Note Amount",
        "Riff 6 Infinity Mode", "Riff 5 Shuffle", "Riff 6 Infinity Active", "Riff 5 Motion Direction",
        "Riff 3 Motion Direction", "Riff 4 Infinity Active", "Riff 5 Scale Root", "Riff 5 Density Bypass",
        "Riff 5 Steps", "Riff 4 Root Notes", "Riff 5 Staccato Notes", "Riff 5 Density Note Amount",
        "Riff 6 Legato Notes", "Riff 5 Infinity Mode", "Riff 4 Shuffle", "Riff 2 Motion Direction",
        "Riff 3 Infinity Active", "Riff 4 Scale Root", "Riff 6 Bend Note Amount", "Riff 1 Infinity Counter",
        "Riff 4 Bend Bypass", "Riff 4 Density Bypass", "Riff 4 Steps", "Riff 3 Root Notes",
        "Riff 4 Staccato Notes", "Riff 1 Complexity", "Riff 5 Quantization", "Riff 4 Density Note Amount",
        "Riff 5 Legato Notes", "Riff 4 Infinity Mode", "Riff 6 Repeat Notes", "Riff 3 Shuffle",
        "Riff 5 Infinity Counter", "Riff 3 Infinity Mode", "Riff 4 Legato Notes", "Riff 1 Motion Direction",
        "Riff 3 Scale Root", "Riff 2 Infinity Active", "Riff 3 Quantization", "Riff 3 Density Bypass",
        "Riff 3 Density Note Amount", "Riff 5 Bend Note Amount", "Riff 3 Bend Bypass", "Riff 4 Infinity Counter",
        "Riff 2 Scale Root", "Riff 1 Infinity Active", "Riff 2 Quantization", "Riff 2 Infinity Mode",
        "Riff 3 Legato Notes", "Riff 5 Complexity", "Riff 3 Repeat Notes", "Riff 1 Repeat Notes",
        "Riff 3 Complexity", "Riff 6 Infinity Counter", "Riff 4 Quantization", "Riff 3 Steps",
        "Riff 2 Root Notes", "Riff 3 Staccato Notes", "Riff 1 Quantization", "Riff 1 Infinity Mode",
        "Riff 2 Legato Notes", "Riff 3 Infinity Counter", "Riff 6 Bend Bypass", "Riff 1 Root Notes",
        "Riff 2 Staccato Notes", "Riff 2 Steps", "Riff 2 Density Bypass", "Riff 2 Density Note Amount",
        "Riff 4 Bend Note Amount", "Riff 2 Bend Bypass", "Riff 4 Complexity", "Riff 2 Repeat Notes",
        "Riff 6 Quantization", "Riff 2 Complexity", "Riff 1 Legato Notes", "Riff 2 Infinity Counter",
        "Riff 5 Bend Bypass", "Riff 1 Staccato Notes", "Riff 1 Steps", "Riff 1 Bend Note Amount",
        "Riff 6 Complexity", "Riff 4 Repeat Notes", "Riff 1 Shuffle", "Riff 1 Bend Bypass",
        "Riff 3 Bend Note Amount", "Riff 1 Density Bypass", "Riff 1 Density Note Amount", "Riff 5 Repeat Notes",
        "Riff 2 Shuffle", "Riff 2 Bend Note Amount", "Riff 1 Scale Root",
    };
}

//==============================================================================
TEST (KSManagerAutomation, aPluginModelRegistersItsParametersInTheirFixedOrder)
{
    TestProcessor processor;
    const auto& parameters = processor.getParameters();

    // Both sizes are asserted, not just expected, because the loop below indexes registrationOrder
    // with the parameter's position and would run past its end if the list were shorter.
    ASSERT_EQ (parameters.size(), (int) KSManager::numAutomationParameters);
    ASSERT_EQ (registrationOrder.size(), KSManager::numAutomationParameters);

    for (int i = 0; i < parameters.size(); ++i)
    {
        EXPECT_EQ (parameters[i]->getName (100).toStdString(), registrationOrder[(size_t) i]) << "index " << i;
        // Rules out a plain JUCE parameter that happens to carry the right name.
        EXPECT_NE (dynamic_cast<KSExposedParameter*> (parameters[i]), nullptr);
    }
}

TEST (KSManagerAutomation, theParametersAreKeyedByTheirCommandsAndLanes)
{
    TestProcessor processor;
    auto& model = processor.getModel();

    // Parameters that exist once, or once per riff under an id of their own, are looked up by
    // command id alone. Comparing addresses proves that the map holds the registered object
    // itself.
    EXPECT_EQ (model.getExposedParameter (makeMidiCommandId ("trigger-mode")), &processor.parameter ("Trigger Mode"));
    // The single selection parameter is filed under the select command of the first riff.
    EXPECT_EQ (model.getExposedParameter (makeMidiCommandId ("riff-1-select")), &processor.parameter ("Riff"));
    EXPECT_EQ (model.getExposedParameter (makeMidiCommandId ("riff-3-solo")), &processor.parameter ("Riff 3 Solo"));
    EXPECT_EQ (model.getExposedParameter (makeMidiCommandId ("riff-6-link")), &processor.parameter ("Riff 6 Link"));
    // Ids shared by the lanes need a lane as well, counted from zero: lane 3 gives "Riff 4
    // Shuffle".
    EXPECT_EQ (model.getExposedRiffParameter (makeMidiCommandId ("shuffle"), 3), &processor.parameter ("Riff 4 Shuffle"));
    EXPECT_EQ (model.getExposedRiffParameter (makeMidiCommandId ("mode-pitch-complexity"), 0), &processor.parameter ("Riff 1 Complexity"));

    // The shared per-lane ids are not in the map of single ids, and there is no lane 7.
    EXPECT_EQ (model.getExposedParameter (makeMidiCommandId ("shuffle")), nullptr);
    // Valid lanes are 0 to 5, so 6 is the first one outside and has to give null.
    EXPECT_EQ (model.getExposedRiffParameter (makeMidiCommandId ("shuffle"), 6), nullptr);
    // The reverse case: solo has a separate id for each riff, so it is absent from the per-lane
    // map even with a valid lane.
    EXPECT_EQ (model.getExposedRiffParameter (makeMidiCommandId ("riff-1-solo"), 0), nullptr);

    KSManager::RiffParameterHash hash;
    // The expected hash has the command id in the upper 32 bits and the lane in the lower ones,
    // which needs a 64-bit result.
    EXPECT_EQ (hash ({ 0x12345678u, 5 }), 0x1234567800000005ull);
}

TEST (KSManagerAutomation, eachKindReportsItsStepsDefaultAndMetaFlagAndStartsInStepWithTheModel)
{
    TestProcessor processor;

    // A null text marks a row whose starting value is not compared; its -1 is a filler outside the
    // range 0 to 1. Default and starting value are separate columns because they can differ:
    // Quantization defaults to 9 / 14, the lower edge of band 9, but starts at the middle of that
    // band, and Steps defaults to 0 but starts at index 31 of 0 to 63, shown as "32".
    const struct { const char* name; int steps; float defaultValue; bool meta; float value; const char* text; } cases[] {
        { "Trigger Mode",              2,   0.0f,          false, 0.0f,           "Playback" },
        { "Dice Mode",                 3,   0.0f,          false, 0.0f,           "Random" },
        { "Riff",                      6,   0.0f,          false, 0.0f,           "1" },
        { "Riff 2 Solo",               2,   0.0f,          true,  0.0f,           "OFF" },
        { "Riff 2 Mute",               2,   0.0f,          true,  0.0f,           "OFF" },
        { "Riff 2 Link",               2,   0.0f,          false, 0.0f,           "OFF" },
        { "Riff 2 Infinity Mode",      3,   0.0f,          false, 0.0f,           "Infinity" },
        { "Riff 2 Infinity Counter",   16,  0.0f,          false, 0.0f,           "1" },
        { "Riff 2 Infinity Active",    2,   0.0f,          false, 0.0f,           "OFF" },
        { "Riff 2 Repeat Notes",       2,   1.0f,          false, -1.0f,          nullptr },
        { "Riff 2 Complexity",         101, 0.0f,          false, -1.0f,          nullptr },
        { "Riff 2 Staccato Notes",     101, 0.0f,          false, -1.0f,          nullptr },
        { "Riff 2 Legato Notes",       101, 0.0f,          false, -1.0f,          nullptr },
        { "Riff 2 Density Note Amount", 101, 0.0f,         false, -1.0f,          nullptr },
        { "Riff 2 Density Bypass",     2,   0.0f,          false, 0.0f,           "OFF" },
        { "Riff 2 Bend Note Amount",   101, 0.0f,          false, -1.0f,          nullptr },
        { "Riff 2 Bend Bypass",        2,   0.0f,          false, 0.0f,           "OFF" },
        { "Riff 2 Scale Root",         12,  0.0f,          false, 0.0f,           "C" },
        { "Riff 2 Quantization",       14,  9.0f / 14.0f,  false, middleOfBand (9, 14), "1/16" },
        { "Riff 2 Steps",              64,  0.0f,          false, 31.0f / 63.0f,  "32" },
        { "Riff 2 Motion Direction",   3,   0.0f,          false, 0.0f,           "Forward" },
        { "Riff 2 Shuffle",            101, 0.0f,          false, 0.0f,           "0" },
        { "Riff 2 Root Notes",         101, 0.2f,          false, -1.0f,          nullptr },
    };

    for (const auto& c : cases)
    {
        auto& p = processor.parameter (c.name);
        EXPECT_EQ (p.getNumSteps(), c.steps) << c.name;
        EXPECT_TRUE (p.isDiscrete()) << c.name;
        EXPECT_FLOAT_EQ (p.getDefaultValue(), c.defaultValue) << c.name;
        // Solo and Mute are the rows flagged as meta, JUCE's mark for a parameter whose change can
        // alter others. Soloing a muted lane, for instance, also unmutes it.
        EXPECT_EQ (p.isMetaParameter(), c.meta) << c.name;

        // The generated riff sets the dice's amounts; those values are not fixed.
        if (c.text != nullptr)
        {
            EXPECT_FLOAT_EQ (p.getValue(), c.value) << c.name;
            // The text is made from the parameter's current value, so this checks the conversion
            // to text together with the starting state.
            EXPECT_EQ (p.getText (p.getValue(), 20), c.text) << c.name;
        }
    }

    // For two of the generated amounts the expected value is read from the lane's dice, which
    // shows that the parameters were brought up to date after the riff was generated.
    const auto& dice = processor.lane (1).getDice();
    EXPECT_FLOAT_EQ (processor.parameter ("Riff 2 Root Notes").getValue(), dice.getRootNotesPercent() / 100.0f);
    EXPECT_FLOAT_EQ (processor.parameter ("Riff 2 Repeat Notes").getValue(), dice.isRepeatNotes() ? 1.0f : 0.0f);
}

TEST (KSManagerAutomation, theStandaloneApplicationAndAModelWithoutHostHaveNoParameters)
{
    // JUCE's processor constructor picks this setting up as its wrapperType, so it has to be set
    // before the processor is created.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto standalone = std::make_unique<TestProcessor>();
    // Put back at once; otherwise processors created later on this thread would count as
    // standalone too and have no parameters.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    EXPECT_EQ (standalone->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_TRUE (standalone->getParameters().isEmpty());
    EXPECT_EQ (standalone->getModel().getExposedParameter (makeMidiCommandId ("dice-mode")), nullptr);

    // Every push is a no-op.
    HostRecorder host (*standalone);
    standalone->lane (2).setSolo (true, true);
    standalone->lane (2).setShuffle (30, true);
    standalone->getModel().setDiceMode (KSDiceMode::remix);
    EXPECT_TRUE (host.events.empty());

    // A model with no parameter host at all: the lookup gives null, and the setter must still
    // change the lane without a parameter to push to.
    managertest::Rig withoutHost;
    EXPECT_EQ (withoutHost.model->getExposedRiffParameter (makeMidiCommandId ("shuffle"), 0), nullptr);
    withoutHost.lane (0).setShuffle (30, true);
    EXPECT_EQ (withoutHost.lane (0).getShuffle(), 30);
}

TEST (KSManagerAutomation, riffOneSelectsTheSixthLaneAndAnEditorSelectionIsPushed)
{
    TestProcessor processor;
    HostRecorder host (processor);
    auto& riff = processor.parameter ("Riff");

    // The top of the range maps to the last of the six riffs, index 5. The selection mask has one
    // bit per lane, hence 1 << 5 = 32 below.
    riff.setValue (1.0f);
    EXPECT_EQ (processor.getModel().getSelectedRiff(), 5);
    EXPECT_EQ (processor.getModel().getSelectedRiffsMask(), 32);
    EXPECT_TRUE (host.take().empty());
    EXPECT_FLOAT_EQ (riff.getValue(), 1.0f);

    processor.getModel().setSelectedRiff (2);
    // The selection is spread over index / 5 rather than over band middles: index 2 gives 0.4 and
    // index 5 gives 1. The text counts from one, so it reads "3".
    EXPECT_EQ (host.take(), gesture ("Riff", 0.4f));
    EXPECT_EQ (riff.getText (riff.getValue(), 4), "3");

    // Selecting the lane that is already selected alone changes and pushes nothing.
    riff.setValue (0.4f);
    EXPECT_TRUE (host.take().empty());
}

TEST (KSManagerAutomation, smartFromTheHostBecomesRandomAndReadsBackAsRandom)
{
    TestProcessor processor;
    HostRecorder host (processor);
    auto& model = processor.getModel();
    auto& diceMode = processor.parameter ("Dice Mode");

    model.setDiceMode (KSDiceMode::remix);
    // Remix is the second of three modes, so its band middle is 1.5 / 3 = 0.5.
    EXPECT_EQ (host.take(), gesture ("Dice Mode", 0.5f));

    // The host's own change is not pushed back; the parameter reads Random.
    diceMode.setValue (0.9f);
    EXPECT_EQ (model.getDiceMode(), KSDiceMode::random);
    EXPECT_TRUE (host.take().empty());
    // The value the host sent, 0.9, lies in the third band, but the model settled on the first.
    // The parameter must therefore report the middle of band 0, about 0.167, and not the value it
    // was given.
    EXPECT_FLOAT_EQ (diceMode.getValue(), middleOfBand (0, 3));

    // Already random: nothing changes, nothing is pushed, and the host reads Random back.
    diceMode.setValue (0.9f);
    EXPECT_TRUE (host.take().empty());
    EXPECT_FLOAT_EQ (diceMode.getValue(), middleOfBand (0, 3));
    EXPECT_EQ (diceMode.getText (diceMode.getValue(), 10), "Random");
}

TEST (KSManagerAutomation, aHostSoloIsAppliedWithoutAGestureAndAnEditorSoloWithOne)
{
    /** Counts the lane's solo notifications. */
    struct SoloCounter : KSSequencer::Listener
    {
        void soloChanged (std::uint8_t, bool) override  { ++count; }
        int count = 0;
    };

    TestProcessor processor;
    HostRecorder host (processor);
    SoloCounter solos;
    // The counter is declared after the processor and so is destroyed first; it has to be removed
    // at the end of the test, or the lane would keep a dangling pointer.
    processor.lane (1).addListener (&solos);

    auto& solo = processor.parameter ("Riff 2 Solo");
    // Anything in the upper half counts as on. The parameter keeps the host's own 0.7 instead of
    // snapping to 1, as checked below.
    solo.setValue (0.7f);

    EXPECT_TRUE (processor.lane (1).isSoloed());
    EXPECT_TRUE (host.take().empty());
    // One host change must give one notification; a second one would mean that the change had
    // travelled round through the parameter again.
    EXPECT_EQ (solos.count, 1);
    EXPECT_FLOAT_EQ (solo.getValue(), 0.7f);

    // The same setter called from the editor's side does need a gesture, since the host has not
    // heard of this change.
    processor.lane (1).setSolo (false, true);
    EXPECT_EQ (host.take(), gesture ("Riff 2 Solo", 0.0f));
    EXPECT_EQ (solos.count, 2);

    processor.lane (1).removeListener (&solos);
}

TEST (KSManagerAutomation, anUndoneOrRedoneSoloAndMuteArePushedToTheHost)
{
    TestProcessor processor;
    auto& lane = processor.lane (1);
    auto& history = processor.getModel().getActionManager();
    // Muted before the recorder exists, so this push does not show up among the recorded events.
    lane.setMute (true, true);
    HostRecorder host (processor);

    {
        // The scope joins the solo and the unmute it causes into one step of the history. It has
        // to close before undo() is called, which is why it sits in a block of its own.
        const KSActionManager::ScopedAction step (history);
        lane.setSolo (true, true);   // unmutes
    }
    // Throws away the events of the solo itself, so that the next comparison sees those of the
    // undo alone.
    host.take();

    // Undo unsolos, then mutes: each flag that changes is pushed once.
    history.undo();
    EXPECT_TRUE (lane.isMuted());
    EXPECT_FALSE (lane.isSoloed());
    // Built in the order in which the undo applies the flags, solo before mute. The comparison
    // therefore fixes the order as well as the number of pushes.
    auto expected = gesture ("Riff 2 Solo", 0.0f);
    for (auto& e : gesture ("Riff 2 Mute", 1.0f))
        expected.push_back (e);
    EXPECT_EQ (host.take(), expected);

    history.redo();
    EXPECT_TRUE (lane.isSoloed());
    EXPECT_FALSE (lane.isMuted());
    // After the redo the parameters are checked by value: they must follow the flags back to solo
    // on and mute off.
    EXPECT_FLOAT_EQ (processor.parameter ("Riff 2 Solo").getValue(), 1.0f);
    EXPECT_FLOAT_EQ (processor.parameter ("Riff 2 Mute").getValue(), 0.0f);
}

TEST (KSManagerAutomation, changesFromTwoThreadsNeverOverlapTheirGesturesAndEndWithTheLastValue)
{
    /** Watches one parameter's gestures: how many are open at once, and the last value. */
    struct GestureWatch : juce::AudioProcessorParameter::Listener
    {
        void parameterGestureChanged (int, bool starting) override
        {
            // Pre-increment on begin and post-decrement on end both give the number of open
            // gestures including this one. A lone gesture yields 1 twice; a second one that begins
            // before the first has ended yields 2.
            const auto open = starting ? ++depth : depth--;
            deepest = std::max (deepest.load(), open);
        }

        void parameterValueChanged (int, float value) override  { last = value; }

        // Callbacks can come from both threads, hence the atomics. The start value of -1 lies
        // outside the parameter's range, so a watch that never received a value cannot pass for
        // one that did.
        std::atomic<int> depth { 0 }, deepest { 0 };
        std::atomic<float> last { -1.0f };
    };

    TestProcessor processor;
    auto& model = processor.getModel();
    auto& diceMode = processor.parameter ("Dice Mode");
    GestureWatch watch;
    diceMode.addListener (&watch);

    // The audio thread's lane remix and a posted remix on the message thread both switch the
    // dice mode to Remix and back.
    auto flip = [&model] (int times)
    {
        // Each round makes two real changes when nobody interferes, which gives the two threads
        // many chances to meet in the middle of a gesture.
        for (int i = 0; i < times; ++i)
        {
            model.setDiceMode (KSDiceMode::remix);
            model.setDiceMode (KSDiceMode::random);
        }
    };

    std::thread audio ([&] { flip (3000); });
    flip (3000);
    // Joining first leaves this thread alone with the model, so the switch to Remix that follows
    // is certain to be the last change.
    audio.join();
    model.setDiceMode (KSDiceMode::remix);

    // A depth of exactly 1 shows two things: gestures did arrive, and none was seen to begin
    // inside another. The depth of 0 after it shows that each begin was matched by an end.
    EXPECT_EQ (watch.deepest.load(), 1);
    EXPECT_EQ (watch.depth.load(), 0);
    // The last value announced must be the one the parameter holds; a late push of an older value
    // would leave the host out of step.
    EXPECT_FLOAT_EQ (watch.last.load(), diceMode.getValue());
    // The watch is destroyed before the processor, so the parameter must let go of it here.
    diceMode.removeListener (&watch);
}

TEST (KSManagerAutomation, aChangeOffTheMessageThreadReachesTheHostOnTheMessageThreadEvenWithTheQueueFull)
{
    // A remix key on the audio thread changes lane values; JUCE's gesture calls lock the
    // parameter's listeners and must not run there, nor race a gesture of another thread.
    TestProcessor processor;
    HostRecorder host (processor);
    auto& queue = KSMessageThreadQueue::getInstance();
    // The queue is one shared instance, so messages left over from earlier work are delivered
    // first and cannot mix with those of this test.
    queue.deliverPending();

    struct GestureThreads : juce::AudioProcessorParameter::Listener
    {
        // Counts begin and end calls that arrive on any thread but the message thread; the count
        // has to stay at zero throughout.
        void parameterGestureChanged (int, bool) override  { offMessageThread += juce::MessageManager::getInstance()->isThisTheMessageThread() ? 0 : 1; }
        void parameterValueChanged (int, float) override   {}
        std::atomic<int> offMessageThread { 0 };
    } threads;

    auto& shuffle = processor.parameter ("Riff 2 Shuffle");
    shuffle.addListener (&threads);

    // A stalled message thread: the ring fills up with notifications first.
    int posted = 0;

    // post() returns false once the ring is full. Empty callbacks are enough, as they only need to
    // take up the slots.
    while (queue.post ([] {}))
        ++posted;

    std::thread audio ([&]
    {
        // Five changes, 10 to 50 in steps of 10, are made while nothing empties the queue, so none
        // of them can count on a free slot.
        for (std::uint8_t amount = 10; amount <= 50; amount += 10)
            processor.lane (1).setShuffle (amount, false);
    });
    audio.join();

    // Checked before any delivery: the host must have heard nothing yet, neither from the second
    // thread nor through the queue.
    EXPECT_EQ (threads.offMessageThread.load(), 0);
    EXPECT_TRUE (host.take().empty());

    // Once the message thread runs again, the host gets one gesture with the latest value.
    queue.deliverPending();
    queue.deliverPending();

    // The five changes collapse into one gesture with the last amount, 50 / 100 = 0.5; the values
    // in between are dropped.
    EXPECT_EQ (host.take(), gesture ("Riff 2 Shuffle", 0.5f));
    EXPECT_EQ (threads.offMessageThread.load(), 0);
    // Confirms that the loop above really filled slots before the queue refused, and was not
    // turned away at the first post.
    EXPECT_GT (posted, 0);
    shuffle.removeListener (&threads);
}

TEST (KSManagerAutomation, aLaneOrDiceChangePushesOnlyThatLanesParameter)
{
    struct Case
    {
        // Appended to "Riff 4 " to form the full parameter name.
        const char* suffix;
        /** Changes lane 3 (index) and returns the value the host must be told. */
        std::function<float (KSSequencer&)> change;
    };

    // Generated amounts are not fixed, so a constant could equal the current one and cause no
    // change to push. This returns 37, or 38 when 37 is already set, so the new amount always
    // differs.
    const auto otherPercent = [] (std::uint8_t current) { return static_cast<std::uint8_t> (current == 37 ? 38 : 37); };

    // Each expected value follows the kind of parameter: percentages are divided by 100, switches
    // give 0 or 1, and choices give the middle of their band, such as 5.5 / 14 for Quantization 5.
    // The top counter setting of 16 gives 1. Link and Repeat Notes are inverted, and Scale Root
    // moves five keys on modulo 12 (key 10 becomes 3), so that they differ from whatever the lane
    // starts with.
    const Case cases[] {
        { "Solo",          [] (KSSequencer& l) { l.setSolo (true, false); return 1.0f; } },
        { "Mute",          [] (KSSequencer& l) { l.setMute (true, false); return 1.0f; } },
        { "Link",          [] (KSSequencer& l) { const bool on = ! l.isLinked(); l.setLink (on); return on ? 1.0f : 0.0f; } },
        { "Infinity Mode", [] (KSSequencer& l) { l.setInfinityMode (KSInfinityMode::grow); return middleOfBand (2, 3); } },
        { "Infinity Counter", [] (KSSequencer& l) { l.setInfinitySteps (16); return 1.0f; } },
        { "Infinity Active", [] (KSSequencer& l) { l.setInfinityActive (true); return 1.0f; } },
        { "Complexity",    [&] (KSSequencer& l) { const auto v = otherPercent (l.getDice().getRiffComplexity()); l.getDice().setRiffComplexity (v); return v / 100.0f; } },
        { "Repeat Notes",  [] (KSSequencer& l) { const bool on = ! l.getDice().isRepeatNotes(); l.getDice().setRepeatNotes (on); return on ? 1.0f : 0.0f; } },
        { "Staccato Notes", [&] (KSSequencer& l) { const auto v = otherPercent (l.getDice().getStaccatoStepsPercent()); l.getDice().setStaccatoStepsPercent (v); return v / 100.0f; } },
        { "Legato Notes",  [&] (KSSequencer& l) { const auto v = otherPercent (l.getDice().getLegatoStepsPercent()); l.getDice().setLegatoStepsPercent (v); return v / 100.0f; } },
        { "Density Note Amount", [&] (KSSequencer& l) { const auto v = otherPercent (l.getDice().getDensityStepsPercent()); l.getDice().setDensityStepsPercent (v); return v / 100.0f; } },
        { "Density Bypass", [] (KSSequencer& l) { l.setBypassDensity (true); return 1.0f; } },
        { "Bend Note Amount", [&] (KSSequencer& l) { const auto v = otherPercent (l.getDice().getBendStepsPercent()); l.getDice().setBendStepsPercent (v); return v / 100.0f; } },
        { "Bend Bypass",   [] (KSSequencer& l) { l.setBypassBend (true); return 1.0f; } },
        { "Scale Root",    [] (KSSequencer& l) { const auto k = static_cast<std::uint8_t> ((l.getScale().getKey() + 5) % 12); l.setKey (k); return middleOfBand (k, 12); } },
        { "Quantization",  [] (KSSequencer& l) { l.setQuantization (5, false); return middleOfBand (5, 14); } },
        { "Motion Direction", [] (KSSequencer& l) { l.setMotion (KSMotion::pingPong, false); return middleOfBand (2, 3); } },
        { "Shuffle",       [] (KSSequencer& l) { l.setShuffle (40, false); return 0.4f; } },
        { "Root Notes",    [&] (KSSequencer& l) { const auto v = otherPercent (l.getDice().getRootNotesPercent()); l.getDice().setRootNotesPercent (v); return v / 100.0f; } },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case keeps one change from affecting the next, and the recorder
        // attached after it misses the events of the model's construction.
        TestProcessor processor;
        HostRecorder host (processor);
        const auto name = std::string ("Riff 4 ") + c.suffix;

        const auto expected = c.change (processor.lane (3));

        // The entire list is compared, so a push to another lane or to a second parameter of this
        // lane fails too.
        EXPECT_EQ (host.take(), gesture (name, expected)) << name;
        EXPECT_FLOAT_EQ (processor.parameter (name.c_str()).getValue(), expected) << name;
    }
}

TEST (KSManagerAutomation, aHostChangeCallsTheBoundSetterAndIsNotPushedBack)
{
    struct Case
    {
        const char* suffix;
        float value;
        // Looks at the lane itself, not at the parameter, so a value that was stored but never
        // reached the setter is noticed.
        std::function<bool (const KSSequencer&)> holds;
    };

    // The values are mostly chosen off the exact steps to test the mapping. Choices take the band
    // the value falls in: Scale Root 0.51 * 12 = 6.12 gives key 6, and Quantization 0.2 * 14 = 2.8
    // gives 2. Percentages are rounded: Complexity 0.125 is 12.5 and becomes 13. Switches turn on
    // in the upper half, so 0.6 mutes and 0.2 turns Repeat Notes off.
    const Case cases[] {
        { "Mute",             0.6f,  [] (const KSSequencer& l) { return l.isMuted(); } },
        { "Link",             1.0f,  [] (const KSSequencer& l) { return l.isLinked(); } },
        { "Infinity Mode",    0.9f,  [] (const KSSequencer& l) { return l.getInfinityMode() == KSInfinityMode::grow; } },
        { "Infinity Counter", 0.5f,  [] (const KSSequencer& l) { return l.getInfinitySteps() == 9; } },
        { "Infinity Active",  0.8f,  [] (const KSSequencer& l) { return l.isInfinityActive(); } },
        { "Complexity",       0.125f, [] (const KSSequencer& l) { return l.getDice().getRiffComplexity() == 13; } },
        { "Repeat Notes",     0.2f,  [] (const KSSequencer& l) { return ! l.getDice().isRepeatNotes(); } },
        { "Staccato Notes",   0.3f,  [] (const KSSequencer& l) { return l.getDice().getStaccatoStepsPercent() == 30; } },
        { "Legato Notes",     0.41f, [] (const KSSequencer& l) { return l.getDice().getLegatoStepsPercent() == 41; } },
        { "Density Note Amount", 0.55f, [] (const KSSequencer& l) { return l.getDice().getDensityStepsPercent() == 55; } },
        { "Density Bypass",   1.0f,  [] (const KSSequencer& l) { return l.isBypassDensity(); } },
        { "Bend Note Amount", 0.66f, [] (const KSSequencer& l) { return l.getDice().getBendStepsPercent() == 66; } },
        { "Bend Bypass",      0.9f,  [] (const KSSequencer& l) { return l.isBypassBend(); } },
        { "Scale Root",       0.51f, [] (const KSSequencer& l) { return l.getScale().getKey() == 6; } },
        { "Quantization",     0.2f,  [] (const KSSequencer& l) { return l.getQuantization() == 2; } },
        { "Motion Direction", 0.5f,  [] (const KSSequencer& l) { return l.getMotion() == KSMotion::backwards; } },
        { "Shuffle",          0.25f, [] (const KSSequencer& l) { return l.getShuffle() == 25; } },
        { "Root Notes",       0.9f,  [] (const KSSequencer& l) { return l.getDice().getRootNotesPercent() == 90; } },
    };

    for (const auto& c : cases)
    {
        TestProcessor processor;
        HostRecorder host (processor);
        const auto name = std::string ("Riff 3 ") + c.suffix;

        processor.parameter (name.c_str()).setValue (c.value);

        EXPECT_TRUE (c.holds (processor.lane (2))) << name;
        EXPECT_TRUE (host.take().empty()) << name;
        // The parameter still reports exactly what the host sent, such as 0.6 for Mute, although
        // the lane holds a plain on or off.
        EXPECT_FLOAT_EQ (processor.parameter (name.c_str()).getValue(), c.value) << name;
    }
}

TEST (KSManagerAutomation, stepsStayAtThirtyTwoAndAreNeverPushed)
{
    TestProcessor processor;
    HostRecorder host (processor);
    auto& steps = processor.parameter ("Riff 1 Steps");

    // Zero would stand for the first of the 64 settings, yet the lane keeps its 32 steps. As
    // nothing changed in the model, no event is expected.
    steps.setValue (0.0f);
    EXPECT_EQ (processor.lane (0).getStepsCount(), 32);
    EXPECT_TRUE (host.take().empty());
    // The parameter goes back to what the lane really has: 32 steps is index 31 of 0 to 63, about
    // 0.492.
    EXPECT_FLOAT_EQ (steps.getValue(), 31.0f / 63.0f);
}

TEST (KSManagerAutomation, theTriggerModeAndTypedTextReachTheModel)
{
    TestProcessor processor;
    HostRecorder host (processor);
    auto& trigger = processor.parameter ("Trigger Mode");

    // Typed text is matched without regard to case: the lower-case word is accepted and reads back
    // as "Keyboard".
    trigger.setValue (trigger.getValueForText ("keyboard"));
    EXPECT_TRUE (host.take().empty());
    EXPECT_EQ (trigger.getText (trigger.getValue(), 10), "Keyboard");

    auto& shuffle = processor.parameter ("Riff 5 Shuffle");
    // Typed numbers beyond the range are limited, so 250 ends up as the maximum of 100.
    shuffle.setValue (shuffle.getValueForText ("250"));
    EXPECT_EQ (processor.lane (4).getShuffle(), 100);

    auto& quantization = processor.parameter ("Riff 5 Quantization");
    // The text is looked up among the choice names, and "1/8" is index 7. It must survive the trip
    // through a value between 0 and 1 and come out as the same index.
    quantization.setValue (quantization.getValueForText ("1/8"));
    EXPECT_EQ (processor.lane (4).getQuantization(), 7);

    auto& mode = processor.parameter ("Riff 5 Infinity Mode");
    // Upper case works here as well, which covers the per-lane choices in addition to Trigger
    // Mode.
    mode.setValue (mode.getValueForText ("GROW"));
    EXPECT_EQ (processor.lane (4).getInfinityMode(), KSInfinityMode::grow);
}
