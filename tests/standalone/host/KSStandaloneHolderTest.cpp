/*
 * Runs the standalone holder inside the test process on a fake audio device, whose blocks a test
 * plays by hand with runBlock. The sound and MIDI tests swap a probe processor in for the holder's
 * own through player.setProcessor, run some blocks, then read the probe's counters and the
 * device's output buffer. A probe is declared before its rig, so that it is destroyed after the
 * holder whose player still refers to it. The tests of the settings page also run the message loop
 * briefly, since clicks and device changes reach the page as messages. The remaining tests start a
 * holder from a known state, or read the initial state through the environment.
 */
#include "FakeAudioDevice.h"
#include "KnownRiff.h"
#include "support/PlainTestProcessor.h"

#include "audio/KSProcessor.h"
#include "standalone/host/KSStandaloneHolder.h"
#include "support/FakeMidiInputs.h"
#include "support/TestFolders.h"
#include "ui/editor/KSEditor.h"
#include "ui/settings/KSSettingsPanel.h"
#include "ui/settings/MidiInputsModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include <cstdlib>

namespace
{
/** A stereo processor that records what the player gives it and writes 0.5 to its outputs. */
struct ProbeProcessor : kstest::PlainTestProcessor
{
    // The stereo input gives device input a place to show up if it were passed on. The holder's
    // own processor has no input channels, so it could not reveal that.
    ProbeProcessor()
        : kstest::PlainTestProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo()).withOutput ("Out", juce::AudioChannelSet::stereo()))
    {
    }

    const juce::String getName() const override { return "Probe"; }
    // Keeps the values of the latest call and counts the calls, so a test can tell a new
    // preparation from values that were there before.
    void prepareToPlay (double rate, int block) override
    {
        ++prepares;
        preparedRate = rate;
        preparedBlock = block;
    }

    // Reads everything it was given before it writes anything: the incoming MIDI is counted before
    // the controller event is added, and the input is measured before the outputs are filled.
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override
    {
        ++blocks;
        samples += audio.getNumSamples();
        // Not reset between the cases of a test, so it holds the longest block of the probe's
        // whole life.
        largestBlock = juce::jmax (largestBlock, audio.getNumSamples());
        sawPlayhead = sawPlayhead || getPlayHead() != nullptr;

        // Has to come before the fill below: JUCE passes inputs and outputs in the same channels
        // of one buffer, so a later read would find the probe's own 0.5.
        for (int c = 0; c < getTotalNumInputChannels(); ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                largestInput = juce::jmax (largestInput, std::abs (audio.getSample (c, i)));

        for (const auto event : midi)
        {
            if (event.getMessage().isNoteOn())
                ++notesIn;
            // The tests queue no controller messages themselves, so one that arrives here is the
            // event this method added to an earlier block.
            if (event.getMessage().isController())
                ++leftoversSeen;
            // Channel messages have at most three bytes, so this picks out the system exclusive
            // ones. The size includes their start and end bytes.
            if (event.numBytes > 3)
                sysexSizes.push_back (event.numBytes);
        }

        // Something left in the buffer for "the host": it must go nowhere.
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);

        // A constant other than zero lets a test check single output samples: 0.5 means the
        // probe's output arrived there.
        for (int c = 0; c < getTotalNumOutputChannels(); ++c)
            juce::FloatVectorOperations::fill (audio.getWritePointer (c), 0.5f, audio.getNumSamples());
    }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        // Looks at the main output alone, so a layout with any input set, or with none, is
        // accepted.
        return layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    int prepares = 0, blocks = 0, samples = 0, largestBlock = 0, notesIn = 0, leftoversSeen = 0;
    double preparedRate = 0;
    int preparedBlock = 0;
    float largestInput = 0;
    bool sawPlayhead = false;
    std::vector<int> sysexSizes;
};

// The order of the members matters: the holder's device type gets the address of the device
// pointer and fills it while the holder is being built. Were the pointer declared after the
// holder, its own initialiser would then set it back to null.
struct HolderRig
{
    kstest::FakeAudioDevice* device = nullptr;
    std::unique_ptr<KSStandaloneHolder> holder = std::make_unique<KSStandaloneHolder> (std::make_unique<kstest::FakeAudioDeviceType> (&device));

