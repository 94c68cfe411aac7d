/*
 * Checks a fill control that paints its own track, thumb and texts, while a fully transparent
 * slider above them takes the mouse. A click on the value text opens a text editor over it; return
 * or a loss of focus applies the typed number, and escape drops it. The fixture puts the control
 * on a showing window beside a second component that can take the focus. JUCE's editor posts its
 * key and focus handling as messages, so the tests run the message loop before they look at the
 * result. The LINK button and its two text colours are checked as well.
 */
#include "SequencerControlTestSupport.h"

#include "ui/look/KSLook.h"
#include "ui/sequencer/KSFillAmountSliderControl.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSHeadlessDesktop.h"
#include "ui/support/KSPaintProbe.h"
#include "ui/support/KSScopedImageStore.h"

#include <gtest/gtest.h>

namespace
{
using seqtest::mouseAt;

// The LINK text's colour while the button is off; the link test also checks that it is gone while
// the button is on.
const juce::Colour linkOff { 0xffa2a7c5U };

/** The page's FILL control, 254 x 50 (one pixel per design unit), on a showing window with
    a second component to take the keyboard focus. Tests hold the image store around it.
*/
struct Fill
{
    Fill()
    {
        window.addAndMakeVisible (control);
        window.addAndMakeVisible (other);
        other.setWantsKeyboardFocus (true);
        other.setBounds (0, 60, 40, 20);
        control.setBounds (0, 0, 254, 50);
        control.setValueEditingEnabled (true);
        slider().setRange (0.0, 100.0, 1.0);
        slider().setDoubleClickReturnValue (true, 0.0);
        slider().setValue (35.0, juce::dontSendNotification);
        // Set last, so that nothing the setup does is counted.
        slider().onValueChange = [this] { ++notifications; };
    }

    juce::Slider& slider() { return control.getSlider(); }
    juce::TextEditor& editor() { return control.getValueEditor(); }

    /** A press and release on the value text above the slider, with the click count. */
    void clickValue (int clicks = 1, float moveBy = 0.0f)
    {
        // Inside the value box, which starts at x 129.46 and lies above the track.
        const juce::Point<float> at { 170.0f, 9.0f };
        control.mouseDown (mouseAt (control, at, juce::ModifierKeys::leftButtonModifier, clicks));
        control.mouseUp (mouseAt (control, at.translated (moveBy, 0.0f), {}, clicks, moveBy != 0.0f, at));
    }

    /** Types into the open editor (replacing the selection) and runs the posted key handling. */
    void type (const juce::String& text) { editor().insertTextAtCaret (text); }

    // Runs the message loop for 30 ms. Without it a check would see the state from before the
    // editor's posted return, escape or focus message.
    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }

    void press (int keyCode)
    {
        editor().keyPressed (juce::KeyPress (keyCode));
        settle();
    }

    // Declared before its two children, so it is destroyed after them.
    kstest::HeadlessDesktopComponent window { 300, 100 };
    KSFillAmountSliderControl control { "FILL", seqtest::percent };
    juce::Component other;
    int notifications = 0;
};
} // namespace

TEST (KSFillAmountSliderControl, theDesignOf254UnitsPlacesTrackTextsSliderLinkAndEditor)
{
    kstest::ScopedImageStore images;
    Fill f;
    const auto g = f.control.getGeometry();

    // m 3.5, track 4.5 thick; inner 216: a 14.04, b 30.24, c 12; d = 159.72.
    EXPECT_NEAR (g.track.getX(), 20.54f, 1.0e-4f);
    EXPECT_NEAR (g.track.getY(), 22.75f, 1.0e-4f);
    // What the inner width leaves after the three parts: 216 - 14.04 - 30.24 - 12 = 159.72. The
    // track therefore ends at x 180.26, close to the editor's right edge at 129 + 51 = 180.
    EXPECT_NEAR (g.track.getWidth(), 159.72f, 1.0e-3f);
    EXPECT_NEAR (g.track.getHeight(), 4.5f, 1.0e-4f);
    EXPECT_NEAR (g.valueBox.getX(), 129.46f, 1.0e-3f);
    EXPECT_NEAR (g.labelBox.getY(), 33.75f, 1.0e-4f);

    // Rounded halves to even: 22.5 -> 22, 16.5 -> 16, 7.5 -> 8.
    EXPECT_EQ (f.slider().getBounds(), juce::Rectangle<int> (11, 14, 180, 22));
    EXPECT_EQ (f.control.getLinkButton().getBounds(), juce::Rectangle<int> (200, 16, 35, 17));
    EXPECT_EQ (f.editor().getBounds(), juce::Rectangle<int> (129, 8, 51, 13));

    // Transparent yet visible: JUCE sends no mouse events to an invisible component, but alpha 0
    // does not stop them.
    EXPECT_EQ (f.slider().getAlpha(), 0.0f);
    EXPECT_TRUE (f.slider().isVisible());
    EXPECT_FALSE (f.slider().getWantsKeyboardFocus());
    EXPECT_FALSE (f.editor().isVisible());
    EXPECT_EQ (f.slider().getTextFromValue (34.5), "34%"); // halves to even

    auto& link = f.control.getLinkButton();
    EXPECT_EQ (link.getButtonText(), "LINK");
    EXPECT_TRUE (link.getClickingTogglesState());
    EXPECT_EQ (link.getTooltip(), "When enabled, CREATE randomizes the Fill value before generating a new riff.");
}

