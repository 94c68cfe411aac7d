#include "EditorTestSupport.h"
#include "audio/ProcessorTestSupport.h"

#include "audio/KSMessageThreadQueue.h"
#include "audio/KSPerformanceManager.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace
{
    /** What every control of the editor shows, by its place in the component tree: slider
        values, combo selections and texts, toggle states, button and label texts.
    */
    using Shown = std::map<juce::String, juce::String>;

    void collectShown (juce::Component& component, const juce::String& path, Shown& shown)
    {
        const auto key = path + "/" + component.getComponentID() + ":" + component.getName();

        if (auto* slider = dynamic_cast<juce::Slider*> (&component))
        {
            const auto twoValues = slider->isTwoValue() || slider->isThreeValue();
            shown[key] = twoValues ? juce::String (slider->getMinValue()) + ".." + juce::String (slider->getMaxValue())
                                   : juce::String (slider->getValue());
        }
        else if (auto* combo = dynamic_cast<juce::ComboBox*> (&component))
        {
            shown[key] = juce::String (combo->getSelectedId()) + " " + combo->getText();
        }
        else if (auto* button = dynamic_cast<juce::Button*> (&component))
        {
            shown[key] = juce::String ((int) button->getToggleState()) + " " + button->getButtonText()
                         + (button->isEnabled() ? "" : " (off)");
        }
        else if (auto* label = dynamic_cast<juce::Label*> (&component))
        {
            shown[key] = label->getText();
        }

        for (int i = 0; i < component.getNumChildComponents(); ++i)
            collectShown (*component.getChildComponent (i), path + "/" + juce::String (i), shown);
    }

    Shown shownBy (KSEditor& editor)
    {
        Shown shown;
        collectShown (editor, {}, shown);
        return shown;
    }

    juce::Component* findById (juce::Component& parent, const juce::String& id)
    {
        for (auto* child : parent.getChildren())
        {
            if (child->getComponentID() == id)
                return child;

            if (auto* found = findById (*child, id))
                return found;
        }

        return nullptr;
    }

    /** An editor on the rig's processor, showing on a headless desktop window. */
    struct OpenEditor
    {
        explicit OpenEditor (KSProcessor& p)
            : processor (p),
              editor (dynamic_cast<KSEditor*> (p.createEditorIfNeeded())),
              window (editor->getWidth(), editor->getHeight())
        {
            window.addAndMakeVisible (*editor);
        }

        ~OpenEditor()
        {
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }

        KSProcessor& processor;
        std::unique_ptr<KSEditor> editor;
        kstest::HeadlessDesktopComponent window;
    };

    void drain()
    {
        auto& queue = KSMessageThreadQueue::getInstance();

        while (queue.hasPending())
            queue.deliverPending();

        editortest::pump (20);
    }
}

// A host's message thread stalls (loading a project) while the audio thread plays 30 000
// busy blocks: remix keys that reload six lanes, shuffle and mute edits that notify, the
// host's tempo moving.
// The ring overflows and notifications are dropped; once the message thread runs again the
// open editor must show the model's state, exactly as an editor opened afresh on it does.
TEST (KSEditorStall, afterAStallThatDroppedNotificationsTheEditorShowsTheModelsState)
{
    audiotest::ProcessorRig rig;
    auto& performance = rig.model().getPerformanceManager();
    auto& queue = KSMessageThreadQueue::getInstance();

    for (int slot = 0; slot < KSPerformanceManager::numRemixSlots; ++slot)
    {
        for (int laneIndex = 0; laneIndex < 6; ++laneIndex)
        {
            rig.lane (laneIndex).setShuffle ((std::uint8_t) ((slot * 7 + laneIndex * 3) % 90), false);
            rig.lane (laneIndex).setQuantization ((KSNoteLength) ((slot + laneIndex) % 12), false);
        }

        performance.storeCurrentStateAsRemix (slot);
    }

    auto open = std::make_unique<OpenEditor> (rig.processor);
    drain();

    const auto droppedBefore = queue.getNumDropped();
    rig.audio.setSize (2, audiotest::ProcessorRig::blockSize);

    std::thread audio ([&]
    {
        juce::MidiBuffer midi;
        midi.ensureSize (1024);

        for (int b = 0; b < 30000; ++b)
        {
            midi.clear();
            const auto key = 60 + (b / 4) % 24;

            if (b % 4 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
            else if (b % 4 == 2)
                midi.addEvent (juce::MidiMessage::noteOff (1, key), 0);

            // The host's tempo moves every 1000 blocks.
            rig.host.set (true, (juce::int64) b * audiotest::ProcessorRig::blockSize, 90.0 + (b / 1000) % 50);
            const juce::ScopedLock cl (rig.processor.getCallbackLock());
            rig.processor.processBlock (rig.audio, midi);

            // Edits that notify, between the blocks, as a host thread's automation does.
            if (b % 7 == 3)
            {
                auto& lane = rig.lane ((b / 7) % 6);
                lane.setShuffle ((std::uint8_t) ((b / 7) % 91), true);
                lane.setMute (((b / 7) % 3) == 0, true);
            }
        }
    });
    audio.join();

    // The message thread runs again.
    drain();
    ASSERT_GT (queue.getNumDropped() - droppedBefore, 0u) << "the stall should have dropped notifications";

    const auto afterStall = shownBy (*open->editor);

    // The page shows the selected lane's shuffle and the lane rows its mute, as the model holds them.
    auto& selected = *KSEditorTestAccess::sequencer (*open->editor).getSelectedLane();
    auto* swing = dynamic_cast<juce::Slider*> (findById (KSEditorTestAccess::sequencer (*open->editor), "SWING"));
    ASSERT_NE (swing, nullptr);
    EXPECT_EQ ((int) swing->getValue(), (int) selected.getShuffle());

    // Every control shows what an editor built now from the model shows.
    open.reset();
    open = std::make_unique<OpenEditor> (rig.processor);
    drain();
    const auto fresh = shownBy (*open->editor);

    ASSERT_EQ (afterStall.size(), fresh.size());
    int differing = 0;

    for (const auto& [key, value] : fresh)
    {
        const auto found = afterStall.find (key);
        ASSERT_NE (found, afterStall.end()) << key;

        if (found->second != value)
            ++differing;

        EXPECT_EQ (found->second, value) << key;
    }

    EXPECT_EQ (differing, 0) << "of " << fresh.size() << " controls";
    open.reset();
}