    /** Reopens the device with these inputs, rate and buffer size (0: unchanged). */
    void reopen (int inputs, double rate = 0, int bufferSize = 0)
    {
        // Starts from the current setup, so a rate or buffer size passed as 0 stays as it is.
        auto setup = holder->deviceManager.getAudioDeviceSetup();
        setup.inputDeviceName = setup.outputDeviceName;
        // With this flag on, the device manager would replace the channel mask set below by its
        // own default.
        setup.useDefaultInputChannels = false;
        setup.inputChannels.clear();
        // An input count of 2 sets bits 0 and 1; a count of 0 leaves the mask empty, which opens
        // the device without inputs.
        setup.inputChannels.setRange (0, inputs, true);
        if (rate > 0)
            setup.sampleRate = rate;
        if (bufferSize > 0)
            setup.bufferSize = bufferSize;
        // The call returns an error text, empty on success. The false means that the setup is not
        // recorded as the user's own choice of device.
        ASSERT_EQ (holder->deviceManager.setAudioDeviceSetup (setup, false), "");
        ASSERT_NE (device, nullptr);
    }
};
} // namespace

TEST (KSStandaloneHolder, runsTheProcessorAtTheDevicesRateAndBlockSizeWithNoInputAndTwoOutputs)
{
    HolderRig rig;
    ASSERT_NE (rig.device, nullptr);
    auto& processor = *rig.holder->processor;

    EXPECT_EQ (processor.wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_EQ (processor.getDeliverable(), KSProcessor::Deliverable::standalone);
    EXPECT_EQ (processor.getSampleRate(), 48000.0) << "the device's rate, not 44100";
    EXPECT_EQ (processor.getBlockSize(), 256) << "the device's block size, not 512";
    EXPECT_EQ (processor.getTotalNumInputChannels(), 0);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (rig.device->getActiveInputChannels().countNumberOfSetBits(), 0);
    EXPECT_EQ (rig.device->getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (rig.holder->getAudioStatus(), "");
    EXPECT_TRUE (rig.holder->stateFile.getFileName() == "state.ksx");

    // The real processor plays: finite samples, no host playhead, its own transport.
    auto& playhead = processor.getPlayhead();
    EXPECT_FALSE (playhead.syncToHost.load()) << "the standalone runs its own transport";
    playhead.setPlaying (true, false);
    float peak = 0;
    // 400 blocks of 256 samples are 102400 samples, 2.13 s at 48 kHz.
    for (int i = 0; i < 400; ++i) // about 2 s
    {
        ASSERT_TRUE (rig.device->runBlock (256));
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 256; ++s)
            {
                ASSERT_TRUE (std::isfinite (rig.device->output().getSample (c, s)));
                peak = std::max (peak, std::abs (rig.device->output().getSample (c, s)));
            }
    }
    EXPECT_GT (peak, 0.01f) << "the preview synthesiser plays the lanes";
    // Not the object used above: getPlayHead is JUCE's accessor for a host's playhead, while
    // getPlayhead returns the processor's own transport.
    EXPECT_EQ (processor.getPlayHead(), nullptr);
    EXPECT_GT (playhead.position.load(), 0) << "its own transport moves";
}

TEST (KSStandaloneHolder, theProcessorHearsSilenceNoPlayheadAndNoLeftoverMidiAndIsPreparedAgainOnRestart)
{
    ProbeProcessor probe; // outlives the holder, whose player last played it
    HolderRig rig;
    rig.holder->player.setProcessor (&probe);
    rig.reopen (2);
    ASSERT_EQ (rig.device->getActiveInputChannels().countNumberOfSetBits(), 2) << "the device has active inputs";

    // Taken after the first reopening, which may prepare the probe too, so that only the second
    // one can raise the count.
    const auto preparesBefore = probe.prepares;

    // More than one block is needed: a controller event left behind by the first block could be
    // seen in the second at the earliest.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (rig.device->runBlock (256));

    EXPECT_EQ (probe.largestInput, 0.0f) << "the device's input never reaches the processor";
    EXPECT_FALSE (probe.sawPlayhead);
    EXPECT_EQ (probe.leftoversSeen, 0) << "what the processor leaves in the MIDI buffer is dropped";
    // The last sample of the second channel, so the output was copied to the end of the block and
    // not just on the left.
    EXPECT_EQ (rig.device->output().getSample (1, 255), 0.5f);

    rig.reopen (0, 96000.0, 128);
    EXPECT_GT (probe.prepares, preparesBefore);
    EXPECT_EQ (probe.preparedRate, 96000.0);
    EXPECT_EQ (probe.preparedBlock, 128);
    // The holder's processor is not in the player at this point, so the device's restart passes it
    // by and it keeps the rate from the start.
    EXPECT_EQ (rig.holder->processor->getSampleRate(), 48000.0) << "only the player's processor";

    // Putting it back prepares it at once for the device as it now runs, without another restart.
    rig.holder->player.setProcessor (rig.holder->processor.get());
    EXPECT_EQ (rig.holder->processor->getSampleRate(), 96000.0);
    EXPECT_EQ (rig.holder->processor->getBlockSize(), 128);
}

TEST (KSStandaloneHolder, aBlockLongerThanTheReportedBufferSizePlaysAsBlocksOfThatSize)
{
    ProbeProcessor probe; // outlives the holder, whose player last played it
    HolderRig rig;
    rig.holder->player.setProcessor (&probe);
    rig.reopen (2, 48000.0, 64);

    struct Case
    {
        int samples, blocks;
    };
    // The block count is the length divided by 64, rounded up: 1000 samples make 15 full blocks
    // (960 samples) and one of 40, so 16; 4096 make exactly 64.
    for (const auto c : { Case { 64, 1 }, Case { 1000, 16 }, Case { 4096, 64 } })
    {
        // Both are running totals, so they start again from zero for each case.
        probe.blocks = probe.samples = 0;
        ASSERT_TRUE (rig.device->runBlock (c.samples));
        EXPECT_EQ (probe.samples, c.samples);
        EXPECT_EQ (probe.blocks, c.blocks);
        EXPECT_LE (probe.largestBlock, 64) << "never more than the processor was prepared for";
        EXPECT_EQ (probe.largestInput, 0.0f);
        // The last sample on the left and the middle one on the right show that the later
        // sub-blocks land at their own offsets in the device's buffer, not all at its start.
        EXPECT_EQ (rig.device->output().getSample (0, c.samples - 1), 0.5f) << c.samples;
        EXPECT_EQ (rig.device->output().getSample (1, c.samples / 2), 0.5f) << c.samples;
    }
}

TEST (KSStandaloneHolder, queuedMidiReachesTheNextBlocks)
{
    ProbeProcessor probe; // outlives the holder, whose player last played it
    HolderRig rig;
    rig.holder->player.setProcessor (&probe);

    // A block without queued MIDI comes first, so the note counted later can only be the one sent
    // below.
    ASSERT_TRUE (rig.device->runBlock (256));
    EXPECT_EQ (probe.notesIn, 0);

    auto note = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    // JUCE's MIDI inputs stamp their messages in seconds of this clock, and a message handed
    // straight to the player needs the same kind of stamp.
    note.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    rig.holder->player.handleIncomingMidiMessage (nullptr, note);

    // Eight blocks are 2048 samples, about 43 ms at 48 kHz, so the note need not fall in the very
    // next block. Running on after it also shows that it is delivered once and not repeated.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE (rig.device->runBlock (256));
    EXPECT_EQ (probe.notesIn, 1);
}

TEST (KSStandaloneHolder, systemExclusiveLongerThanAMidiBufferWalksIsDroppedAndCounted)
{
    // JUCE 7.0.5's MidiBuffer steps over an event by a 16-bit size that wraps from 65530
    // bytes on: the note queued behind such a message would never be added.
    ProbeProcessor probe; // outlives the holder, whose player last played it
    HolderRig rig;
    rig.holder->player.setProcessor (&probe);
    auto& player = rig.holder->player;

    // The stored size of an event includes a 6-byte header: 65529 + 6 = 65535 still fits in 16
    // bits, while 65530 + 6 = 65536 wraps to 0. The last length is the largest 16-bit number.
    for (const int length : { 65529, 65530, 65535 })
    {
        SCOPED_TRACE (length);
        probe.notesIn = 0;
        probe.sysexSizes.clear();
        // The player's count runs on through all the lengths, so each round compares it with its
        // own starting value.
        const auto droppedBefore = player.getNumDroppedMidiMessages();

        // Two bytes short of the wanted length, because createSysExMessage adds the start byte
        // 0xF0 and the end byte 0xF7.
        std::vector<juce::uint8> data ((std::size_t) length - 2, 0x11);
        auto sysex = juce::MidiMessage::createSysExMessage (data.data(), (int) data.size());
        ASSERT_EQ (sysex.getRawDataSize(), length);
        auto note = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
        const auto now = juce::Time::getMillisecondCounterHiRes() * 0.001;
        sysex.setTimeStamp (now);
        note.setTimeStamp (now);
        // The long message goes in first and both carry the same time, so the note is queued right
        // behind it, where a wrong step over the long message would lose it.
        player.handleIncomingMidiMessage (nullptr, sysex);
        player.handleIncomingMidiMessage (nullptr, note);

        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE (rig.device->runBlock (256));

        const bool passes = length <= KSProcessor::longestEventDataBytes;
        // Expected for every length: dropping the long message must not take the note with it.
        EXPECT_EQ (probe.notesIn, 1);
        EXPECT_EQ (probe.sysexSizes, passes ? std::vector<int> { length } : std::vector<int>());
        EXPECT_EQ (player.getNumDroppedMidiMessages() - droppedBefore, passes ? 0u : 1u);
    }
}

namespace
{
/** The holder on the fake audio device and the tests' own MIDI inputs. */
struct MidiRig
{
    kstest::FakeAudioDevice* device = nullptr;
    kstest::FakeMidiInputs* inputs = nullptr;
    // Initialised last, since makeHolder writes to inputs and passes on the address of device.
    // Both pointers must have had their own null initialisers by then.
    std::unique_ptr<KSStandaloneHolder> holder = makeHolder();

    std::unique_ptr<KSStandaloneHolder> makeHolder()
    {
        auto owned = std::make_unique<kstest::FakeMidiInputs>();
        // The raw pointer is taken before the ownership moves on to the holder. It is meant for
        // use while the holder lives.
        inputs = owned.get();
        return std::make_unique<KSStandaloneHolder> (std::make_unique<kstest::FakeAudioDeviceType> (&device), std::move (owned));
    }

    /** Clicks the settings page's row of that input, as the user does. */
    void clickRow (int row)
    {
        auto& model = *holder->editor->getSettingsPanel()->inputsModel;
        // Passing no existing component makes the model create one, which belongs to the caller.
        // The page's visible list is not touched.
        std::unique_ptr<juce::Component> button (model.refreshComponentForRow (row, false, nullptr));
        ASSERT_NE (dynamic_cast<juce::Button*> (button.get()), nullptr);
        dynamic_cast<juce::Button*> (button.get())->triggerClick();
        // triggerClick only posts a message, so the loop has to run while the button still exists;
        // otherwise the click would be lost with it.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    void runBlocks (int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE (device->runBlock (256));
    }
};
} // namespace

// Each step is checked at both ends: deliver tells whether the input let the note through, and the
// probe's count tells whether it reached the processor. The count is never reset, so it stays at 1
// after the input is switched off.
TEST (KSStandaloneHolder, onlyTheMidiInputsTheUserEnablesReachTheProcessor)
{
    ProbeProcessor probe; // outlives the holder, whose player last played it
    MidiRig rig;
    ASSERT_NE (rig.holder->editor, nullptr);
    rig.holder->player.setProcessor (&probe);
    const auto note = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);

    auto& model = *rig.holder->editor->getSettingsPanel()->inputsModel;
    EXPECT_EQ (model.getNumRows(), 2) << "the page lists the holder's inputs";
    EXPECT_FALSE (rig.inputs->isEnabled ("keys")) << "nothing is enabled at start";

    EXPECT_FALSE (rig.inputs->deliver ("keys", note));
    rig.runBlocks (8);
    EXPECT_EQ (probe.notesIn, 0) << "an input the user did not enable never plays";

    rig.clickRow (0);
    // The log has this single entry, so the click enabled its own input and touched no other.
    EXPECT_EQ (rig.inputs->log, juce::StringArray ("enable keys"));
    ASSERT_TRUE (rig.inputs->deliver ("keys", note));
    EXPECT_FALSE (rig.inputs->deliver ("pads", note)) << "the other input stays off";
    rig.runBlocks (8);
    EXPECT_EQ (probe.notesIn, 1) << "the enabled input's note reaches the next blocks";

    // A second click on the same row switches the input off again.
    rig.clickRow (0);
    EXPECT_FALSE (rig.inputs->deliver ("keys", note));
    rig.runBlocks (8);
    EXPECT_EQ (probe.notesIn, 1) << "a disabled input plays no more";
}

