/*
 * Tests the header bar that shows the loaded preset, together with the parts that the preset list
 * is built from: the file-name filter, the look of the tag box and scroll bar, and drag scrolling.
 * The bar tests build a library, a list on a desktop and a bar, change the preset manager or click
 * a button, and read the result from the other side. Clicks arrive as messages, so they are
 * delivered before anything is checked. The remaining tests call the filter, the looks and the
 * scroller directly.
 */
#include "PresetListTestSupport.h"

#include "ui/library/KSFileNameFilter.h"
#include "ui/library/KSPresetController.h"
#include "ui/library/KSPresetListLooks.h"
#include "ui/look/KSFonts.h"

#include <gtest/gtest.h>

using namespace librarytest;

namespace
{
    // The names have 5, 20, 21, 24 and 4 characters, so they lie on both sides of the cut: 20 is
    // shown whole, 21 is the first length to be shortened.
    std::vector<Preset> barPresets()
    {
        return { { "First", {} }, { juce::String::repeatedString ("a", 20), {} }, { juce::String::repeatedString ("b", 21), {} },
                 { "Twenty five characters!!", {} }, { "Last", {} } };
    }

    // The order of the members matters: the view needs the library's model and the bar keeps to
    // the view's list, so each is built after what it uses and destroyed before it.
    struct BarRig
    {
        BarRig() : library ({}, barPresets()) {}

        kstest::ScopedImageStore images;
        LibraryRig library;
        ListOnDesktop view { library.model() };
        KSPresetController bar { library.model(), &view.list };
        KSPresetManager& presets = library.library();
    };
} // namespace

TEST (KSPresetController, showsTheLoadedNameCutAt22Characters)
{
    BarRig rig;
    EXPECT_EQ (rig.bar.presetButton->getButtonText(), "Zero State");

    struct Case
    {
        juce::String id, shown;
    };

    // An id is the folder letter followed by the name, and the button shows the name alone. A cut
    // name keeps 19 characters and gains two dots, so it is 21 characters long.
    const auto a20 = juce::String::repeatedString ("a", 20), b21 = juce::String::repeatedString ("b", 21);
    const Case cases[] {
        { "U" + a20, a20 },                                   // 20 characters: whole
        { "U" + b21, b21.substring (0, 19) + ".." },          // 21: cut
        { "UTwenty five characters!!", "Twenty five charact.." },
    };

    for (const auto& c : cases)
    {
        rig.presets.loadPreset (c.id, KSPresetManager::LoadingMode::Normal);
        EXPECT_EQ (rig.bar.presetButton->getButtonText(), c.shown) << c.id;
    }

    EXPECT_EQ (PresetButton::displayNameFor ({}), "");

    // A preview leaves the loaded name and the heart alone.
    rig.presets.setFavorite ("UFirst", true);
    // UFirst is a favourite and the loaded preset is not, so a heart that followed the preview
    // would turn on here.
    rig.presets.previewPreset ("UFirst");
    EXPECT_EQ (rig.bar.presetButton->getButtonText(), "Twenty five charact..");
    EXPECT_FALSE (rig.bar.favoriteButton->getToggleState());
    // An empty id ends the preview, so none is left running when the rig is destroyed.
    rig.presets.previewPreset ({});
}

TEST (KSPresetController, splitsItsWidth470To530)
{
    BarRig rig;
    // At a width of 1000 the shares of 470 and 530 can be read directly as pixels.
    rig.bar.setBounds (0, 0, 1000, 60);

    EXPECT_EQ (rig.bar.presetButton->getWidth(), 470);
    int icons = 0;

    for (juce::Component* b : { (juce::Component*) rig.bar.previousButton.get(), (juce::Component*) rig.bar.nextButton.get(), (juce::Component*) rig.bar.favoriteButton.get(), (juce::Component*) rig.bar.saveButton.get() })
    {
        // A quarter of 530 is 132.5, so single icons may be 132 or 133 wide. The sum below must
        // still be exactly 530, which means that rounding may not lose or add a pixel.
        EXPECT_NEAR (b->getWidth(), 132, 1);
        EXPECT_EQ (b->getHeight(), 60);
        icons += b->getWidth();
    }

    EXPECT_EQ (icons, 530);
    EXPECT_EQ (rig.bar.previousButton->getX(), 0);
    EXPECT_EQ (rig.bar.presetButton->getX(), rig.bar.previousButton->getRight());
    EXPECT_EQ (rig.bar.saveButton->getRight(), 1000);
}

