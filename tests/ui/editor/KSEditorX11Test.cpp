#include "EditorTestSupport.h"
#include "support/KSXDisplay.h"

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
