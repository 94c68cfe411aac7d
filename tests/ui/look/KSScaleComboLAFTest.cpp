/*
 * Calls the hooks of two combo box looks directly and compares the sizes, menu options and single
 * pixels they produce with numbers worked out by hand. Drawing hooks paint into offscreen images.
 * Questions that need a real box, such as the label's place, the arrow's state or an opened menu,
 * go through ComboFixture, which puts one into an editor of 1066 x 800. A look has to be created
 * before the fixture that borrows it, so that it is destroyed after it. The closing test writes a
 * sheet of pictures to be judged by eye.
 */
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"
#include "ui/look/KSScaleComboLAF.h"
#include "ui/look/RiffSelectorLAF.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSHeadlessDesktop.h"
#include "ui/support/KSPaintProbe.h"
#include "ui/support/KSScopedImageStore.h"

#include <gtest/gtest.h>

namespace
{
// Highlighted and plain items share plainText and differ in their box colour alone. A plain item's
// box has the panel colour 0xff292c3a, which the tests spell out where they need it.
const juce::Colour tickedBox (0xff4c526b), tickedText (0xffc9ccdb), plainText (0xffa2a7c5), highlightedBox (0xff373b4e);

// Draws an enabled item without submenu, shortcut, icon or text colour of its own. Nothing is
// filled beforehand, so an alpha of 0 in the result means that the look left the pixel untouched.
juce::Image paintItem (juce::LookAndFeel& look, int w, int h, bool highlighted, bool ticked, const juce::String& text, bool separator = false)
{
    return kstest::paintToImage (w, h, [&] (juce::Graphics& g)
                                 { look.drawPopupMenuItem (g, { 0, 0, w, h }, separator, true, highlighted, ticked, false, text, {}, nullptr, nullptr); });
}

/** A box in an editor-sized top-level component that is "on the desktop", so it can open its menu. */
struct ComboFixture
{
    // The look is borrowed and must outlive the fixture. It is set before the bounds, so that the
    // layout they cause already goes through it. Item ids count from 1, which makes id 3 the "D".
    ComboFixture (juce::LookAndFeel& look, int boxHeight = 30)
    {
        editor.addAndMakeVisible (box);
        box.setLookAndFeel (&look);
        box.setBounds (100, 100, 160, boxHeight);
        box.addItemList ({ "C", "C#", "D", "D#", "E" }, 1);
        box.setSelectedId (3, juce::dontSendNotification);
        // The scale look takes its caption from the component ID. Setting an ID starts no layout,
        // so a test that needs the label placed beside the caption calls positionComboBoxText
        // itself.
        box.setComponentID ("KEY");
    }

    // The menu is closed while the box still has its look. The look is detached last, because JUCE
    // expects no component to refer to a LookAndFeel that is being destroyed.
    ~ComboFixture()
    {
        box.hidePopup();
        juce::PopupMenu::dismissAllActiveMenus();
        box.setLookAndFeel (nullptr);
    }

    // A ComboBox builds a new label when its look changes, so the label is fetched on each call
    // instead of being stored. It has to be the box's first child.
    juce::Label& label() { return *dynamic_cast<juce::Label*> (box.getChildComponent (0)); }

    // Members are destroyed in reverse order: the box goes before the editor that is its parent,
    // and the images go last.
    kstest::ScopedImageStore images;
    kstest::HeadlessDesktopComponent editor { 1066, 800 };
    juce::ComboBox box;
};
} // namespace