TEST (KSPresetController, arrowsStepThroughTheListAndTheHeartFollowsEveryFavouriteChange)
{
    BarRig rig;
    // Limits the list to the user presets. The zero state is still loaded and is a factory preset,
    // so the first step forward starts from a preset that has no row.
    rig.presets.setBrowserFolder (KSPresetManager::FolderId::User, -1);

    rig.bar.nextButton->triggerClick();
    deliverMessages();
    EXPECT_EQ (rig.presets.getLoadedPreset(), "U" + juce::String::repeatedString ("a", 20)); // not listed: the first row

    rig.bar.previousButton->triggerClick();
    deliverMessages();
    EXPECT_EQ (rig.presets.getLoadedPreset(), "UTwenty five characters!!"); // first row, back: the last

    // The heart's click marks the loaded preset.
    rig.bar.favoriteButton->triggerClick();
    deliverMessages();
    EXPECT_TRUE (rig.presets.getFavoritePresets().count ("UTwenty five characters!!") > 0);

    // A change made elsewhere (a row of the library) shows at once.
    rig.presets.setFavorite ("UTwenty five characters!!", false);
    EXPECT_FALSE (rig.bar.favoriteButton->getToggleState());
    rig.presets.setFavorite ("UTwenty five characters!!", true);
    EXPECT_TRUE (rig.bar.favoriteButton->getToggleState());

    // Loading shows the new preset's mark.
    rig.presets.loadPreset ("ULast", KSPresetManager::LoadingMode::Normal);
    EXPECT_FALSE (rig.bar.favoriteButton->getToggleState());
}

//==============================================================================
TEST (KSFileNameFilter, keepsLettersDigitsAndTheAllowedCharacters)
{
    // These are allowed in addition to letters and digits. The dot is missing, so ".." is reduced
    // to nothing, and slashes, colons and control characters are dropped. Letters outside ASCII
    // pass unchanged.
    const juce::String allowed (" -_()");

    const std::pair<juce::String, juce::String> cases[] {
        { "a/b.c d-e_(1)", "abc d-e_(1)" },
        { "..", "" },
        { "x:y'z\\w", "xyzw" },
        { juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f \xd0\x91\xd0\xb0\xd1\x81 \xe6\x9b\xb2 7"),
          juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f \xd0\x91\xd0\xb0\xd1\x81 \xe6\x9b\xb2 7") },
        { "tab\there\nnewline", "tabherenewline" },
        { juce::String::repeatedString ("n", 300), juce::String::repeatedString ("n", 300) }, // no length limit
    };

    juce::TextEditor editor;

    for (const auto& [typed, kept] : cases)
    {
        KSFileNameFilter filter (allowed);
        EXPECT_EQ (filter.filterNewText (editor, typed), kept) << typed;
    }

    // Typed into an editor that owns it; text the program sets is not filtered.
    editor.setInputFilter (new KSFileNameFilter (allowed), true);
    editor.insertTextAtCaret ("a/b.c d-e_(1)");
    EXPECT_EQ (editor.getText(), "abc d-e_(1)");
    editor.setText ("set/by.program", false);
    EXPECT_EQ (editor.getText(), "set/by.program");
}

//==============================================================================
TEST (KSPresetListLooks, drawTheTagBoxAndAThumbOnlyScrollBar)
{
    KSPresetTagComboLAF look;
    juce::ComboBox box;
    box.setLookAndFeel (&look);
    box.addItem ("House", 1);
    box.setSelectedId (1);
    box.setBounds (0, 0, 120, 30);

    juce::Label label;
    look.positionComboBoxText (box, label);
    // The label covers the whole box, so no width is set aside for an arrow and the text is
    // centred over all 120 px.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (0, 0, 120, 30));
    EXPECT_EQ (label.getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), KSPresetListColours::presetDropdownActiveTextColour);
    EXPECT_EQ (label.getFont(), KSFonts::nexaBold (12.0f, 0.1f));

    juce::Image boxImage (juce::Image::ARGB, 120, 30, true);
    {
        juce::Graphics g (boxImage);
        look.drawComboBox (g, 120, 30, false, 0, 0, 0, 0, box);
    }
    EXPECT_EQ (boxImage.getPixelAt (60, 15), KSPresetListColours::presetDropdownBorderColour);
    // The corner pixel may keep a little alpha from antialiasing, so it is compared with a limit
    // and not with zero. The pixel at (3, 3) lies inside the curve and has the full colour.
    EXPECT_LT (boxImage.getPixelAt (0, 0).getAlpha(), 40); // rounded corner of 3 px
    EXPECT_EQ (boxImage.getPixelAt (3, 3), KSPresetListColours::presetDropdownBorderColour);
    box.setLookAndFeel (nullptr);

    // The thumb: 98 px long from 1 px below its start, the track empty; hover changes the colour.
    auto& bar = presetScrollBarLAF();
    // Both calls must return the same object: the look is shared, not made anew for each caller.
    EXPECT_EQ (&bar, &presetScrollBarLAF());
    juce::ScrollBar scrollBar (true);

    for (const bool over : { false, true })
    {
        juce::Image image (juce::Image::ARGB, 12, 200, true);
        {
            juce::Graphics g (image);
            // The thumb starts at 50 and is 100 long, but only rows 51 to 148 are painted, which
            // leaves one empty pixel at each end. Column 0 stays empty too, so the thumb is
            // narrower than the 12 px track.
            bar.drawScrollbar (g, scrollBar, 0, 0, 12, 200, true, 50, 100, over, false);
        }
        const auto colour = over ? KSColours::presetManagerScrollBarHover : KSColours::presetManagerScrollBarDefault;
        EXPECT_EQ (image.getPixelAt (6, 100), colour);
        EXPECT_EQ (image.getPixelAt (6, 51), colour);
        EXPECT_EQ (image.getPixelAt (6, 148), colour);
        EXPECT_EQ (image.getPixelAt (6, 50).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (6, 149).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (0, 100).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (6, 20).getAlpha(), 0);
    }
}

