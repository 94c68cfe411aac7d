/*
 * Drives a number box with synthetic mouse and key events and checks how its value, its text
 * editor and the undo history move together. BoxRig puts the box in a headless window, and its
 * ChangeLog notes the value and the open undo depth at the moment the listener is told, which
 * shows that a change arrives inside a step that closes afterwards. Presses go straight to the
 * box's mouse methods, or through PeerMouse where the desktop's listeners have to hear them. A key
 * takes effect once the message loop has run.
 */
#include "PianoRollControlsTestSupport.h"

#include "ui/look/KSLook.h"
#include "ui/look/WidgetTestSupport.h"
#include "ui/pianoroll/KSSliderBox.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSHeadlessDesktop.h"
#include "ui/support/KSPaintProbe.h"
#include "ui/support/KSScopedImageStore.h"

#include <gtest/gtest.h>

#include <vector>

using widgettest::mouseAt;

namespace
{
/** Records each change with the undo depth open while it was told. */
struct ChangeLog : KSSliderBox::Listener
{
    explicit ChangeLog (KSActionManager& h) : history (h) {}

    void sliderBoxChanged (KSSliderBox* box) override
    {
        values.push_back (box->getValue());
        depths.push_back (history.getDepth());
    }

    KSActionManager& history;
    std::vector<int> values;
    std::vector<int> depths;
};

/** A 40 x 40 box at (10, 10) of a headless window, with a plain component beside it to
    press on.
*/
struct BoxRig
{
    explicit BoxRig (juce::Range<int> range, bool typeOnly = false)
        : box (rig.model(), range, false, false, false, typeOnly)
    {
        window.addAndMakeVisible (box);
        window.addAndMakeVisible (elsewhere);
        box.setBounds (10, 10, 40, 40);
        elsewhere.setBounds (100, 10, 40, 40);
        box.addListener (&log);
    }

    ~BoxRig() { box.removeListener (&log); }

    KSActionManager& history() { return rig.model().getActionManager(); }

    void press()                   { box.mouseDown (mouseAt (box, centre)); }
    /** A drag dy pixels from the press (negative: up). */
    void dragBy (float dy)         { box.mouseDrag (mouseAt (box, centre.translated (0.0f, dy), juce::ModifierKeys::leftButtonModifier, 1, true, centre)); }
    void releaseAfterDrag (float dy) { box.mouseUp (mouseAt (box, centre.translated (0.0f, dy), juce::ModifierKeys(), 1, true, centre)); }
    void click()                   { press(); box.mouseUp (mouseAt (box, centre, juce::ModifierKeys())); }

    // Replaces the selected text if there is any: after a click has selected "0", typing "5"
    // leaves "5" and not "05".
    void type (const juce::String& text) { box.getTextEditor().insertTextAtCaret (text); }
    /** A key in the editor, and the message the editor posts for it. */
    void key (int keyCode)
    {
        box.getTextEditor().keyPressed (juce::KeyPress (keyCode));
        rolltest::runMessageLoop (30);
    }

    // The order matters: log's initialiser calls history(), which needs rig, and box is built with
    // rig's model. Destruction runs backwards, so the box goes before the log, the window and the
    // rig.
    kstest::ScopedImageStore images;
    widgettest::ProcessorRig rig;
    kstest::HeadlessDesktopComponent window { 200, 60 };
    juce::Component elsewhere;
    ChangeLog log { history() };
    KSSliderBox box;
    const juce::Point<float> centre { 20.0f, 20.0f };
};
} // namespace

TEST (KSSliderBox, startsAtTheStartOfItsRangeAndKeepsValuesInsideIt)
{
    BoxRig r ({ 1, 8 });
    EXPECT_EQ (r.box.getValue(), 1);
    EXPECT_FALSE (r.box.getTextEditor().isVisible());

    r.box.setValue (12);
    EXPECT_EQ (r.box.getValue(), 8);
    r.box.setRange ({ 0, 5 });
    EXPECT_EQ (r.box.getValue(), 5);
    EXPECT_TRUE (r.log.values.empty());
}