TEST (KSScaleComboLAF, itemsAreOneAndAHalfTimesTheBoxWithTheRiffSelectorAtNinetyPercent)
{
    KSScaleComboLAF scale;
    RiffSelectorLAF riff;
    int w = 0, h = 0;

    // A standard height of 30 gives items of 36, a factor of 1.2. Nine tenths of 36 are 32.4,
    // which becomes 32 for the riff menu.
    scale.getIdealPopupMenuItemSize ("Minor", false, 30, w, h);
    EXPECT_EQ (h, 36);
    riff.getIdealPopupMenuItemSize ("Riff 2", false, 30, w, h);
    EXPECT_EQ (h, 32);

    // The box's own height becomes the standard item height, and the editor the menu's parent.
    ComboFixture f (scale);
    const auto options = scale.getOptionsForComboBoxPopupMenu (f.box, f.label());
    EXPECT_EQ (options.getStandardItemHeight(), 30);
    EXPECT_EQ (options.getParentComponent(), &f.editor);
    EXPECT_EQ (options.getTargetComponent(), &f.box);
    // 160 is the width of the box, so the menu is at least as wide as the box it opens from.
    EXPECT_EQ (options.getMinimumWidth(), 160);

    // An equal minimum and maximum keep the riffs in one column, however many items the menu has.
    const auto riffOptions = riff.getOptionsForComboBoxPopupMenu (f.box, f.label());
    EXPECT_EQ (riffOptions.getMinimumNumColumns(), 1);
    EXPECT_EQ (riffOptions.getMaximumNumColumns(), 1);
}

TEST (KSScaleComboLAF, idealWidthIsTheTextInTheShrunkFontPlusTheHeight)
{
    KSScaleComboLAF look;
    int narrow = 0, wide = 0, h = 0;
    look.getIdealPopupMenuItemSize ("", false, 30, narrow, h);
    EXPECT_EQ (narrow, 36); // an empty text is the height alone
    look.getIdealPopupMenuItemSize ("Harmonic Minor", false, 30, wide, h);
    EXPECT_GT (wide, 36);

    // Without a standard height the font decides: round (12 x 1.3) = 16.
    look.getIdealPopupMenuItemSize ("x", false, 0, wide, h);
    EXPECT_EQ (h, 16);

    // A small standard height shrinks the font (to s / 1.3), so the text measures narrower.
    int small = 0;
    // Width is text plus height, so subtracting the height leaves the text alone. A standard
    // height of 6 limits the font to 6 / 1.3 = 4.6, while 60 allows 46, well above the default of
    // 12, and leaves it unshrunk.
    look.getIdealPopupMenuItemSize ("Harmonic Minor", false, 6, small, h);
    int large = 0, h2 = 0;
    look.getIdealPopupMenuItemSize ("Harmonic Minor", false, 60, large, h2);
    EXPECT_LT (small - h, large - h2);
}

TEST (KSScaleComboLAF, menuCornerIsHalfAPercentOfTheParentAndAMissingParentIsGuarded)
{
    juce::Component parent, other;
    // Higher than wide on purpose: half a percent of the height is 4, whereas the width would give
    // 3.
    parent.setSize (600, 800);
    EXPECT_FLOAT_EQ (KSScaleComboLAF::getPopupCornerRadius (juce::PopupMenu::Options().withParentComponent (&parent)), 4.0f);

    parent.addChildComponent (other);
    // The options name no parent here. The target itself has no size, so the 4 can only come from
    // the component that contains it.
    EXPECT_FLOAT_EQ (KSScaleComboLAF::getPopupCornerRadius (juce::PopupMenu::Options().withTargetComponent (&other)), 4.0f);
    EXPECT_FLOAT_EQ (KSScaleComboLAF::getPopupCornerRadius (juce::PopupMenu::Options()), 0.0f);

    KSScaleComboLAF look;
    const auto image = kstest::paintToImage (200, 100, [&] (juce::Graphics& g)
                                             { look.drawPopupMenuBackgroundWithOptions (g, 200, 100, juce::PopupMenu::Options()); });
    EXPECT_TRUE (kstest::near (image.getPixelAt (0, 0), juce::Colour (0xff42475e))); // square corner, frame colour
    EXPECT_TRUE (kstest::near (image.getPixelAt (100, 50), juce::Colour (0xff292c3a)));

    juce::Component window; // a menu window without a parent: no shadow, no crash
    window.setSize (100, 100);
    look.preparePopupMenuWindow (window);
    EXPECT_TRUE (look.getPopupShadower().getShadowPieces().isEmpty());
}

