/*
 * Paints single parts of the settings page's two look-and-feels into images and compares chosen
 * pixels with the palette, so that no visible window is needed. Tab widths and popup menu options
 * are instead read back as numbers. Most tests hand a drawing method a bare component, because
 * size, parent, component ID and toggle state decide what it paints. The last test needs a panel
 * in a window, since there the box's shape depends on whether its menu is open.
 */
#include "SettingsTestSupport.h"

#include "ui/settings/MappingComboLAF.h"
#include "ui/settings/SettingsPalette.h"
#include "ui/settings/SettingsPanelLAF.h"
#include "ui/support/KSPaintProbe.h"

#include <gtest/gtest.h>

namespace
{
using settingstest::pump;

// Calls the drawing method directly, with no menu open. The item is an active one without
// separator, submenu, shortcut or icon, so just the highlight, tick and text vary between calls.
juce::Image paintItem (juce::LookAndFeel& look, int w, int h, bool highlighted, bool ticked, const juce::String& text)
{
    return kstest::paintToImage (w, h, [&] (juce::Graphics& g)
                                 { look.drawPopupMenuItem (g, { 0, 0, w, h }, false, true, highlighted, ticked, false, text, {}, nullptr, nullptr); });
}

// Mouse-over and pressed are both passed as false, so differences between two images come from the
// toggle's state or its component ID.
juce::Image paintToggle (SettingsPanelLAF& look, juce::ToggleButton& toggle)
{
    return kstest::paintToImage (toggle.getWidth(), toggle.getHeight(), [&] (juce::Graphics& g) { look.drawToggleButton (g, toggle, false, false); });
}
} // namespace

TEST (SettingsPanelLAF, tabsShareTheBarAndTheLastTakesTheRest)
{
    SettingsPanelLAF look;

    for (const auto numTabs : { 1, 2 })
    {
        // The width 351 is odd on purpose: two equal tabs cannot fill it. 351 / 2 gives 175 for
        // the first, and the last takes the remaining 176, so the bar has no uncovered pixel at
        // its right end.
        juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
        bar.setLookAndFeel (&look);
        bar.setBounds (0, 0, 351, 24);

        for (int i = 0; i < numTabs; ++i)
            bar.addTab ("Tab " + juce::String (i), KSSettingsPalette::header, -1);

        // Lays the tabs out again now that all of them exist; the right edge checked below comes
        // from this layout.
        bar.resized();

        if (numTabs == 1)
            EXPECT_EQ (look.getTabButtonBestWidth (*bar.getTabButton (0), 24), 351);
        else
        {
            EXPECT_EQ (look.getTabButtonBestWidth (*bar.getTabButton (0), 24), 175);
            EXPECT_EQ (look.getTabButtonBestWidth (*bar.getTabButton (1), 24), 176);
            EXPECT_EQ (bar.getTabButton (1)->getRight(), 351);
        }

        bar.setLookAndFeel (nullptr);
    }
}

TEST (SettingsPanelLAF, menuItemsAreInsetByAPixelAndTheCurrentOneIsLightBlue)
{
    SettingsPanelLAF page;
    MappingComboLAF rows;

    // Both looks must meet the same expectations. The casts give the list one element type, which
    // the loop needs to deduce it.
    for (auto* look : { (juce::LookAndFeel*) &page, (juce::LookAndFeel*) &rows })
    {
        // The empty text keeps glyphs away from the sampled pixels, so (1, 1) shows the plain
        // highlight.
        const auto highlighted = paintItem (*look, 100, 20, true, false, "");
        EXPECT_TRUE (kstest::near (kstest::pixel (highlighted, 1, 1), KSSettingsPalette::highlightedRow));
        EXPECT_EQ (kstest::pixel (highlighted, 0, 0).getAlpha(), 0) << "one pixel left free around the row";
        EXPECT_EQ (kstest::pixel (highlighted, 99, 19).getAlpha(), 0);

        // A ticked item is recognised by its text colour: some pixels in the current colour and
        // none in the normal one. The unticked item below is the counter-check.
        const auto ticked = paintItem (*look, 100, 30, false, true, "XXXX");
        EXPECT_GT (kstest::countPixels (ticked, KSSettingsPalette::current, {}, 40), 0);
        EXPECT_EQ (kstest::countPixels (ticked, KSSettingsPalette::text, {}, 10), 0);

        const auto plain = paintItem (*look, 100, 30, false, false, "XXXX");
        EXPECT_GT (kstest::countPixels (plain, KSSettingsPalette::text, {}, 40), 0);

        // The text keeps inside the item less its margin of min (5, 5 % of 98).
        const auto text = kstest::paintedBounds (paintItem (*look, 100, 20, false, false, "WWWWWWWWWWWWWWWWWWWWWWWW"));
        // 5 % of 98 is 4.9, so the text may run from 1 + 4.9 = 5.9 to 99 - 4.9 = 94.1. Painted
        // bounds are whole pixels, which widens the limits to 5 and 95.
        EXPECT_GE (text.getX(), 1 + 4);
        EXPECT_LE (text.getRight(), 99 - 4);
    }
}

