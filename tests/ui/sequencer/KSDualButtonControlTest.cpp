/*
 * Checks a control with an arrow button at each side and a caption and value text between them,
 * and its compact mode, which stacks the buttons and drops the text. The click test needs a
 * showing window, while layout and drawing are checked on a control without a parent. Changing the
 * mode lays the buttons out again only if the control has a size, so the tests try the mode switch
 * both before and after setting bounds. Text is judged by counting painted pixels, which leaves
 * room for differences between fonts.
 */
#include "SequencerControlTestSupport.h"

#include "ui/look/KSLook.h"
#include "ui/sequencer/KSDualButtonControl.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSHeadlessDesktop.h"
#include "ui/support/KSPaintProbe.h"
#include "ui/support/KSScopedImageStore.h"

#include <gtest/gtest.h>

namespace
{
/** The control's own drawing, without its buttons. */
juce::Image paintOwn (KSDualButtonControl& c)
{
    // Calling paint directly leaves the child buttons out; painting the entire component would add
    // their images to the pixel counts.
    return kstest::paintToImage (c.getWidth(), c.getHeight(), [&c] (juce::Graphics& g) { c.paint (g); });
}

/** A press and a release over the middle of a button of a showing control. */
void clickButton (juce::Button& b)
{
    widgettest::click (b, b.getLocalBounds().getCentre().toFloat());
}
} // namespace

TEST (KSDualButtonControl, theArrowsSitInsideTheSideMarginsAndCallOnlyTheCallbacksThatAreSet)
{
    // Declared before the controls, so it is destroyed after them. The same order keeps the look
    // alive for as long as the control that uses it.
    kstest::ScopedImageStore images;
    kstest::HeadlessDesktopComponent window (300, 100);
    juce::LookAndFeel_V4 look;
    KSDualButtonControl c ("TUNE", &look);
    window.addAndMakeVisible (c);
    c.setBounds (0, 0, 200, 40);

    EXPECT_EQ (c.leftButton.getName(), "shiftLeft");
    EXPECT_EQ (c.rightButton.getName(), "shiftRight");
    EXPECT_EQ (&c.leftButton.getLookAndFeel(), &look);
    EXPECT_NE (c.leftButton.getNormalImage(), nullptr);
    EXPECT_NE (c.leftButton.getDownImage(), nullptr);
    EXPECT_EQ (c.getTextColour(), KSColours::whiteText);

    // a = 24, b = 36, inner width 152.
    EXPECT_EQ (c.leftButton.getBounds(), juce::Rectangle<int> (24, 0, 36, 40));
    // The right button mirrors the left one: 200 - 24 - 36 = 140.
    EXPECT_EQ (c.rightButton.getBounds(), juce::Rectangle<int> (140, 0, 36, 40));

    clickButton (c.leftButton); // no callbacks yet: nothing happens
    clickButton (c.rightButton);

    int left = 0, right = 0;
    // The callbacks hold the counters by reference, so no click may come after the end of this
    // test's scope.
    c.onLeft = [&left] { ++left; };
    c.onRight = [&right] { ++right; };
    clickButton (c.leftButton);
    EXPECT_EQ (left, 1);
    EXPECT_EQ (right, 0);
    clickButton (c.rightButton);
    EXPECT_EQ (right, 1);
}