TEST (KSScaleComboLAF, menuBackgroundIsAFramedRoundedPanel)
{
    KSScaleComboLAF look;
    juce::Component editor;
    editor.setSize (1066, 800);
    const auto options = juce::PopupMenu::Options().withParentComponent (&editor);
    const auto image = kstest::paintToImage (200, 100, [&] (juce::Graphics& g) { look.drawPopupMenuBackgroundWithOptions (g, 200, 100, options); });

    // Tested against half opacity instead of 0, since the anti-aliased curve may still touch the
    // corner pixel.
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 128); // rounded corner (radius 4)
    EXPECT_TRUE (kstest::near (image.getPixelAt (100, 0), juce::Colour (0xff42475e)));
    EXPECT_TRUE (kstest::near (image.getPixelAt (100, 50), juce::Colour (0xff292c3a)));
    // JUCE adds this border around the items. With 0 they reach the panel's edge, and the visible
    // gap comes from the inset of the item boxes.
    EXPECT_EQ (look.getPopupMenuBorderSize(), 0);
}

TEST (KSScaleComboLAF, theMenuWindowGetsTheRoundedShadowInsideTheEditor)
{
    KSScaleComboLAF look;
    kstest::HeadlessDesktopComponent editor (1066, 800);
    juce::Component window;
    editor.addAndMakeVisible (window);
    window.setBounds (50, 40, 200, 100);
    // Parent and bounds have to be set before this call, because the shadow pieces are placed
    // around the window inside its parent.
    look.preparePopupMenuWindow (window);

    const auto pieces = look.getPopupShadower().getShadowPieces();
    ASSERT_EQ (pieces.size(), 4);
    // The piece below the window starts at y = 40 + 100 = 140 and is as wide as the window. Its
    // height of 6 equals the shadow's radius of 3 plus its offset of 3.
    EXPECT_EQ (pieces[3]->getBounds(), juce::Rectangle<int> (50, 140, 200, 6));

    // The pieces draw as a shadower with a fixed corner of 4 (half a percent of 800) does.
    KSDropShadower reference (juce::DropShadow (juce::Colour (0x66000000), 3, { 3, 3 }));
    // With the same bounds in the same editor, the twin gets shadow pieces of the same sizes,
    // which can be compared pixel by pixel in their own coordinates.
    juce::Component twin;
    editor.addAndMakeVisible (twin);
    twin.setBounds (50, 40, 200, 100);
    reference.setOwner (&twin, [] { return 4.0f; });
    for (int i = 0; i < 4; ++i)
    {
        const auto a = kstest::ContactSheet::snapshot (*pieces[i]);
        const auto b = kstest::ContactSheet::snapshot (*reference.getShadowPieces()[i]);
        // The differing pixels are counted instead of stopping at the first, so that a failure
        // tells a stray pixel from a wrong shape. No tolerance is given: both shadows should be
        // drawn in the same way.
        int differing = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << "piece " << i;
    }
}

TEST (KSScaleComboLAF, tickedBeatsHighlightedAndPlainItemsUseTheBodyColour)
{
    KSScaleComboLAF look;
    struct Case { bool highlighted, ticked; juce::Colour box, text; };
    // The four cases cover both flags completely. A tick decides box and text whatever the
    // highlight is; without a tick the highlight changes the box alone.
    for (const auto& c : { Case { true, true, tickedBox, tickedText }, Case { false, true, tickedBox, tickedText },
                           Case { true, false, highlightedBox, plainText }, Case { false, false, juce::Colour (0xff292c3a), plainText } })
    {
        const auto image = paintItem (look, 160, 36, c.highlighted, c.ticked, "D#");
        // The inset is 3.6 pixels at a height of 36, so (10, 18) lies inside the item box at
        // mid-height and (1, 1) outside it.
        EXPECT_TRUE (kstest::near (image.getPixelAt (10, 18), c.box)) << c.highlighted << c.ticked;
        // Anti-aliased glyphs offer no fixed pixel to test, so it is enough that some pixels come
        // close to the text colour.
        EXPECT_GT (kstest::countPixels (image, c.text, {}, 6), 0) << c.highlighted << c.ticked;
        EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0); // the item box is inset by 10 % of the height
    }
}

