#include "EditorTestSupport.h"
#include "support/KSXDisplay.h"
#include "ui/settings/KSSettingsPanel.h"
#include "ui/settings/MidiOutputComponent.h"

#include <gtest/gtest.h>

// The editor in a real window on the test's private X server: it takes the keyboard focus
// when shown, takes it back after a control grabbed it, and its undo key arrives through the
// window's key handling.
TEST (KSEditorX11, takesTheKeyboardFocusInARealWindowAndKeepsItsUndoKey)
{
    KSTEST_REQUIRE_X_DISPLAY();

    KSProcessor processor (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);
    editor->toFront (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    ASSERT_TRUE (editor->isShowing());
    EXPECT_TRUE (editor->hasKeyboardFocus (false));

    // A control that takes the focus (as the header's tempo does) hands it back through the
    // editor's focus call; the posted second grab runs after the control's own handling.
    auto& e = dynamic_cast<KSEditor&> (*editor);
    auto& undo = *KSEditorTestAccess::header (e).undoButton;
    undo.setWantsKeyboardFocus (true);
    e.focusEditorForKeyboardInput();
    undo.grabKeyboardFocus();
    EXPECT_TRUE (undo.hasKeyboardFocus (false));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_TRUE (editor->hasKeyboardFocus (false));

    // Ctrl+Z through the window's key handling reaches the header's undo button.
    int undos = 0;
    undo.onClick = [&undos] { ++undos; };
    ASSERT_NE (editor->getPeer(), nullptr);
    editor->getPeer()->handleKeyPress (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 'z'));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (undos, 1);

    processor.editorBeingDeleted (editor.get());
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

// The settings page's device menu of an output row, opened in the editor at its usual size and
// at twice it: it hangs from its box, as wide as the box, with rows three quarters of the box's
// height, so at twice the size it is twice as large and at twice the distance.
TEST (KSEditorX11, theSettingsPagesDeviceMenuScalesWithTheEditor)
{
    KSTEST_REQUIRE_X_DISPLAY();

    struct Placement
    {
        juce::Rectangle<int> box, menu;
    };

    const auto openAt = [] (int width, int height)
    {
        KSProcessor processor (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
        processor.getManager().setEditorSize (width, height, false);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        auto& e = dynamic_cast<KSEditor&> (*editor);
        e.setTopLeftPosition (0, 0);
        e.addToDesktop (0);
        e.setVisible (true);
        e.toFront (true);
        editortest::pump (300);
        EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, width, height));

        KSEditorTestAccess::header (e).settingsButton->triggerClick();
        editortest::pump (300);
        auto& page = KSEditorTestAccess::settings (e);
        auto& box = page.getOutputRow (0).getDeviceBox();

        const auto before = page.getChildren();
        box.grabKeyboardFocus();
        box.showPopup();
        editortest::pump (300);

        Placement placement { page.getLocalArea (&box, box.getLocalBounds()), {} };
        for (auto* child : page.getChildren())
            if (! before.contains (child))
                placement.menu = child->getBounds();

        EXPECT_TRUE (box.isPopupActive());
        juce::PopupMenu::dismissAllActiveMenus();
        editortest::pump (50);
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        editortest::pump (50);
        return placement;
    };

    const auto usual = openAt (1024, 768);
    const auto doubled = openAt (2048, 1536);

    for (const auto& p : { usual, doubled })
    {
        SCOPED_TRACE (p.menu.toString().toStdString());
        ASSERT_FALSE (p.menu.isEmpty()) << "the menu is a child of the page";
        EXPECT_NEAR (p.menu.getY(), p.box.getBottom(), 1) << "it hangs from its box";
        EXPECT_NEAR (p.menu.getX(), p.box.getX(), 1);
        EXPECT_NEAR (p.menu.getWidth(), p.box.getWidth(), 2);
    }

    EXPECT_NEAR (doubled.menu.getX(), 2 * usual.menu.getX(), 3);
    EXPECT_NEAR (doubled.menu.getY(), 2 * usual.menu.getY(), 3);
    EXPECT_NEAR (doubled.menu.getWidth(), 2 * usual.menu.getWidth(), 3);
    EXPECT_NEAR (doubled.menu.getHeight(), 2 * usual.menu.getHeight(), 3);
}
