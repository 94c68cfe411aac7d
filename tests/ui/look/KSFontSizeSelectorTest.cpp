/*
 * Checks the three-button selector that stores the extra font height in the global settings. A
 * click goes from the button to the stored value and, if that changed, to the listeners and the
 * settings file; in either case the window around the selector is laid out so that its panels
 * fetch their fonts anew. The settings are one shared object, so the fixture sets the size back to
 * 0 before and after each test.
 */
#include "WidgetTestSupport.h"

#include "model/KSGlobalSettingsManager.h"
#include "ui/look/KSFontSizeSelector.h"
#include "ui/look/KSFonts.h"
#include "ui/support/KSContactSheet.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
KSGlobalSettingsManager& settings() { return KSGlobalSettingsManager::getInstance(); }

/** A panel that takes its text height from the fonts in its layout, as every panel does. */
struct Panel : juce::Component
{
    void resized() override
    {
        ++layouts;
        textHeight = KSFonts::nexaBold (10.0f, 0.1f).getHeight();
    }

    int layouts = 0;
    float textHeight = 0.0f;
};

// Registered for exactly its own lifetime, so it records just the changes made while it exists.
struct FontSizeListener : KSGlobalSettingsManager::Listener
{
    FontSizeListener() { settings().listeners.add (this); }
    ~FontSizeListener() override { settings().listeners.remove (this); }

    void extraFontHeightChanged (int value) override { values.push_back (value); }

    std::vector<int> values;
};

/** A window: top -> panel -> (nested panel, selector). */
struct Window
{
    // nested gets no bounds of its own, so no setBounds() here lays it out: its counter moves when
    // the selector lays out the whole window.
    Window()
    {
        top.addAndMakeVisible (panel);
        panel.addAndMakeVisible (nested);
        panel.addAndMakeVisible (selector);
        top.setBounds (0, 0, 600, 400);
        panel.setBounds (0, 0, 600, 400);
        selector.setBounds (0, 0, 300, 40);
    }

    void clickButton (int index) { widgettest::click (selector.getButton (index), { 5.0f, 5.0f }); }

    // Returns -1 when no button is lit; a second lit one fails the test.
    int litButton()
    {
        int lit = -1;

        for (int i = 0; i < 3; ++i)
            if (selector.getButton (i).getToggleState())
            {
                EXPECT_EQ (lit, -1) << "more than one button lit";
                lit = i;
            }

        return lit;
    }

    juce::Component top;
    Panel panel, nested;
    KSFontSizeSelector selector;
};

struct FontSizeSelectorTest : ::testing::Test
{
    FontSizeSelectorTest() { settings().setExtraFontHeight (0); }
    ~FontSizeSelectorTest() override { settings().setExtraFontHeight (0); }
};
} // namespace

TEST_F (FontSizeSelectorTest, lightsTheButtonOfTheStoredSizeAtConstruction)
{
    // 15 has no button of its own and lights +10%, the step below it.
    for (const auto& [stored, lit] : { std::pair { 0, 0 }, { 10, 1 }, { 15, 1 }, { 20, 2 } })
    {
        settings().setExtraFontHeight (stored);
        Window window;
        EXPECT_EQ (window.litButton(), lit) << stored;
    }

    Window window;
    EXPECT_EQ (window.selector.getButton (0).getButtonText(), "DEFAULT");
    EXPECT_EQ (window.selector.getButton (1).getButtonText(), "+10%");
    EXPECT_EQ (window.selector.getButton (2).getButtonText(), "+20%");
}