TEST (KSScaleComboLAF, closedBoxLabelSitsRightOfTheCaptionAndShrinksToNothing)
{
    KSFontMetrics metrics { 10.0f };
    KSScaleComboLAF look (metrics);
    ComboFixture f (look);

    // Called by hand because the fixture sets the caption after the box has been laid out.
    look.positionComboBoxText (f.box, f.label());
    const auto& label = f.label();
    // Both start as true, so the check passes only if the label has really given up its clicks,
    // which then reach the box and open the menu.
    bool clicks = true, childClicks = true;
    label.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks);
    EXPECT_NEAR (label.getFont().getHeight(), 10.0f, 1.0e-4f);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xffc9ccdb));
    EXPECT_GT (label.getX(), 0);
    EXPECT_EQ (label.getY(), 8); // 0.25 x 30 = 7.5, halves to even
    EXPECT_EQ (label.getHeight(), 15);

    // The caption takes up more than the whole box. The width left for the label would be negative
    // and has to stop at 0.
    f.box.setComponentID ("A CAPTION FAR TOO WIDE FOR THIS BOX");
    look.positionComboBoxText (f.box, f.label());
    EXPECT_EQ (f.label().getWidth(), 0);
}

TEST (KSScaleComboLAF, closedBoxArrowFollowsThePopup)
{
    KSScaleComboLAF look;
    ComboFixture f (look);
    // The rightmost square, 160 - 30 = 130. Comparing this part alone keeps the caption out of the
    // result.
    const juce::Rectangle<int> arrowSquare (130, 0, 30, 30);
    auto drawBox = [&]
    {
        // The button-down argument stays false in each drawing, so a changed arrow must come from
        // the popup state of the box.
        return kstest::paintToImage (160, 30, [&] (juce::Graphics& g) { look.drawComboBox (g, 160, 30, false, 0, 0, 0, 0, f.box); })
            .getClippedImage (arrowSquare);
    };
    // The image as the box should place it: the right-hand square reduced by 35 % of the height.
    auto drawImage = [&] (const char* name)
    {
        return kstest::paintToImage (160, 30, [&] (juce::Graphics& g)
                                     {
                                         g.setColour (juce::Colour (0xff292c3a));
                                         g.fillRoundedRectangle (0.0f, 0.0f, 160.0f, 30.0f, 2.1f);
                                         g.setColour (juce::Colour (0xff42475e));
                                         g.drawRoundedRectangle (0.5f, 0.5f, 159.0f, 29.0f, 2.1f, 1.0f);
                                         // 35 % of 30 is 10.5, taken off all sides of the square
                                         // at x = 130: it starts at 140.5 and 30 - 21 = 9 pixels
                                         // remain. Fill and frame are drawn first because the
                                         // square includes the box's right edge.
                                         KSImages::images().at (name)->drawWithin (g, { 140.5f, 10.5f, 9.0f, 9.0f }, juce::RectanglePlacement::centred, 1.0f);
                                     })
            .getClippedImage (arrowSquare);
    };
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (! kstest::near (a.getPixelAt (x, y), b.getPixelAt (x, y), 3))
                    return false;
        return true;
    };
    // If both images looked alike, the comparisons below would pass whichever arrow was drawn, so
    // the test is skipped.
    if (same (drawImage ("stepperdec"), drawImage ("stepperdecdown")))
        GTEST_SKIP() << "the two arrow images look alike in this build's artwork";

    EXPECT_TRUE (same (drawBox(), drawImage ("stepperdec")));

    f.box.showPopup();
    ASSERT_TRUE (f.box.isPopupActive());
    EXPECT_TRUE (same (drawBox(), drawImage ("stepperdecdown")));

    f.box.hidePopup();
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_FALSE (f.box.isPopupActive());
    EXPECT_TRUE (same (drawBox(), drawImage ("stepperdec")));
}