TEST (SettingsPanelLAF, boxCornersFollowThePageHeightAndAreSquareWithoutAParent)
{
    EXPECT_FLOAT_EQ (SettingsPanelLAF::cornerRadiusForPageHeight (700.0f), 4.0f);

    SettingsPanelLAF look;
    const auto paintBox = [&] (juce::ComboBox& box)
    {
        return kstest::paintToImage (box.getWidth(), box.getHeight(), [&] (juce::Graphics& g)
                                     { look.drawComboBox (g, box.getWidth(), box.getHeight(), false, 0, 0, 0, 0, box); });
    };

    // Without a parent there is no page height to derive a radius from, so the last pixel, (99,
    // 29), must be filled.
    juce::ComboBox loose;
    loose.setBounds (0, 0, 100, 30);
    EXPECT_TRUE (kstest::near (kstest::pixel (paintBox (loose), 99, 29), KSSettingsPalette::body)) << "square corners";

    juce::Component page;
    // The height of 700 gives the radius of 4 checked at the start of this test; the page's width
    // plays no part in that calculation.
    page.setSize (800, 700);
    juce::ComboBox inPage;
    page.addAndMakeVisible (inPage);
    inPage.setBounds (0, 0, 100, 30);
    const auto image = paintBox (inPage);
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 0, 0), KSSettingsPalette::body)) << "the top corners join the header";
    EXPECT_LT (kstest::pixel (image, 99, 29).getAlpha(), 0xff) << "a closed box rounds its bottom corners (radius 4)";
}

TEST (SettingsPanelLAF, togglesShowDotsOrSquares)
{
    SettingsPanelLAF look;
    juce::ToggleButton plain ("Enable hints"), shape;
    // The component ID selects the drawing style. This toggle shows the light inner shape in both
    // states, square when off and round when on; the plain one is a dot that gets its light centre
    // when switched on.
    shape.setComponentID ("gategridPreviewNotesShape");
    plain.setSize (200, 30);
    shape.setSize (200, 30);

    // H 30: the indicator is the square (9.9, 9.9) of side 10.2, the inner one 8.16 wide.
    const auto corner = juce::Point<int> (10, 10), centre = juce::Point<int> (15, 15);

    shape.setToggleState (false, juce::dontSendNotification);
    auto image = paintToggle (look, shape);
    EXPECT_TRUE (kstest::near (kstest::pixel (image, corner.x, corner.y), KSSettingsPalette::body, 40)) << "a dark square";
    EXPECT_TRUE (kstest::near (kstest::pixel (image, centre.x, centre.y), KSSettingsPalette::current)) << "with a light one inside";
    // The inner square starts at 9.9 + (10.2 - 8.16) / 2 = 10.92, so pixel 11 lies inside it while
    // pixel 10 still shows the dark outer square.
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 11, 11), KSSettingsPalette::current, 40)) << "square, so its corner is filled";

    shape.setToggleState (true, juce::dontSendNotification);
    image = paintToggle (look, shape);
    // The circle has its centre at 15 and a radius of 5.1. The nearest point of pixel (10, 10) is
    // (11, 11), about 5.66 away, so the dot does not reach it.
    EXPECT_LT (kstest::pixel (image, corner.x, corner.y).getAlpha(), 0x80) << "dots leave the corner empty";
    EXPECT_TRUE (kstest::near (kstest::pixel (image, centre.x, centre.y), KSSettingsPalette::current));

    plain.setToggleState (false, juce::dontSendNotification);
    image = paintToggle (look, plain);
    EXPECT_TRUE (kstest::near (kstest::pixel (image, centre.x, centre.y), KSSettingsPalette::body)) << "only the dark dot";
    // Counted over the whole image, so the label must not use the light colour either.
    EXPECT_EQ (kstest::countPixels (image, KSSettingsPalette::current), 0);

    plain.setToggleState (true, juce::dontSendNotification);
    image = paintToggle (look, plain);
    EXPECT_TRUE (kstest::near (kstest::pixel (image, centre.x, centre.y), KSSettingsPalette::current));
}

TEST (MappingComboLAF, boxesUseTheirOwnColourAndJoinTheirOpenMenu)
{
    // The menu needs a parent page in a window that counts as being on the desktop, which this rig
    // supplies.
    settingstest::PanelRig rig;
    MappingComboLAF look;
    juce::ComboBox box;
    box.setLookAndFeel (&look);
    // A colour set on the box itself, so a match shows that the look reads it from the box.
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff123456U));
    box.addItemList ({ "a", "b", "c" }, 1);
    rig.panel->addAndMakeVisible (box);
    box.setBounds (100, 100, 200, 40);

    const auto paintBox = [&]
    {
        return kstest::paintToImage (200, 40, [&] (juce::Graphics& g) { look.drawComboBox (g, 200, 40, false, 0, 0, 0, 0, box); });
    };

    auto image = paintBox();
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 100, 20), juce::Colour (0xff123456U)));
    EXPECT_LT (kstest::pixel (image, 0, 39).getAlpha(), 0xff) << "round while closed";
    EXPECT_LT (kstest::pixel (image, 0, 0).getAlpha(), 0xff);

    // The menu opens inside the page, items 30 px (75 % of the box) high.
    const auto options = look.getOptionsForComboBoxPopupMenu (box, *dynamic_cast<juce::Label*> (box.getChildComponent (0)));
    EXPECT_EQ (options.getParentComponent(), rig.panel.get());
    EXPECT_EQ (options.getTargetComponent(), &box);
    EXPECT_EQ (options.getStandardItemHeight(), 30);

    // Checked at once: a headless menu may close itself on the next timer tick (the real-window
    // tests keep theirs open).
    settingstest::openPopup (box);
    ASSERT_TRUE (box.isPopupActive());
    // The same call as before with the same arguments; the open menu is the one thing that
    // changed, and it squares the lower corners.
    image = paintBox();
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 0, 39), juce::Colour (0xff123456U))) << "square while open";

    box.hidePopup();
    // Lets the message loop finish the dismissal before the box is painted as closed.
    pump();
    image = paintBox();
    EXPECT_LT (kstest::pixel (image, 0, 39).getAlpha(), 0xff) << "round again once closed";
    box.setLookAndFeel (nullptr);
}