// Seven steps over 100 px make 0.07 per pixel, and the result is cut to a whole number: 14 px up
// gives 1 + 0.98, still 1, while 15 px gives 1 + 1.05, so 2. Downwards the same cut works at once:
// one pixel from 8 gives 7.93, so 7. Drags of 300 px stop at the ends of the range.
TEST (KSSliderBox, aDragSpansTheRangeOverAHundredPixelsAsOneUndoStep)
{
    struct Case { int from; float dy; int expected; };

    for (const auto c : { Case { 1, -14.0f, 1 }, Case { 1, -15.0f, 2 }, Case { 1, -100.0f, 8 }, Case { 1, -300.0f, 8 },
                          Case { 8, 1.0f, 7 }, Case { 8, 300.0f, 1 } })
    {
        SCOPED_TRACE (juce::String (c.from) + " moved " + juce::String (c.dy));
        BoxRig r ({ 1, 8 });
        r.box.setValue (c.from);
        r.press();
        EXPECT_TRUE (r.box.isDragging());
        r.dragBy (c.dy);
        EXPECT_EQ (r.box.getValue(), c.expected);

        // A drag that leaves the value alone may not open a step: the step starts with the first
        // real change, not with the press.
        if (c.expected == c.from)
        {
            EXPECT_TRUE (r.log.values.empty());
            EXPECT_EQ (r.history().getDepth(), 0);
        }
        else
        {
            EXPECT_EQ (r.log.values, std::vector<int> { c.expected });
            EXPECT_EQ (r.log.depths, std::vector<int> { 1 });
            // A second movement belongs to the same step.
            r.dragBy (c.dy / 2.0f);
            EXPECT_EQ (r.history().getDepth(), 1);
        }

        // The release closes the step if one was opened. The -14 px case moved the mouse but not
        // the value, so it still counts as a click and opens the editor.
        r.releaseAfterDrag (c.dy);
        EXPECT_EQ (r.history().getDepth(), 0);
        EXPECT_FALSE (r.box.isDragging());
        EXPECT_EQ (r.box.getTextEditor().isVisible(), c.expected == c.from) << "a press that changed nothing opens the editor";
    }
}

TEST (KSSliderBox, aTypeOnlyBoxIgnoresDrags)
{
    BoxRig r ({ 1, 8 }, true);
    // With the editor hidden, an open editor can't be the reason the drag has no effect. In an
    // ordinary box 50 px up would give 1 + 3.5, cut to 4.
    r.box.getTextEditor().setVisible (false);
    r.press();
    r.dragBy (-50.0f);
    EXPECT_EQ (r.box.getValue(), 1);
    EXPECT_TRUE (r.log.values.empty());
}

TEST (KSSliderBox, aClickOpensTheEditorWithTheValueSelectedAndFocused)
{
    BoxRig r ({ 0, 100 });
    r.box.setValue (42);
    EXPECT_FALSE (r.box.isListeningToDesktop());

    r.click();
    auto& editor = r.box.getTextEditor();
    ASSERT_TRUE (editor.isVisible());
    EXPECT_EQ (editor.getText(), "42");
    EXPECT_EQ (editor.getHighlightedText(), "42");
    EXPECT_TRUE (editor.hasKeyboardFocus (true));
    EXPECT_TRUE (r.box.isListeningToDesktop());

    // A release while the editor is open does nothing.
    r.click();
    EXPECT_TRUE (editor.isVisible());
    EXPECT_EQ (editor.getText(), "42");
}

TEST (KSSliderBox, returnStoresATypedValueAsOneStepAndKeepsTheEditorOpenWhenItDidNotChange)
{
    {
        SCOPED_TRACE ("two digits: 99 is stored, a third digit is refused");
        BoxRig r ({ 0, 100 });
        // The click selects the "0", so the first 9 replaces it and the second makes 99. The 7 is
        // then refused outright instead of giving a number to clamp: the limit while typing is on
        // digits, not on the value.
        r.click();
        r.type ("9");
        r.type ("9");
        r.type ("7");
        EXPECT_EQ (r.box.getTextEditor().getText(), "99");
        r.key (juce::KeyPress::returnKey);
        EXPECT_EQ (r.box.getValue(), 99);
        EXPECT_EQ (r.log.values, std::vector<int> { 99 });
        EXPECT_EQ (r.log.depths, std::vector<int> { 1 });
        EXPECT_EQ (r.history().getDepth(), 0);
        EXPECT_FALSE (r.box.getTextEditor().isVisible());
        EXPECT_TRUE (r.box.isVisible());
        EXPECT_FALSE (r.box.isListeningToDesktop());
    }
    {
        SCOPED_TRACE ("three digits with typing only: 250 is clamped, and the box closes");
        // This box accepts a third digit, so the range is applied on Return: 250 becomes 100, and
        // the listener is given the clamped number.
        BoxRig r ({ 0, 100 }, true);
        r.box.getTextEditor().grabKeyboardFocus();
        r.type ("250");
        r.key (juce::KeyPress::returnKey);
        EXPECT_EQ (r.box.getValue(), 100);
        EXPECT_EQ (r.log.values, std::vector<int> { 100 });
        EXPECT_FALSE (r.box.isVisible());
        EXPECT_FALSE (r.box.isListeningToDesktop());
    }
    {
        SCOPED_TRACE ("an unchanged value");
        BoxRig r ({ 0, 100 });
        r.box.setValue (30);
        r.click();
        r.key (juce::KeyPress::returnKey);
        EXPECT_TRUE (r.box.getTextEditor().isVisible());
        EXPECT_TRUE (r.log.values.empty());
        EXPECT_EQ (r.history().getDepth(), 0);
    }
}