TEST (KSDualButtonControl, compactModeStacksTheButtonsAndALayoutWaitsForASize)
{
    kstest::ScopedImageStore images;
    KSDualButtonControl c ({}, nullptr);

    // No size yet: the settings change, the buttons are not laid out.
    c.setCompactVerticalMode (true);
    EXPECT_TRUE (c.isCompactVerticalMode());
    EXPECT_EQ (c.leftButton.imageMarginPercent, 34);
    EXPECT_TRUE (c.leftButton.getBounds().isEmpty());
    EXPECT_EQ (c.rightButton.findColour (juce::DrawableButton::backgroundColourId), juce::Colours::transparentBlack);

    struct Case
    {
        int w, h;
        // The space above the upper button equals the space below the lower one: at 40 x 100 the
        // upper starts at 10 and the lower ends at 56 + 34 = 90. At 30 x 18 the two overlap by 2
        // pixels, as the upper ends at 10 and the lower starts at 8.
        juce::Rectangle<int> left, right;
    };

    // 8 wide: margin 1, buttons at x = -3; 18 high or lower: vertical margin 1.
    for (auto k : { Case { 40, 100, { 3, 10, 26, 34 }, { 3, 56, 26, 34 } }, Case { 8, 40, { -3, 5, 6, 14 }, { -3, 21, 6, 14 } },
                    Case { 30, 18, { 1, 3, 20, 7 }, { 1, 8, 20, 7 } } })
    {
        c.setBounds (0, 0, k.w, k.h);
        EXPECT_EQ (c.leftButton.getBounds(), k.left) << k.w << " x " << k.h;
        EXPECT_EQ (c.rightButton.getBounds(), k.right) << k.w << " x " << k.h;
    }

    // Back to normal: laid out at once, with the wider image margin.
    c.setBounds (0, 0, 200, 40);
    c.setCompactVerticalMode (false);
    EXPECT_EQ (c.leftButton.imageMarginPercent, 38);
    // No bounds were set after the mode change, so this position can come only from the setter's
    // own layout.
    EXPECT_EQ (c.leftButton.getBounds(), juce::Rectangle<int> (24, 0, 36, 40));
}

TEST (KSDualButtonControl, compactModeDrawsNoTextAndAnEmptyCaptionLeavesOnlyTheValueText)
{
    kstest::ScopedImageStore images;
    KSDualButtonControl c ("TUNE", nullptr);
    c.setBounds (0, 0, 200, 60);
    c.setValueText ("+3");

    EXPECT_GT (kstest::countPainted (paintOwn (c)), 20);

    c.setCompactVerticalMode (true);
    // Caption and value text are both still set, so the mode alone keeps them from being drawn.
    EXPECT_EQ (kstest::countPainted (paintOwn (c)), 0);

    // The value text is drawn over the control moved up by 30 %: it stays in the top half.
    KSDualButtonControl valueOnly ({}, nullptr);
    valueOnly.setBounds (0, 0, 200, 60);
    valueOnly.setValueText ("-12");
    valueOnly.setTextColour (juce::Colours::red);
    const auto image = paintOwn (valueOnly);
    const auto painted = kstest::paintedBounds (image);
    // Needed before the next check, which an empty rectangle with its bottom at 0 would pass.
    EXPECT_FALSE (painted.isEmpty());
    // 30 % of 60 is 18, so the middle of the text's area moves from y 30 up to y 12.
    EXPECT_LT (painted.getBottom(), 30);
    EXPECT_GT (kstest::countPixels (image, juce::Colours::red, {}, 8), 10);
}

TEST (KSDualButtonControl, contactSheet)
{
    kstest::ScopedImageStore images;
    kstest::ContactSheet sheet ("KSDualButtonControl");

    KSDualButtonControl tune ("TUNE", nullptr);
    tune.setBounds (0, 0, 120, 40);
    tune.setValueText ("+3");
    sheet.add ("TUNE +3", tune);

    KSDualButtonControl shift ("SHIFT", nullptr);
    shift.setBounds (0, 0, 120, 40);
    shift.setFontScale (1.2f);
    shift.setTextColour (KSSequencerPanelColours::thirdRowInactiveText);
    sheet.add ("SHIFT, font 1.2", shift);

    KSDualButtonControl compact ({}, nullptr);
    compact.setCompactVerticalMode (true);
    // The mode was set without a size, so this call makes the first layout.
    compact.setBounds (0, 0, 24, 48);
    sheet.add ("compact vertical", compact);

    EXPECT_TRUE (sheet.write().existsAsFile());
}