TEST (KSStandaloneHolder, closingDisablesEveryMidiInputBeforeTheProcessorGoes)
{
    MidiRig rig;
    rig.clickRow (1);

    juce::StringArray calls;
    // The callback runs while the holder is being destroyed. By then the unique_ptr's reset has
    // already set rig.holder to null, so the callback needs this plain pointer to look at the
    // holder's members.
    auto* holder = rig.holder.get();
    // Set after the click, so that the list holds only the calls made by closing.
    rig.inputs->onChange = [&] (const juce::String& identifier, bool enabled)
    {
        calls.add ((enabled ? "enable " : "disable ") + identifier + (holder->processor != nullptr ? " with the processor" : " after the processor") + (holder->player.getCurrentProcessor() != nullptr ? " playing" : " stopped"));
    };

    rig.holder.reset();
    // The inputs are switched off in list order, including keys, which was never enabled. Each
    // call still finds the processor present and in the player, so no input can deliver into one
    // that is gone.
    EXPECT_EQ (calls, (juce::StringArray { "disable keys with the processor playing", "disable pads with the processor playing" }));
}

TEST (KSStandaloneHolder, closingDisconnectsAnInputThatWasEnabledAndUnpluggedSince)
{
    MidiRig rig;
    rig.clickRow (0); // keys
    rig.inputs->inputs.remove (0);
    // Makes the list read the inputs again, now without keys, before the holder closes.
    rig.holder->editor->getSettingsPanel()->inputsList->updateContent();

    juce::StringArray calls;
    rig.inputs->onChange = [&, holder = rig.holder.get()] (const juce::String& identifier, bool enabled)
    {
        calls.add ((enabled ? "enable " : "disable ") + identifier + (holder->player.getCurrentProcessor() != nullptr ? " playing" : " stopped"));
    };

    rig.holder.reset();
    // The input still listed comes first. Then comes keys, which is no longer among the available
    // inputs, so going through those alone would leave it connected.
    EXPECT_EQ (calls, (juce::StringArray { "disable pads playing", "disable keys playing" }));
}

