/*
 * Checks a row that shares its width among three children by weight, the relative sizes behind its
 * inset and corners, the fades, and the looks that dress its buttons and combo box. Layout is
 * compared with exact rectangles, painting with the alpha or colour of chosen pixels, and two
 * tests also write picture sheets. Looks are lent to components and detached before either is
 * destroyed. The fade test is one sequence in which each step starts from the visibility and
 * opacity that the previous one left.
 */
#include "ui/look/KSAggregateComponent.h"
#include "ui/look/KSAnimator.h"
#include "ui/look/KSStyleRowLooks.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"
#include "ui/look/KSMultiToggle.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSHeadlessDesktop.h"
#include "ui/support/KSPaintProbe.h"
#include "ui/support/KSScopedImageStore.h"

#include <gtest/gtest.h>

namespace
{
using StyleRow = KSAggregateComponent<KSMultiToggle, juce::ComboBox, juce::Button>;

/** The style panel's key row: weights 13, 23 and 70 on controlBackground, corners 10 % of the height. */
void fill (StyleRow& row)
{
    // The row takes ownership of its children. The weights need not add up to 100; here they make
    // 106, and a child gets its weight's share of that sum.
    row.setChild<0> (std::make_unique<KSMultiToggle>(), 13.0f);
    row.setChild<1> (std::make_unique<juce::ComboBox>(), 23.0f);
    // The row's third type is the abstract juce::Button, so the text button is converted to a
    // pointer of that type before it is handed over.
    row.setChild<2> (std::unique_ptr<juce::Button> (std::make_unique<juce::TextButton> ("Minor Pentatonic")), 70.0f);
    row.backgroundColour = KSColours::controlBackground;
    row.cornerRadius = { tarn::RelSize::height, 10.0f };
}
} // namespace

TEST (TarnRelSize, resolvesEachKindAndGivesZeroForAnUnknownOne)
{
    struct Case
    {
        std::uint32_t kind;
        float expected;
    };

    // 200 x 50 at 10 %.
    for (const auto c : { Case { 0, 20.0f }, Case { 1, 5.0f }, Case { 2, 5.0f }, Case { 3, 20.0f }, Case { 4, 0.0f }, Case { 0xffffffffu, 0.0f } })
        EXPECT_FLOAT_EQ ((tarn::RelSize { c.kind, 10.0f }.of (200.0f, 50.0f)), c.expected) << c.kind;

    // At 200 x 50 the larger side is also the width and the smaller one the height. An upright 30
    // x 80 tells them apart: half of 30 is 15 and half of 80 is 40.
    EXPECT_FLOAT_EQ ((tarn::RelSize { 2, 50.0f }.of (juce::Rectangle<int> (0, 0, 30, 80))), 15.0f);
    EXPECT_FLOAT_EQ ((tarn::RelSize { 3, 50.0f }.of (juce::Rectangle<int> (0, 0, 30, 80))), 40.0f);
}

TEST (KSAggregateComponent, sharesTheWidthByWeightWithinTheInsetAndZeroForAZeroRow)
{
    kstest::ScopedImageStore images;
    StyleRow row;
    fill (row);

    // 1060 / 106 gives 10 pixels for each unit of weight, hence widths of 130, 230 and 700.
    row.setSize (1060, 40);
    EXPECT_EQ (row.get<0>()->getBounds(), juce::Rectangle<int> (0, 0, 130, 40));
    EXPECT_EQ (row.get<1>()->getBounds(), juce::Rectangle<int> (130, 0, 230, 40));
    EXPECT_EQ (row.get<2>()->getBounds(), juce::Rectangle<int> (360, 0, 700, 40));
    EXPECT_EQ (row.get<2>()->getParentComponent(), &row);

    // An inset of 10 % of the height (4 px) on every side; a spacer after the toggle.
    row.inset = { tarn::RelSize::height, 10.0f };
    row.spacerWeights[0] = 6.0f;
    // Inset and spacer are plain fields and the size has not changed, so the layout has to be
    // started by hand. The weights now add up to 112: the toggle gets 1052 x 13 / 112 = 122.1, and
    // the combo box starts at 4 + 1052 x 19 / 112 = 182.5.
    row.resized();
    // 1052 px shared 13 : 6 : 23 : 0 : 70 : 0; the flex box truncates to whole pixels.
    EXPECT_EQ (row.get<0>()->getBounds(), juce::Rectangle<int> (4, 4, 122, 32));
    EXPECT_EQ (row.get<1>()->getX(), 182);

    row.setSize (0, 0);
    // The children have different types, and the casts give the list a common one.
    for (juce::Component* child : { (juce::Component*) row.get<0>().get(), (juce::Component*) row.get<1>().get(), (juce::Component*) row.get<2>().get() })
        EXPECT_TRUE (child->getBounds().isEmpty());
}