TEST (KSScaleComboLAF, aBoxNarrowerThanHighDrawsItsArrowInASquareAsWideAsTheBox)
{
    KSScaleComboLAF look;
    ComboFixture f (look, 40);
    // Without a caption the arrow is all that is drawn inside the frame, so the scan below finds
    // nothing else.
    f.box.setComponentID ({});
    // 35 % of the height is 14. Taken off both sides it leaves 36 - 28 = 8 across and 40 - 28 = 12
    // down.
    f.box.setSize (36, 40);
    if (! KSImages::images().contains ("stepperdec"))
        GTEST_SKIP() << "no arrow image in this build";

    // m = 36: the arrow area is (14, 14, 8, 12), centred at x = 18 (a square as high as the
    // box would put it at 16).
    const auto image = kstest::paintToImage (36, 40, [&] (juce::Graphics& g) { look.drawComboBox (g, 36, 40, false, 0, 0, 0, 0, f.box); });
    juce::Rectangle<int> arrow;
    // Collects the bounds of the pixels that differ from the fill. Five pixels are left out on
    // each side to miss the frame and its corners, and the tolerance of 12 ignores the arrow's
    // faintest edges.
    for (int y = 5; y < 35; ++y)
        for (int x = 5; x < 31; ++x)
            if (! kstest::near (image.getPixelAt (x, y), juce::Colour (0xff292c3a), 12))
                arrow = arrow.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : arrow.getUnion ({ x, y, 1, 1 });
    ASSERT_FALSE (arrow.isEmpty());
    // A tolerance of one pixel allows for whole-pixel bounds and still rules out a centre at 16.
    EXPECT_NEAR (arrow.toFloat().getCentreX(), 18.0f, 1.0f);
    EXPECT_GE (arrow.getX(), 14);
    EXPECT_LE (arrow.getRight(), 22);
}

TEST (KSScaleComboLAF, anOpenedMenuIsAChildOfTheEditorWithItsShadow)
{
    KSScaleComboLAF look;
    ComboFixture f (look);
    f.box.showPopup();
    ASSERT_TRUE (f.box.isPopupActive());

    juce::Component* menu = nullptr;
    // The menu is at least as wide as the box, but so may be the shadow piece below it. Children
    // are listed from back to front and the last match is kept, which picks the frontmost.
    for (auto* child : f.editor.getChildren())
        if (child != &f.box && child->isVisible() && child->getWidth() >= 160)
            menu = child;
    ASSERT_NE (menu, nullptr);
    EXPECT_FALSE (menu->isOnDesktop());
    EXPECT_FALSE (menu->isOpaque()); // its rounded corners show the editor behind them
    EXPECT_EQ (look.getPopupShadower().getShadowPieces().size(), 4);
    EXPECT_EQ (look.getPopupShadower().getShadowPieces()[0]->getParentComponent(), &f.editor);
}

TEST (RiffSelectorLAF, riffTextColours)
{
    const auto inactive = KSColours::pianoRollInactiveText;
    struct Case { const char* text; juce::Colour expected; };
    // "Riff n" takes riffs[n - 1] for 2 to 6, and text after the number is allowed. Riff 1 shares
    // the accent with "Default". Numbers out of range, including one too large for 64 bits, a
    // missing space, another case and empty text all give the inactive colour.
    for (const auto& c : { Case { "Default", KSColours::activeAccent }, Case { "Riff 1", KSColours::activeAccent },
                           Case { "Riff 2", KSColours::riffs[1] }, Case { "Riff 6", KSColours::riffs[5] },
                           Case { "Riff 6 (bass)", KSColours::riffs[5] }, Case { "Riff 7", inactive }, Case { "Riff 0", inactive },
                           Case { "Riff x", inactive }, Case { "Riffs", inactive }, Case { "Riff1", inactive },
                           Case { "riff 2", inactive }, Case { "Riff 99999999999999999999", inactive }, Case { "", inactive } })
        EXPECT_EQ (RiffSelectorLAF::getRiffTextColour (c.text), c.expected) << c.text;
}