// Both ways out drop the typed 5. An ordinary box stays on screen and hides its editor, while a
// type-only box hides as a whole, which is why the checks combine the two visibility flags instead
// of asking the editor alone.
TEST (KSSliderBox, escapeAndFocusLossCloseWithoutStoring)
{
    for (const bool typeOnly : { false, true })
    {
        SCOPED_TRACE (typeOnly ? "typing only" : "drag and type");
        {
            BoxRig r ({ 0, 100 }, typeOnly);

            if (! typeOnly)
                r.click();

            r.type ("5");
            r.key (juce::KeyPress::escapeKey);
            EXPECT_FALSE (r.box.getTextEditor().isVisible() && r.box.isVisible());
            EXPECT_EQ (r.box.isVisible(), ! typeOnly);
            EXPECT_EQ (r.box.getValue(), 0);
            EXPECT_FALSE (r.box.isListeningToDesktop());
        }
        {
            BoxRig r ({ 0, 100 }, typeOnly);
            // A plain component refuses keyboard focus by default, so without this the editor
            // would not lose its focus to it.
            r.elsewhere.setWantsKeyboardFocus (true);

            if (! typeOnly)
                r.click();
            else
                r.box.getTextEditor().grabKeyboardFocus();

            r.type ("5");
            r.elsewhere.grabKeyboardFocus();
            rolltest::runMessageLoop (30);
            EXPECT_EQ (r.box.isVisible(), ! typeOnly);
            EXPECT_FALSE (r.box.getTextEditor().isVisible() && r.box.isVisible());
            EXPECT_TRUE (r.log.values.empty());
        }
    }
}

// The box hears the desktop's presses only while its editor is open: a press anywhere else
// then commits the entry.
TEST (KSSliderBox, aPressElsewhereCommitsAnOpenEntry)
{
    BoxRig r ({ 0, 100 });
    // The press must travel through the window's peer to reach listeners registered with the
    // desktop. The point (120, 30) used below falls on the plain component, not on the box.
    rolltest::PeerMouse mouse (r.window);

    r.click();
    r.type ("7");
    mouse.press ({ 120.0f, 30.0f });
    mouse.release ({ 120.0f, 30.0f });
    EXPECT_EQ (r.box.getValue(), 7);
    EXPECT_EQ (r.log.values, std::vector<int> { 7 });
    EXPECT_FALSE (r.box.getTextEditor().isVisible());
    EXPECT_FALSE (r.box.isListeningToDesktop());

    // Closed, it hears nothing: a later press elsewhere changes nothing.
    mouse.press ({ 120.0f, 30.0f });
    mouse.release ({ 120.0f, 30.0f });
    EXPECT_EQ (r.log.values.size(), 1u);
}