TEST (KSAggregateComponent, theCornersFollowTheirKindAndAnUnknownKindIsSquare)
{
    kstest::ScopedImageStore images;
    StyleRow row;
    row.backgroundColour = KSColours::controlBackground;
    // Sized while it has no children yet, so the layout must cope with empty places.
    row.setSize (200, 40);

    const auto corner = [&row] (tarn::RelSize radius)
    {
        row.cornerRadius = radius;
        return kstest::paintToImage (200, 40, [&] (juce::Graphics& g)
                                     { row.paint (g); })
            .getPixelAt (0, 0)
            .getAlpha();
    };

    // Half of the smaller side, 40, is a radius of 20, which leaves pixel (0, 0) outside the
    // curve.
    EXPECT_EQ (corner ({ 2, 50.0f }), 0);   // the smaller side: a capsule
    EXPECT_EQ (corner ({ 7, 50.0f }), 255); // unknown kind: square
    EXPECT_EQ (corner ({ 1, 0.0f }), 255);

    // The row as the style panel dresses it: the lock toggle, the root combo, the scale button.
    kstest::ContactSheet sheet ("KSAggregateComponent");
    fill (row);
    // Declared after the row and therefore destroyed before it, which is why the children must
    // drop this look at the end of the test.
    RootScaleLAF rootScale;
    const auto& store = KSImages::images();
    // The toggle gets plain pointers and the image store keeps ownership, so the store has to
    // outlive the row.
    row.get<0>()->addImageItem (store.at ("lockGenreInactive").get(), store.at ("lockGenreActive").get(), { tarn::RelSize::height, 25.0f },
                                1.0f, 0.0f, true, {}, {});
    row.get<0>()->setSelectedItem (0);
    row.get<1>()->setLookAndFeel (&rootScale);
    row.get<1>()->addItemList ({ "C", "C#", "D" }, 1);
    row.get<1>()->setSelectedId (2, juce::dontSendNotification);
    row.get<2>()->setLookAndFeel (&rootScale);
    row.setSize (530, 40);
    sheet.add ("style row 13:23:70, corners 10 % of the height", row);
    // A row without height must still paint without failing, so it is drawn into a cell 10 pixels
    // high.
    row.setSize (530, 0);
    sheet.add ("zero height", 530, 10, [&row] (juce::Graphics& g, int, int)
               { row.paintEntireComponent (g, true); });
    sheet.write();
    row.get<1>()->setLookAndFeel (nullptr);
    row.get<2>()->setLookAndFeel (nullptr);
}

TEST (KSAnimator, fadesInFromZeroAndFadesOutByHiding)
{
    kstest::HeadlessDesktopComponent window (400, 300);
    juce::Component item;
    window.addChildComponent (item);
    item.setBounds (10, 10, 50, 20);
    // The desktop's animator is shared by the whole process, so the test ends its animations
    // before going on.
    auto& animator = juce::Desktop::getInstance().getAnimator();

    // A null component is accepted and ignored by both fades.
    KSAnimator::fadeIn (nullptr, 100, false);
    KSAnimator::fadeOut (nullptr, 100, false);

    KSAnimator::fadeIn (&item, 100, false);
    EXPECT_TRUE (item.isVisible());
    EXPECT_LT (item.getAlpha(), 0.05f); // starts from 0
    EXPECT_TRUE (animator.isAnimating (&item));
    // Passing true moves the item to its final state at once, so the test needs neither waiting
    // nor a message loop.
    animator.cancelAllAnimations (true);
    EXPECT_EQ (item.getAlpha(), 1.0f);

    // Already visible at full opacity: nothing changes.
    KSAnimator::fadeIn (&item, 100, false);
    EXPECT_FALSE (animator.isAnimating (&item));
    EXPECT_EQ (item.getAlpha(), 1.0f);

    // 0 ms: hidden at once without animating.
    KSAnimator::fadeOut (&item, 0, false);
    EXPECT_FALSE (item.isVisible());
    EXPECT_FALSE (animator.isAnimating (&item));
    EXPECT_EQ (item.getAlpha(), 1.0f);

    // A showing component is hidden at once and animated towards 0.
    item.setVisible (true);
    KSAnimator::fadeOut (&item, 100, false);
    EXPECT_FALSE (item.isVisible());
    EXPECT_TRUE (animator.isAnimating (&item));
    animator.cancelAllAnimations (true);
    EXPECT_EQ (item.getAlpha(), 0.0f);

    // Through a proxy image the framework shows the proxy meanwhile and the item at the end.
    KSAnimator::fadeIn (&item, 100, true);
    EXPECT_TRUE (animator.isAnimating (&item));
    animator.cancelAllAnimations (true);
    EXPECT_TRUE (item.isVisible());
    EXPECT_EQ (item.getAlpha(), 1.0f);
}

