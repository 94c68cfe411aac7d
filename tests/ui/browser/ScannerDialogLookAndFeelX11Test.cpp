/*
 * Checks the button widths, height and fills of the scanner dialog's look-and-feel, and draws its
 * progress dialog and buttons onto a contact sheet. The width tests measure the caption with the
 * font the look is expected to use and add the expected padding, so they hold whatever the font's
 * exact metrics are. The fill test calls the background drawing directly, once per button state,
 * and compares one pixel. The tests that build an alert window ask for an X display first.
 */
#include "support/KSXDisplay.h"
#include "ui/browser/ScannerDialogLookAndFeel.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSLook.h"
#include "ui/support/KSContactSheet.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
int textWidth (const juce::Font& font, const juce::String& text)
{
    // Rounded up, so a caption with a fractional width still counts in whole pixels, as the
    // integer button widths do.
    return (int) std::ceil (font.getStringWidthFloat (text));
}
} // namespace

TEST (ScannerDialogLookAndFeel, alertButtonWidthsAreTheTextPlus32AndAtLeast108)
{
    KSTEST_REQUIRE_X_DISPLAY();
    ScannerDialogLookAndFeel look;
    juce::AlertWindow alert ("t", "m", juce::MessageBoxIconType::NoIcon);
    juce::TextButton shortButton ("OK"), longButton ("Skip Plugin and a good deal more");
    const auto widths = look.getWidthsForTextButtons (alert, { &shortButton, &longButton });

    const auto font = ScannerDialogLookAndFeel::getButtonTextFont();
    // The padding of 32 reaches the minimum of 108 at a text width of 76. These two checks make
    // sure the captions fall on either side of that point, so both cases are really tested.
    ASSERT_LT (textWidth (font, "OK"), 76);
    ASSERT_GT (textWidth (font, longButton.getButtonText()), 76);
    EXPECT_EQ (widths[0], 108);
    EXPECT_EQ (widths[1], textWidth (font, longButton.getButtonText()) + 32);
    EXPECT_EQ (look.getAlertWindowButtonHeight(), 34);
}

TEST (ScannerDialogLookAndFeel, folderListButtonWidths)
{
    ScannerDialogLookAndFeel look;
    // The font height is 43 % of the button height: 24 x 0.43 = 10.32.
    const auto font = KSFonts::extrabold (24.0f * 43.0f / 100.0f, 0.1f);

    struct Case
    {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        { "change...", 124 }, // narrower than 125: the folder list's fixed width
        { "+", 44 },          // at least the height plus 20
        { "Some longer button text", textWidth (font, "Some longer button text") + 24 },
    };

    for (const auto& c : cases)
    {
        juce::TextButton button (c.text);
        button.setSize (10, 24);
        EXPECT_EQ (look.getTextButtonWidthToFitText (button, 24), c.expected) << c.text;
    }
}

TEST (ScannerDialogLookAndFeel, buttonStatesAndContactSheet)
{
    KSTEST_REQUIRE_X_DISPLAY();
    ScannerDialogLookAndFeel look;
    juce::TextButton button ("Scan");
    button.setLookAndFeel (&look);
    button.setSize (108, 34);

    const auto fillAt = [&] (bool highlighted, bool down)
    {
        // A new, cleared image for each state, so no fill blends with an earlier one.
        juce::Image image (juce::Image::ARGB, 108, 34, true);
        juce::Graphics g (image);
        look.drawButtonBackground (g, button, {}, highlighted, down);
        return image.getPixelAt (20, 4);
    };
    const auto plain = fillAt (false, false), hover = fillAt (true, false), pressed = fillAt (false, true);
    EXPECT_EQ (plain, KSColours::controlBackground);
    EXPECT_EQ (hover, KSColours::controlBackground.brighter (0.07f));
    EXPECT_EQ (pressed, KSColours::controlBackground.brighter (0.14f));

    kstest::ContactSheet sheet ("ScannerDialogLookAndFeel");
    juce::AlertWindow progress ("Scanning for plug-ins...", "Testing:\n\n/usr/lib/vst3/Example Synth.vst3", juce::MessageBoxIconType::NoIcon);
    progress.setLookAndFeel (&look);
    // The progress bar reads this variable by reference, and 0.4 draws it 40 % full.
    double value = 0.4;
    progress.addProgressBarComponent (value);
    progress.addButton ("Abort", 0);
    progress.addButton ("Skip Plugin", 1);
    progress.addButton ("Stop", 2);
    sheet.add ("progress dialog", progress);
    juce::TextButton disabled ("Cancel");
    disabled.setLookAndFeel (&look);
    disabled.setEnabled (false);
    disabled.setSize (108, 34);
    sheet.add ("button", button);
    sheet.add ("disabled button", disabled);
    EXPECT_TRUE (sheet.write().existsAsFile());
    progress.setLookAndFeel (nullptr);
    button.setLookAndFeel (nullptr);
    disabled.setLookAndFeel (nullptr);
}