TEST (KSStandaloneHolder, theSettingsPageListsTheInputsOfTheHolderAndSaysWhenThereIsNoOutput)
{
    HolderRig rig;
    ASSERT_NE (rig.holder->editor, nullptr);
    auto* page = rig.holder->editor->getSettingsPanel();
    ASSERT_NE (page, nullptr);
    ASSERT_NE (page->inputsModel, nullptr);
    EXPECT_EQ (page->inputsModel->getNumRows(), rig.holder->midiInputs->getAvailableInputs().size());
    ASSERT_NE (page->inputsList, nullptr);
    EXPECT_EQ (page->inputsList->getHeaderComponent(), nullptr) << "an open output needs no line";

    // The device goes after the start: the device manager's change brings the line, with
    // nothing but the messages it sends.
    rig.holder->deviceManager.closeAudioDevice();
    // The status changes at once, while the line on the page waits for the message loop to deliver
    // the device manager's change.
    EXPECT_TRUE (rig.holder->getAudioStatus().isNotEmpty());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // The cast also gives null when there is no header at all, so the check below covers both a
    // missing line and one of another type.
    auto* line = dynamic_cast<juce::Label*> (page->inputsList->getHeaderComponent());
    ASSERT_NE (line, nullptr);
    EXPECT_EQ (line->getText(), "No audio output: " + rig.holder->getAudioStatus());

    // It comes back: the line goes.
    rig.holder->deviceManager.restartLastAudioDevice();
    ASSERT_EQ (rig.holder->getAudioStatus(), "");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (page->inputsList->getHeaderComponent(), nullptr);
}