TEST (StyleRowLooks, drawTheirButtonsWholeAndTheirTextHooksNothing)
{
    kstest::ScopedImageStore images;
    PreviewLAF preview;
    ButtonLAF text;
    RootScaleLAF rootScale;

    // The pressed colour brightens each channel as 255 - (255 - v) / 1.1.
    const auto pressed = ButtonLAF::getFillColour (true);
    const auto base = KSColours::controlBackground;
    // For example, a channel of 55 becomes 255 - 200 / 1.1 = 73.2, cut to 73.
    EXPECT_EQ (pressed.getRed(), (juce::uint8) (255 - (255 - base.getRed()) / 1.1f));
    EXPECT_EQ (ButtonLAF::getFillColour (false), base);

    const auto icon = RootScaleLAF::getIconArea (200.0f, 40.0f);
    // The area ends at the right edge, 180 + 20 = 200, and is centred vertically: (40 - 16) / 2 =
    // 12.
    EXPECT_EQ (icon, juce::Rectangle<float> (180.0f, 12.0f, 20.0f, 16.0f));

    juce::TextButton previewButton ("PREVIEW"), useButton ("USE THIS"), scaleButton ("Minor Pentatonic");
    previewButton.setLookAndFeel (&preview);
    useButton.setLookAndFeel (&text);
    scaleButton.setLookAndFeel (&rootScale);
    previewButton.setSize (160, 40);
    useButton.setSize (160, 40);
    scaleButton.setSize (240, 40);

    // A disabled button draws at half opacity.
    const auto centre = [] (juce::Button& b)
    {
        // Halfway across but just below the top edge, where the button's background shows clear of
        // its text.
        return kstest::ContactSheet::snapshot (b).getPixelAt (b.getWidth() / 2, 2);
    };
    EXPECT_EQ (centre (useButton).getAlpha(), 255);
    useButton.setEnabled (false);
    EXPECT_NEAR (centre (useButton).getAlpha(), 128, 2);

    // Toggled on (its chooser open) the scale button's bottom corners turn square.
    const auto bottomLeft = [&scaleButton]
    {
        // Row 39 is the last of the 40, so this is the bottom left corner pixel: transparent when
        // rounded, opaque when square.
        return kstest::ContactSheet::snapshot (scaleButton).getPixelAt (0, 39).getAlpha();
    };
    EXPECT_EQ (bottomLeft(), 0);
    scaleButton.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (bottomLeft(), 255);

    juce::ComboBox root;
    root.setLookAndFeel (&rootScale);
    root.addItemList ({ "C", "C#", "D" }, 1);
    root.setSelectedId (1, juce::dontSendNotification);
    root.setSize (120, 40);

    kstest::ContactSheet sheet ("StyleRowLooks");
    sheet.add ("PreviewLAF", previewButton);
    previewButton.setToggleState (true, juce::dontSendNotification);
    sheet.add ("PreviewLAF toggled on (stop)", previewButton);
    // Was disabled for the opacity check above and has to be enabled again for its normal picture.
    useButton.setEnabled (true);
    sheet.add ("ButtonLAF", useButton);
    useButton.setEnabled (false);
    sheet.add ("ButtonLAF disabled", useButton);
    // Still toggled on from the corner check, so the open state is drawn first.
    sheet.add ("RootScaleLAF scale button open", scaleButton);
    scaleButton.setToggleState (false, juce::dontSendNotification);
    sheet.add ("RootScaleLAF scale button", scaleButton);
    sheet.add ("RootScaleLAF root combo", root);
    sheet.write();

    previewButton.setLookAndFeel (nullptr);
    useButton.setLookAndFeel (nullptr);
    scaleButton.setLookAndFeel (nullptr);
    root.setLookAndFeel (nullptr);
}
