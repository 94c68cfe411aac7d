#include "EditorTestSupport.h"
#include "audio/ProcessorTestSupport.h"

#include "audio/KSMessageThreadQueue.h"
#include "ui/look/KSMultiToggle.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace
{
    /** What every control of the editor shows, by its place in the component tree: slider
        values, combo selections and texts, toggle states, button and label texts, the
        selections of the multi-toggles, the rows of the trees and which are selected, and
        which buttons are hidden.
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
                         + (button->isEnabled() ? "" : " (off)") + (button->isVisible() ? "" : " (hidden)");
        }
        else if (auto* label = dynamic_cast<juce::Label*> (&component))
        {
            shown[key] = label->getText();
        }
        else if (auto* toggle = dynamic_cast<KSMultiToggle*> (&component))
        {
            shown[key] = juce::String (toggle->getTargetIndex());
        }
        else if (auto* tree = dynamic_cast<juce::TreeView*> (&component))
        {
            auto& rows = shown[key];
            rows << tree->getNumRowsInTree() << " rows, selected";

            for (int i = 0; i < tree->getNumSelectedItems(); ++i)
                rows << " " << tree->getSelectedItem (i)->getRowNumberInTree();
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

    void drain (int pumpMilliseconds = 20)
    {
        auto& queue = KSMessageThreadQueue::getInstance();

        while (queue.hasPending())
            queue.deliverPending();

        editortest::pump (pumpMilliseconds);
    }

    using OpenPage = std::function<void (KSEditor&)>;

    void noPage (KSEditor&) {}

    /** The two pages opened as the header's buttons open them, once their slides have ended. */
    void openLibraryPage (KSEditor& editor)
    {
        KSEditorTestAccess::header (editor).presetController->presetButton->triggerClick();
        drain (400);
        ASSERT_EQ (editor.getCurrentExtraPanel(), KSEditor::ExtraPanel::library);
    }

    void openStylesPage (KSEditor& editor)
    {
        KSEditorTestAccess::header (editor).onStylesClicked();
        drain (400);
        ASSERT_EQ (editor.getCurrentExtraPanel(), KSEditor::ExtraPanel::styles);
    }

    /** Closes the editor that lived through the stall, opens one afresh on the model with the
        same page open, and expects every control of the two to show the same.
    */
    void expectShownAsByAFreshEditor (const Shown& afterStall, std::unique_ptr<OpenEditor>& open, const OpenPage& openPage)
    {
        auto& processor = open->processor;
        open.reset();
        open = std::make_unique<OpenEditor> (processor);
        drain();
        openPage (*open->editor);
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
    auto& queue = KSMessageThreadQueue::getInstance();
    audiotest::storeDistinctRemixes (rig);

    auto open = std::make_unique<OpenEditor> (rig.processor);
    drain();

    const auto droppedBefore = queue.getNumDropped();

    audiotest::playBusyBlocksOnAnotherThread (rig, 30000, [&] (int b)
    {
        // Edits that notify, between the blocks, as a host thread's automation does.
        if (b % 7 == 4)
        {
            auto& lane = rig.lane ((b / 7) % 6);
            lane.setShuffle ((std::uint8_t) ((b / 7) % 91), true);
            lane.setMute (((b / 7) % 3) == 0, true);
        }
    });

    // The message thread runs again.
    drain();
    ASSERT_GT (queue.getNumDropped() - droppedBefore, 0u) << "the stall should have dropped notifications";

    // The page shows the selected lane's shuffle and the lane rows its mute, as the model holds them.
    auto& selected = *KSEditorTestAccess::sequencer (*open->editor).getSelectedLane();
    auto* swing = dynamic_cast<juce::Slider*> (findById (KSEditorTestAccess::sequencer (*open->editor), "SWING"));
    ASSERT_NE (swing, nullptr);
    EXPECT_EQ ((int) swing->getValue(), (int) selected.getShuffle());

    expectShownAsByAFreshEditor (shownBy (*open->editor), open, noPage);
    open.reset();
}

// The same stall with the library page or the styles page open, and at its end a state load
// on the host's thread whose notifications are all dropped: another loaded preset (a user
// preset, so the user list grows), the key-and-scale lock on, other keys on every lane, a lane
// muted and one locked.
// The open page must then show what it shows when opened afresh.
TEST (KSEditorStall, afterAStallTheOpenLibraryOrStylesPageShowsTheModelsState)
{
    const std::pair<const char*, void (*) (KSEditor&)> pages[] { { "library", openLibraryPage },
                                                                 { "styles", openStylesPage } };

    for (const auto& [name, openPage] : pages)
    {
        SCOPED_TRACE (name);
        audiotest::ProcessorRig rig;
        auto& model = rig.model();
        auto& presets = model.getPresetManager();
        auto& queue = KSMessageThreadQueue::getInstance();
        audiotest::storeDistinctRemixes (rig);

        const auto setUp = [&] (bool loadedByTheHost, std::uint8_t key)
        {
            model.setLockKeyAndScale (loadedByTheHost);

            const juce::ScopedLock cl (rig.processor.getCallbackLock());

            for (int i = 0; i < 6; ++i)
                rig.lane (i).setKey ((std::uint8_t) (key + i));

            rig.lane (1).setMute (loadedByTheHost, true);
            rig.lane (2).setLocked (loadedByTheHost);
        };

        // The state the host loads has a user preset of its own loaded.
        const juce::String storedPreset ("UStall Load");
        setUp (true, 5);
        ASSERT_TRUE (presets.savePreset (storedPreset, {}));
        presets.waitForBackgroundWork();
        juce::MemoryBlock loadedByTheHost;
        rig.processor.getStateInformation (loadedByTheHost);

        presets.loadPreset (KSPresetManager::zeroStateId, KSPresetManager::LoadingMode::Normal);
        setUp (false, 0);
        ASSERT_NE (presets.getLoadedPreset(), storedPreset);

        auto open = std::make_unique<OpenEditor> (rig.processor);
        drain();
        openPage (*open->editor);

        const auto droppedBefore = queue.getNumDropped();
        constexpr int numBlocks = 30000;
        std::uint64_t droppedAtTheLoad = 0;

        audiotest::playBusyBlocksOnAnotherThread (rig, numBlocks, [&] (int b)
        {
            // The last block presses no remix key, so the loaded keys stay.
            if (b == numBlocks - 1)
            {
                droppedAtTheLoad = queue.getNumDropped();
                rig.processor.setStateInformation (loadedByTheHost.getData(), (int) loadedByTheHost.getSize());
            }
        });

        drain();
        ASSERT_GT (droppedAtTheLoad, droppedBefore) << "the ring should be full when the state is loaded";
        ASSERT_GT (queue.getNumDropped(), droppedAtTheLoad) << "the load's notifications should be dropped";
        ASSERT_TRUE (model.getLockKeyAndScale());
        ASSERT_EQ (presets.getLoadedPreset(), storedPreset);

        expectShownAsByAFreshEditor (shownBy (*open->editor), open, openPage);
        open.reset();
    }
}