// 128 step lanes each own a box: closed, a box must not hear every press of the desktop.
TEST (KSSliderBox, hearsTheDesktopOnlyWhileItsEditorIsOpen)
{
    // Counts presses and passes them on, so the box behaves as usual. A press on the box and one
    // delivered by the desktop arrive through the same virtual method, so the counter sees both.
    struct CountingBox : KSSliderBox
    {
        using KSSliderBox::KSSliderBox;
        void mouseDown (const juce::MouseEvent& e) override { ++presses; KSSliderBox::mouseDown (e); }
        int presses = 0;
    };

    kstest::ScopedImageStore images;
    widgettest::ProcessorRig rig;
    kstest::HeadlessDesktopComponent window (200, 60);
    juce::Component elsewhere;
    window.addAndMakeVisible (elsewhere);
    elsewhere.setBounds (100, 10, 40, 40);
    rolltest::PeerMouse mouse (window);
    const auto pressElsewhere = [&] { mouse.press ({ 120.0f, 30.0f }); mouse.release ({ 120.0f, 30.0f }); };

    CountingBox dragged (rig.model(), { 0, 100 }, false, false, false, false);
    CountingBox typed (rig.model(), { 0, 100 }, false, false, false, true);   // hidden, as a step lane keeps it
    window.addAndMakeVisible (dragged);
    window.addChildComponent (typed);
    dragged.setBounds (10, 10, 40, 40);
    typed.setBounds (60, 10, 40, 40);

    pressElsewhere();
    EXPECT_EQ (dragged.presses, 0);
    EXPECT_EQ (typed.presses, 0);

    widgettest::click (dragged, { 20.0f, 20.0f });
    typed.setVisible (true);
    // The opening click went to a counting box too, so the counters restart. A count of 1 then
    // means the press elsewhere arrived once, not doubled.
    dragged.presses = typed.presses = 0;
    pressElsewhere();
    EXPECT_EQ (dragged.presses, 1);
    EXPECT_EQ (typed.presses, 1);

    typed.setVisible (false);
    dragged.getTextEditor().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    rolltest::runMessageLoop (30);
    dragged.presses = typed.presses = 0;
    pressElsewhere();
    EXPECT_EQ (dragged.presses, 0);
    EXPECT_EQ (typed.presses, 0);
}

// No release arrives here, so the destructor has to close the open step; otherwise the history
// would stay at depth 1 and later edits would fall into it. The 60 px upwards give 1 + 4.2, cut to
// 5, which is a change and so opens the step.
TEST (KSSliderBox, aBoxDestroyedInTheMiddleOfAChangedDragClosesItsStep)
{
    widgettest::ProcessorRig rig;
    auto& history = rig.model().getActionManager();
    {
        KSSliderBox box (rig.model(), { 1, 8 }, false, false, false, false);
        box.setBounds (0, 0, 40, 40);
        box.setVisible (true);
        box.mouseDown (mouseAt (box, { 20.0f, 20.0f }));
        box.mouseDrag (mouseAt (box, { 20.0f, -40.0f }, juce::ModifierKeys::leftButtonModifier, 1, true, { 20.0f, 20.0f }));
        EXPECT_EQ (history.getDepth(), 1);
    }
    EXPECT_EQ (history.getDepth(), 0);
}

TEST (KSSliderBoxContactSheet, writesTheBoxIdleAndTyping)
{
    kstest::ScopedImageStore images;
    widgettest::ProcessorRig rig;
    kstest::HeadlessDesktopComponent window (200, 100);
    kstest::ContactSheet sheet ("KSSliderBox");

    KSSliderBox idle (rig.model(), { 1, 8 }, false, false, false, false);
    window.addAndMakeVisible (idle);
    idle.setBounds (0, 0, 40, 40);
    idle.setValue (5);
    sheet.add ("idle, density 5 (1-8)", idle);

    KSSliderBox volume (rig.model(), { 0, 127 }, false, false, false, false);
    window.addAndMakeVisible (volume);
    volume.setBounds (50, 0, 40, 40);
    volume.setValue (127);
    sheet.add ("idle, volume 127 (0-127)", volume);

    KSSliderBox typing (rig.model(), { 0, 127 }, false, false, false, true);
    window.addAndMakeVisible (typing);
    typing.setBounds (100, 0, 40, 40);
    typing.getTextEditor().grabKeyboardFocus();
    typing.getTextEditor().insertTextAtCaret ("96");
    sheet.add ("typing 96, caret after it", typing);

    const auto file = sheet.write();
    EXPECT_TRUE (file.existsAsFile());

    // The picture is checked by colour: more than a third of its 1600 pixels, that is over 533,
    // must be background, and more than ten must be white for the digit to have been drawn.
    const auto picture = kstest::ContactSheet::snapshot (idle);
    EXPECT_GT (kstest::countPixels (picture, KSColours::editorBackground), 40 * 40 / 3);
    EXPECT_GT (kstest::countPixels (picture, KSColours::whiteText, {}, 40), 10) << "the number";
}