/** A device type whose device never opens. */
struct BrokenDeviceType : kstest::FakeAudioDeviceType
{
    struct Broken : kstest::FakeAudioDevice
    {
        // JUCE's devices report a failed open by returning a non-empty text. This is the text that
        // the test expects in the status and on the page.
        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return "the sound card is busy"; }
    };

    // The base type wants the address of a device pointer. The test reads the device through the
    // device manager instead, so the pointer is not looked at.
    BrokenDeviceType() : kstest::FakeAudioDeviceType (&ignored) {}
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return new Broken(); }
    kstest::FakeAudioDevice* ignored = nullptr;
};

TEST (KSStandaloneHolder, aDeviceThatCannotOpenLeavesTheApplicationSilentWithItsErrorShown)
{
    KSStandaloneHolder holder (std::make_unique<BrokenDeviceType>());
    EXPECT_EQ (holder.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (holder.getAudioStatus(), "the sound card is busy");
    ASSERT_NE (holder.editor, nullptr);

    auto* page = holder.editor->getSettingsPanel();
    // No message loop runs before this, so the line must be there as soon as the holder is built,
    // unlike when a device goes later on.
    auto* line = dynamic_cast<juce::Label*> (page->inputsList->getHeaderComponent());
    ASSERT_NE (line, nullptr);
    EXPECT_EQ (line->getText(), "No audio output: the sound card is busy");
}

TEST (KSStandaloneHolder, aGivenStateIsLoadedBeforeTheDeviceStartsAndItsLanesPlayAtTheirTimes)
{
    kstest::FakeAudioDevice* device = nullptr;
    // Without MIDI inputs of the test's own; the third argument is the state to start from.
    KSStandaloneHolder holder (std::make_unique<kstest::FakeAudioDeviceType> (&device), nullptr, kstest::KnownRiff::createState());
    ASSERT_NE (device, nullptr);

    // The riff is in lane 0 alone. The other five lanes must be empty, or their notes would sound
    // where the riff has none.
    EXPECT_EQ (holder.model.getSequencer (0)->getNotes().size(), kstest::KnownRiff::noteSteps.size());
    for (std::uint8_t lane = 1; lane < 6; ++lane)
        EXPECT_TRUE (holder.model.getSequencer (lane)->getNotes().empty()) << "lane " << (int) lane;

    // Ten blocks stopped, then play (the standalone's own transport) for a riff and a half.
    constexpr int stoppedBlocks = 10;
    std::vector<float> left, right;

    for (int block = 0; left.size() < (std::size_t) (stoppedBlocks * 256 + kstest::KnownRiff::riffSamples * 3 / 2); ++block)
    {
        // Play is set before block 10 is run, so the first sample played is number 2560 of the
        // recording (10 blocks of 256).
        if (block == stoppedBlocks)
            holder.processor->getPlayhead().setPlaying (true, false);

        ASSERT_TRUE (device->runBlock (256));
        // Copied after each block, before the next run writes the device's output again.
        left.insert (left.end(), device->output().getReadPointer (0), device->output().getReadPointer (0) + 256);
        right.insert (right.end(), device->output().getReadPointer (1), device->output().getReadPointer (1) + 256);
    }

    // Sample-accurate notes: each start lies in the 5 ms window that holds its note-on.
    constexpr std::int64_t window = kstest::KnownRiff::sampleRate / 200;
    const auto fit = kstest::fitToRiff (kstest::findSoundStarts (left, right), (std::int64_t) left.size(), window);
    EXPECT_EQ (fit.matched, 10) << "both riffs: the second riff's notes lie within its first 14 steps";
    EXPECT_EQ (fit.unexpected, 0);
    EXPECT_EQ (fit.missed, 0);
    // The fitted phase is the riff's start within the recording, expected at sample 2560. Without
    // this check, a riff that is late as a whole would still match all its notes.
    EXPECT_LE (std::abs (fit.phase - stoppedBlocks * 256), window) << "the riff starts with the first block played";
}

TEST (KSStandaloneHolder, theInitialStateComesFromTheFileTheEnvironmentNamesOrIsEmpty)
{
    const auto file = ostreltest::uniqueTemporaryPath ("ostrel-state", ".bin");
    ASSERT_TRUE (file.replaceWithText ("state bytes"));
    const auto* variable = KSStandaloneHolder::initialStateVariable;

    struct Case
    {
        const char* name;
        juce::String value;
        bool set;
        juce::String expected;
    };

    // Only an absolute path to an existing file gives a state. The other values, from an unset
    // variable to a relative path, all read as empty instead of failing.
    const Case cases[] {
        { "unset", {}, false, {} },
        { "empty", {}, true, {} },
        { "a file", file.getFullPathName(), true, "state bytes" },
        { "a missing file", file.getSiblingFile ("missing.bin").getFullPathName(), true, {} },
        { "a folder", file.getParentDirectory().getFullPathName(), true, {} },
        { "a relative path", "state.bin", true, {} },
    };

    for (const auto& c : cases)
    {
        // The environment belongs to the whole process, so the unset case has to remove the
        // variable, not just leave it alone. It is removed again after the loop, so that no holder
        // built later starts from it.
        c.set ? ::setenv (variable, c.value.toRawUTF8(), 1) : ::unsetenv (variable);
        EXPECT_EQ (KSStandaloneHolder::readInitialStateFromEnvironment().toString(), c.expected) << c.name;
    }

    ::unsetenv (variable);
    file.deleteFile();
}