TEST (RiffSelectorLAF, itemsAndBoxDrawInTheRiffColour)
{
    RiffSelectorLAF look;
    const auto highlighted = paintItem (look, 160, 32, true, false, "Riff 3");
    EXPECT_TRUE (kstest::near (highlighted.getPixelAt (8, 16), KSColours::controlBackground));
    EXPECT_GT (kstest::countPixels (highlighted, KSColours::riffs[2], {}, 6), 0);

    const auto plain = paintItem (look, 160, 32, false, true, "Riff 3"); // ticked is not marked
    EXPECT_EQ (plain.getPixelAt (8, 16).getAlpha(), 0);
    // A separator paints nothing, even when it is passed as highlighted.
    EXPECT_EQ (kstest::countPainted (paintItem (look, 160, 32, true, false, "", true)), 0); // separator

    ComboFixture f (look);
    f.box.clear();
    f.box.addItemList ({ "Default", "Riff 2", "Riff 5" }, 1);
    // Id 3 is now "Riff 5", whose colour is riffs[4].
    f.box.setSelectedId (3, juce::dontSendNotification);
    const auto box = kstest::paintToImage (160, 30, [&] (juce::Graphics& g) { look.drawComboBox (g, 160, 30, false, 0, 0, 0, 0, f.box); });
    EXPECT_TRUE (kstest::near (box.getPixelAt (3, 15), KSColours::controlPanelModeSelectorBackground));
    EXPECT_GT (kstest::countPixels (box, KSColours::riffs[4], {}, 6), 0);

    // This look paints the riff name as part of the box, so positioning the label has to leave it
    // where it was.
    const auto before = f.label().getBounds();
    look.positionComboBoxText (f.box, f.label());
    EXPECT_EQ (f.label().getBounds(), before);
}

TEST (KSScaleComboLAF, contactSheet)
{
    KSFontMetrics metrics { 12.0f };
    KSScaleComboLAF scale (metrics);
    RiffSelectorLAF riff;
    kstest::ContactSheet sheet ("KSScaleComboLAF");

    {
        ComboFixture f (scale);
        sheet.add ("closed box (caption KEY, metrics 12 px)", f.box);
        // The same box is resized between entries, and the fixture is gone before the sheet is
        // written. This works only if add() paints at once.
        f.box.setSize (24, 30);
        sheet.add ("box narrower than high", f.box);
        f.box.setSize (160, 30);

        f.box.showPopup();
        // Starts 20 pixels left of and above the box at (100, 100), with room below it for the
        // menu.
        const auto snapshot = kstest::ContactSheet::snapshot (f.editor).getClippedImage ({ 80, 80, 220, 260 });
        sheet.add ("open menu in the editor (drawn at 1x, then scaled)", 220, 260, [snapshot] (juce::Graphics& g, int w, int h)
                   {
                       g.fillAll (KSColours::editorBackground);
                       g.drawImage (snapshot, { 0.0f, 0.0f, (float) w, (float) h });
                   });
    }
    // Structured bindings cannot be captured by reference in C++17, so the lambda copies both
    // flags under new names; the height is called ht because h is taken.
    for (const auto& [caption, highlighted, ticked] : { std::tuple { "item", false, false }, std::tuple { "item, highlighted", true, false },
                                                        std::tuple { "item, ticked and highlighted", true, true } })
        sheet.add (caption, 160, 36, [&, h = highlighted, t = ticked] (juce::Graphics& g, int w, int ht)
                   {
                       g.fillAll (juce::Colour (0xff292c3a));
                       scale.drawPopupMenuItem (g, { 0, 0, w, ht }, false, true, h, t, false, "Harmonic Minor", {}, nullptr, nullptr);
                   });
    {
        juce::Component editor;
        editor.setSize (1066, 800);
        sheet.add ("menu background (800-pixel editor)", 160, 120, [&] (juce::Graphics& g, int w, int h)
                   { scale.drawPopupMenuBackgroundWithOptions (g, w, h, juce::PopupMenu::Options().withParentComponent (&editor)); });
    }
    {
        ComboFixture f (riff);
        f.box.clear();
        f.box.addItemList ({ "Default", "Riff 2", "Riff 3", "Riff 4", "Riff 5", "Riff 6" }, 1);
        // Id 4 is "Riff 4", so the box should appear in riffs[3].
        f.box.setSelectedId (4, juce::dontSendNotification);
        sheet.add ("riff selector box", f.box);
    }
    for (const auto& text : { "Default", "Riff 2", "Riff 6", "Riff 7" })
        sheet.add (juce::String ("riff item ") + text + (juce::String (text) == "Riff 2" ? ", highlighted" : ""), 160, 32,
                   [&riff, text] (juce::Graphics& g, int w, int h)
                   {
                       g.fillAll (juce::Colour (0xff292c3a));
                       riff.drawPopupMenuItem (g, { 0, 0, w, h }, false, true, juce::String (text) == "Riff 2", false, false, text, {}, nullptr, nullptr);
                   });
    EXPECT_TRUE (sheet.write().existsAsFile());
}