TEST_F (FontSizeSelectorTest, aClickStoresSavesAndNotifiesAChangeOnceAndAlwaysLaysTheWholeWindowOut)
{
    struct Case
    {
        int stored, clicked;
        std::vector<int> notified;
        int layouts; // a switched-off radio button reports a click as well
    };

    // Going from 0 to 20 switches button 2 on and thereby button 0 off; both report a click, hence
    // two layouts but one notification.
    const Case cases[] = {
        { 0, 2, { 20 }, 2 },
        { 20, 0, { 0 }, 2 },
        { 10, 1, {}, 1 }, // the lit button: nothing saved or told, still laid out
    };

    for (const auto& c : cases)
    {
        settings().setExtraFontHeight (c.stored);
        Window window;
        // Created after the stored size is set, so that this preparation isn't recorded. The file
        // is deleted in the same spirit: finding it later proves that the click saved it.
        FontSizeListener listener;
        const auto file = settings().getSettingsFile();
        file.deleteFile();
        const auto layoutsBefore = window.nested.layouts;

        window.clickButton (c.clicked);

        const auto expected = 10 * c.clicked;
        EXPECT_EQ (settings().getExtraFontHeight(), expected);
        EXPECT_EQ (listener.values, c.notified) << c.clicked;
        EXPECT_EQ (file.existsAsFile(), ! c.notified.empty()) << c.clicked;

        if (file.existsAsFile())
        {
            EXPECT_EQ (juce::parseXML (file)->getIntAttribute ("extraFontHeight"), expected);
        }

        EXPECT_EQ (window.litButton(), c.clicked);
        EXPECT_EQ (window.nested.layouts, layoutsBefore + c.layouts) << c.clicked;
        // For 20 this is 10 * 1.2 = 12. The panel reads its font during the layout, so the new
        // size has to be stored before the window is laid out.
        EXPECT_FLOAT_EQ (window.nested.textHeight, 10.0f * (1.0f + (float) expected / 100.0f));
        EXPECT_FLOAT_EQ (window.panel.textHeight, window.nested.textHeight);
    }
}

TEST_F (FontSizeSelectorTest, theButtonsAreThreeEqualColumns)
{
    Window window;
    window.selector.setBounds (0, 0, 100, 30);

    // 100 / 3 = 33.3: the columns start at 0, 33.3 and 66.7, rounded to 0, 33 and 67, and each is
    // 33 wide.
    EXPECT_EQ (window.selector.getButton (0).getBounds(), juce::Rectangle<int> (0, 0, 33, 30));
    EXPECT_EQ (window.selector.getButton (1).getBounds(), juce::Rectangle<int> (33, 0, 33, 30));
    EXPECT_EQ (window.selector.getButton (2).getBounds(), juce::Rectangle<int> (67, 0, 33, 30));
}

TEST_F (FontSizeSelectorTest, theSharedLookLivesExactlyAsLongAsTheSelectors)
{
    EXPECT_EQ (KSFontSizeSelector::getSharedLookUsers(), 0);

    {
        auto first = std::make_unique<KSFontSizeSelector>();
        KSFontSizeSelector second;
        EXPECT_EQ (KSFontSizeSelector::getSharedLookUsers(), 2);
        EXPECT_EQ (&first->getButton (0).getLookAndFeel(), &second.getButton (2).getLookAndFeel());

        first.reset();
        EXPECT_EQ (KSFontSizeSelector::getSharedLookUsers(), 1);
    }

    // The last selector took the look with it: nothing is left for program exit.
    EXPECT_EQ (KSFontSizeSelector::getSharedLookUsers(), 0);

    // After the count has fallen to 0, a new selector has to start the sharing afresh.
    KSFontSizeSelector again;
    EXPECT_EQ (KSFontSizeSelector::getSharedLookUsers(), 1);
}

TEST_F (FontSizeSelectorTest, contactSheet)
{
    kstest::ContactSheet sheet ("KSFontSizeSelector");

    for (const auto stored : { 0, 10, 20 })
    {
        // Set before the selector is built, which reads the stored size at construction.
        settings().setExtraFontHeight (stored);
        KSFontSizeSelector selector;
        selector.setBounds (0, 0, 300, 40);
        sheet.add ("extraFontHeight " + juce::String (stored), selector);
    }

    EXPECT_TRUE (sheet.write().existsAsFile());
}