//==============================================================================
TEST (KSViewportDragScroller, scrollsOnlyBeyondEightPixelsAndCoastsAfterAFlick)
{
    kstest::HeadlessDesktopComponent desktop (800, 600);
    juce::Viewport viewport;
    juce::Component content;
    // With 5000 px of content in a 400 px viewport the position can run from 0 to 4600, so the
    // movements from 1000 below are not clamped.
    content.setSize (300, 5000);
    viewport.setViewedComponent (&content, false);
    viewport.setBounds (0, 0, 300, 400);
    desktop.addAndMakeVisible (viewport);
    viewport.setViewPosition (0, 1000);

    KSViewportDragScroller scroller (viewport);
    // The viewport's own drag scrolling has to be off, or it would move the view in addition to
    // the scroller.
    EXPECT_EQ (viewport.getScrollOnDragMode(), juce::Viewport::ScrollOnDragMode::never);

    // Makes a drag event whose press was at (100, 100), so dx and dy are the distance from the
    // press and not from the previous event.
    const auto drag = [&] (float dx, float dy)
    {
        return widgettest::mouseAt (viewport, { 100.0f + dx, 100.0f + dy }, juce::ModifierKeys::leftButtonModifier, 1, true, { 100.0f, 100.0f });
    };

    scroller.beginTracking();
    scroller.mouseDrag (drag (5.0f, -6.0f)); // 7.8 px: not yet
    EXPECT_FALSE (scroller.isDragging);
    EXPECT_EQ (viewport.getViewPositionY(), 1000);

    scroller.mouseDrag (drag (0.0f, -9.0f)); // crosses: scrolls by the whole movement
    EXPECT_TRUE (scroller.isDragging);
    EXPECT_EQ (viewport.getViewPositionY(), 1009);

    scroller.mouseDrag (drag (40.0f, -60.0f)); // only the vertical movement scrolls
    // 1060 is the starting 1000 plus 60, not 1009 plus 60: the position is worked out from the
    // start of the drag, so successive events do not add up.
    EXPECT_EQ (viewport.getViewPositionY(), 1060);

    scroller.mouseUp (widgettest::mouseAt (viewport, { 100.0f, 40.0f }, juce::ModifierKeys()));
    EXPECT_FALSE (scroller.isDragging);

    // Coasting stops once the speed is below 60 px/s; the next tracking stops it at once.
    const auto afterRelease = viewport.getViewPositionY();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    // How far it coasts depends on timing, so only the direction is checked: the view may not run
    // back.
    EXPECT_GE (viewport.getViewPositionY(), afterRelease);
    scroller.beginTracking();
    const auto stopped = viewport.getViewPositionY();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (viewport.getViewPositionY(), stopped);
    scroller.mouseUp (widgettest::mouseAt (viewport, { 100.0f, 40.0f }, juce::ModifierKeys()));

    desktop.removeChildComponent (&viewport);
}