TEST (KSFillAmountSliderControl, theThumbRunsFromTheTracksLeftEndToItsRightEnd)
{
    kstest::ScopedImageStore images;
    Fill f;
    const auto track = f.control.getGeometry().track;

    for (auto [value, x] : { std::pair { 0.0, track.getX() }, { 100.0, track.getRight() }, { 50.0, track.getCentreX() } })
    {
        f.slider().setValue (value, juce::dontSendNotification);
        // Between the ends the centre moves in proportion: 0 is at x 20.54, 50 at 100.4 and 100 at
        // 180.26.
        EXPECT_NEAR (f.control.getThumbCentre().x, x, 1.0e-3f) << value;
        EXPECT_NEAR (f.control.getThumbCentre().y, track.getCentreY(), 1.0e-4f);
    }

    // Painted: the thumb in the accent at its place, the track elsewhere.
    f.slider().setValue (0.0, juce::dontSendNotification);
    const auto image = seqtest::paint (f.control);
    EXPECT_TRUE (kstest::near (image.getPixelAt (juce::roundToInt (track.getX()), 25), KSFillAmountSliderControl::pitchRangeCyan, 4));
    // With the value at 0 the thumb is at the far left, so x 100 shows the bare track. The row y
    // 25 is the track's centre, 22.75 + 2.25.
    EXPECT_TRUE (kstest::near (image.getPixelAt (100, 25), KSFillAmountSliderControl::trackBackgroundColour, 4));

    // A double click on the slider returns the fill to 0.
    f.slider().setValue (60.0, juce::dontSendNotification);
    f.slider().mouseDoubleClick (mouseAt (f.slider(), { 90.0f, 11.0f }, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ (f.slider().getValue(), 0.0);
}

TEST (KSFillAmountSliderControl, aClickOnTheValueOpensTheEditorOnlyWhenEnabledSingleAndStill)
{
    kstest::ScopedImageStore images;
    Fill f;

    f.control.setValueEditingEnabled (false);
    f.clickValue();
    EXPECT_FALSE (f.editor().isVisible());

    f.control.setValueEditingEnabled (true);
    f.clickValue (2);
    EXPECT_FALSE (f.editor().isVisible());
    // A release 4 pixels from the press counts as a drag, while the 2 pixels tried further down
    // still count as a click.
    f.clickValue (1, 4.0f);
    EXPECT_FALSE (f.editor().isVisible());

    // Outside the value box (left of it, on the label).
    f.control.mouseDown (mouseAt (f.control, { 40.0f, 40.0f }));
    f.control.mouseUp (mouseAt (f.control, { 40.0f, 40.0f }, {}));
    EXPECT_FALSE (f.editor().isVisible());

    f.clickValue (1, 2.0f);
    // The checks below read the open editor and mean nothing without it, so the test stops here on
    // failure.
    ASSERT_TRUE (f.editor().isVisible());
    EXPECT_TRUE (f.editor().hasKeyboardFocus (false));
    EXPECT_EQ (f.editor().getText(), "35%");
    // The whole text is selected, so typing replaces it, percent sign included.
    EXPECT_EQ (f.editor().getHighlightedText(), "35%");

    // The control's own value text gives way to the editor's.
    const auto ownText = [&f]
    {
        // Only the control's own paint runs, so the white text of the editor, a child, is not
        // counted. The editor's bounds are still valid as the search area after it has closed.
        const auto image = kstest::paintToImage (254, 50, [&f] (juce::Graphics& g) { f.control.paint (g); });
        return kstest::countPixels (image, KSColours::whiteText, f.editor().getBounds(), 8);
    };
    EXPECT_EQ (ownText(), 0);
    f.press (juce::KeyPress::escapeKey);
    EXPECT_GT (ownText(), 5);
}

TEST (KSFillAmountSliderControl, returnAppliesTheTypedNumberWithinTheRange)
{
    kstest::ScopedImageStore images;
    struct Case
    {
        const char* typed;
        // Numbers above the range end at 100. A lone percent sign holds no number and leaves the
        // 35 as it was. In 5%5 reading stops at the percent sign, which gives 5 and not 55.
        double expected;
    };

    for (auto k : { Case { "250", 100.0 }, Case { "7%", 7.0 }, Case { "%", 35.0 }, Case { "0", 0.0 }, Case { "5%5", 5.0 }, Case { "12345", 100.0 } })
    {
        // A new control for each case, so the value starts at 35 and the count at 0.
        Fill f;
        f.clickValue();
        f.type (k.typed);
        f.press (juce::KeyPress::returnKey);

        EXPECT_EQ (f.slider().getValue(), k.expected) << k.typed;
        EXPECT_FALSE (f.editor().isVisible()) << k.typed;
        // Only a changed value notifies; the case that stays at 35 sends nothing.
        EXPECT_EQ (f.notifications, k.expected != 35.0 ? 1 : 0) << k.typed;
    }
}

TEST (KSFillAmountSliderControl, escapeKeepsTheOldValueAndFocusLossAppliesTheText)
{
    kstest::ScopedImageStore images;
    Fill escaped;
    escaped.clickValue();
    escaped.type ("55");
    escaped.press (juce::KeyPress::escapeKey);
    Fill::settle(); // the focus loss that follows finds the editor closed
    // If the later focus loss still applied the text, the value would be 55.
    EXPECT_EQ (escaped.slider().getValue(), 35.0);
    EXPECT_FALSE (escaped.editor().isVisible());

    Fill left;
    left.clickValue();
    left.type ("55");
    // Takes the focus from the editor without any key, which is why the fixture makes this
    // component visible and focusable.
    left.other.grabKeyboardFocus();
    Fill::settle();
    EXPECT_EQ (left.slider().getValue(), 55.0);
    EXPECT_FALSE (left.editor().isVisible());
    // Closing the editor must not apply the text a second time.
    EXPECT_EQ (left.notifications, 1);
}

TEST (KSFillAmountSliderControl, theLinkTextIsInTheAccentWhileOn)
{
    kstest::ScopedImageStore images;
    Fill f;
    auto& link = f.control.getLinkButton();
    const auto paintLink = [&link] { return seqtest::paint (link); };

    link.setToggleState (false, juce::dontSendNotification);
    auto image = paintLink();
    EXPECT_GT (kstest::countPixels (image, linkOff, {}, 6), 5);
    EXPECT_EQ (kstest::countPixels (image, KSFillAmountSliderControl::pitchRangeCyan, {}, 6), 0);
    // Near the left edge at half height, outside the text: the button's background has the track's
    // colour.
    EXPECT_TRUE (kstest::near (image.getPixelAt (3, 8), KSFillAmountSliderControl::trackBackgroundColour, 3));

    link.setToggleState (true, juce::dontSendNotification);
    image = paintLink();
    EXPECT_GT (kstest::countPixels (image, KSFillAmountSliderControl::pitchRangeCyan, {}, 6), 5);
    EXPECT_EQ (kstest::countPixels (image, linkOff, {}, 6), 0);
}

TEST (KSFillAmountSliderControl, contactSheet)
{
    kstest::ScopedImageStore images;
    kstest::ContactSheet sheet ("KSFillAmountSliderControl");

    for (auto [caption, value, linked] : { std::tuple { "0%", 0.0, false }, { "35%, LINK on", 35.0, true }, { "100%", 100.0, false } })
    {
        Fill f;
        f.slider().setValue (value, juce::dontSendNotification);
        f.control.getLinkButton().setToggleState (linked, juce::dontSendNotification);
        sheet.add (caption, f.control);
    }

    // The editor takes its text height when it opens: open it at each size.
    Fill editing;
    sheet.add ("editing the value", 254, 50, [&editing] (juce::Graphics& g, int w, int h)
    {
        // Ends the edit left open by an earlier run, so that the click below opens the editor anew
        // at the new size. In the first run no edit is open yet.
        editing.control.finishValueEdit (false);
        editing.control.setBounds (0, 0, w, h);
        // The click point scales with the picture: at 508 x 100 it is (340, 18), still on the
        // value text.
        editing.control.mouseDown (mouseAt (editing.control, { 170.0f * (float) w / 254.0f, 9.0f * (float) h / 50.0f }));
        editing.control.mouseUp (mouseAt (editing.control, { 170.0f * (float) w / 254.0f, 9.0f * (float) h / 50.0f }, {}));
        editing.type ("55");
        editing.control.paintEntireComponent (g, false);
    });

    EXPECT_TRUE (sheet.write().existsAsFile());
}
