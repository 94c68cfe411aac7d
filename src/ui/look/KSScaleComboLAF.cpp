/*
 * Draws a combo box with a caption, value and arrow, and the popup menu it opens. The box's
 * component ID is the caption: drawComboBox paints it, and positionComboBoxText measures it to
 * place the value label after it. The popup options make the menu a child of the box's top-level
 * component and pass the box's height on as the standard row height. The corners of the menu and
 * its shadow scale with the parent's height, so both must keep using the same factor.
 */
#include "KSScaleComboLAF.h"

#include "JuceCompat.h"
#include "KSFonts.h"
#include "KSImages.h"
#include "KSLayout.h"

namespace
{
const juce::Colour frameColour (0xff42475e);
const juce::Colour bodyColour (0xff292c3a);
const juce::Colour tickedItemColour (0xff4c526b);
const juce::Colour highlightedItemColour (0xff373b4e);
const juce::Colour activeTextColour (0xffc9ccdb);
const juce::Colour inactiveTextColour (0xffa2a7c5);

// Half a percent of the height: 800 gives a corner of 4.
float cornerForHeight (int height) noexcept
{
    return (float) height * 0.5f / 100.0f;
}
} // namespace

KSScaleComboLAF::KSScaleComboLAF()
{
    // A see-through menu background leaves the area outside the rounded frame unfilled.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0x00000000));
}

KSScaleComboLAF::KSScaleComboLAF (KSFontMetrics& metrics)
    : KSDefaultLAF (metrics)
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0x00000000));
}

KSScaleComboLAF::~KSScaleComboLAF() = default;

float KSScaleComboLAF::getPopupCornerRadius (const juce::PopupMenu::Options& options)
{
    // Every menu this family shows has a parent; a missing one is guarded rather than read.
    if (auto* parent = options.getParentComponent())
        return cornerForHeight (parent->getHeight());
    if (auto* target = options.getTargetComponent())
        return cornerForHeight (target->getTopLevelComponent()->getHeight());
    // With neither a parent nor a target there is no height to scale by, so the corners are
    // square.
    return 0.0f;
}

// Takes the height from the look's font metrics if it is a KSDefaultLAF; any other look gets the
// caller's fallback.
float KSScaleComboLAF::getMetricsFontHeight (juce::LookAndFeel& look, float fallback)
{
    if (auto* defaultLook = dynamic_cast<KSDefaultLAF*> (&look))
        return defaultLook->getFontMetrics().fontHeight;
    return fallback;
}

void KSScaleComboLAF::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                          const juce::PopupMenu::Options& options)
{
    const auto w = (float) width, h = (float) height;
    const auto r = getPopupCornerRadius (options);

    juce::Path outer;
    outer.addRoundedRectangle (0.0f, 0.0f, w, h, r);
    popupShadow.drawForPath (g, outer);
    g.setColour (frameColour);
    g.fillPath (outer);

    g.setColour (bodyColour);
    // Covers all but a one-pixel edge of the frame colour. The corner shrinks by the same pixel to
    // stay parallel, and the limits keep a tiny menu from giving negative sizes.
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), juce::jmax (r - 1.0f, 0.0f));
}

void KSScaleComboLAF::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool, bool,
                                         bool isHighlighted, bool isTicked, bool, const juce::String& text,
                                         const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    // Separators, sub-menu arrows, shortcuts, icons, the tick and the item's own colour are not
    // drawn; an inactive item looks like an active one.
    const auto r = KSLayout::reduced (area.toFloat(), (float) area.getHeight() * 10.0f / 100.0f);

    // The tick wins over the highlight, so hovering the current item does not change its colour.
    g.setColour (isTicked ? tickedItemColour : isHighlighted ? highlightedItemColour : bodyColour);
    g.fillRoundedRectangle (r, 7.0f * r.getHeight() / 100.0f);

    g.setColour (isTicked ? activeTextColour : inactiveTextColour);
    g.setFont (KSFonts::nexaBold (40.0f * r.getHeight() / 100.0f, 0.1f));
    // Five percent of the width, at most 5: a width of 80 gives 4, a width of 200 gives 5.
    const auto inset = juce::jmin (r.getWidth() * 5.0f / 100.0f, 5.0f);
    const juce::Rectangle<float> textBox (r.getX() + inset, r.getY(), juce::jmax (r.getWidth() - 2.0f * inset, 0.0f), r.getHeight());
    g.drawFittedText (text, KSLayout::toPixels (textBox), juce::Justification::centred, 1);
}

juce::Font KSScaleComboLAF::getPopupMenuFont()
{
    // Used below to measure items; drawPopupMenuItem sets its own font from the row height.
    return KSFonts::extrabold (12.0f, 0.1f);
}

void KSScaleComboLAF::getIdealPopupMenuItemSize (const juce::String& text, bool, int standardMenuItemHeight,
                                                 int& idealWidth, int& idealHeight)
{
    auto font = getPopupMenuFont();
    if (standardMenuItemHeight > 0)
    {
        // Shrinks the measuring font to fit the row: a standard height of 13 limits it to 10, and
        // the row becomes 13 * 1.2 = 15.6, rounded to 16.
        const auto limit = (float) standardMenuItemHeight / 1.3f;
        if (font.getHeight() > limit)
            font.setHeight (limit);
        idealHeight = KSLayout::roundHalfEven (standardMenuItemHeight * 1.2);
    }
    else
    {
        idealHeight = KSLayout::roundHalfEven (font.getHeight() * 1.3);
    }

    // Rounds up so that no fraction of the text is lost, then adds one row height as space at the
    // sides.
    idealWidth = (int) std::ceil (KSJuceCompat::getStringWidth (font, text)) + idealHeight;
}

void KSScaleComboLAF::preparePopupMenuWindow (juce::Component& newWindow)
{
    // The framework makes a menu window opaque wherever the desktop has no semi-transparent
    // windows (X without a compositor), even when the menu is a child of the editor; its
    // rounded corners would then show stale pixels. Inside the editor it can always be
    // see-through.
    if (newWindow.getParentComponent() != nullptr)
        newWindow.setOpaque (false);

    // The parent is taken now, once; its height is read at every paint of the shadow.
    juce::Component::SafePointer<juce::Component> parent (newWindow.getParentComponent());
    // The safe pointer turns null if the parent is deleted, and the callback then gives a corner
    // of 0 instead of reading a dead component.
    popupShadower.setOwner (&newWindow, [parent] { return parent != nullptr ? cornerForHeight (parent->getHeight()) : 0.0f; });
}

int KSScaleComboLAF::getPopupMenuBorderSize()
{
    // Rows reach the menu's edge; the gaps between them come from the inset in drawPopupMenuItem.
    return 0;
}

void KSScaleComboLAF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto w = (float) width, h = (float) height;
    const auto corner = 7.0f * h / 100.0f;

    g.setColour (bodyColour);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, corner);
    g.setColour (frameColour);
    // The half-pixel offset keeps the one-pixel line wholly inside the box.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), corner, 1.0f);

    g.setColour (inactiveTextColour);
    g.setFont (KSFonts::nexaBold (getMetricsFontHeight (box.getLookAndFeel(), 33.0f * h / 100.0f), 0.1f));
    const juce::Rectangle<float> captionArea (0.25f * h, 0.0f, juce::jmax (w - 0.25f * h, 0.0f), h);
    // A minimum scale of 1 stops the caption from being squeezed; positionComboBoxText relies on
    // its natural width.
    g.drawFittedText (box.getComponentID(), KSLayout::toPixels (captionArea), juce::Justification::centredLeft, 1, 1.0f);

    const auto& arrow = KSImages::images().at (box.isPopupActive() ? "stepperdecdown" : "stepperdec");
    // The smaller side keeps the arrow's area from starting left of a box that is narrower than it
    // is high.
    const auto side = juce::jmin (w, h);
    const auto arrowArea = KSLayout::reduced ({ w - side, 0.0f, side, h }, 35.0f * h / 100.0f);
    arrow->drawWithin (g, arrowArea, juce::RectanglePlacement::centred, 1.0f);
}

void KSScaleComboLAF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const auto w = (float) box.getWidth(), h = (float) box.getHeight();
    auto& labelLook = label.getLookAndFeel();

    // Clicks on the label must reach the box, which opens the menu.
    label.setInterceptsMouseClicks (false, false);
    label.setColour (juce::Label::textColourId, activeTextColour);
    label.setFont (KSFonts::nexaBold (getMetricsFontHeight (labelLook, 35.0f * h / 100.0f), 0.1f));

    // Must match the caption font in drawComboBox, or the label would no longer clear the caption.
    const auto captionFont = KSFonts::nexaBold (getMetricsFontHeight (labelLook, 33.0f * h / 100.0f), 0.1f);
    const auto captionWidth = KSJuceCompat::getStringWidth (captionFont, box.getComponentID());
    const auto x = 1.5f * captionWidth;
    // Leaves three quarters of the height free for the arrow. A box of 200 by 40 with a caption 40
    // wide gives x = 60 and a width of 200 - 60 - 30 = 110.
    const auto width = juce::jmax (juce::jmax (w - x, 0.0f) - 0.75f * h, 0.0f);
    label.setBounds (KSLayout::toPixels ({ x, 0.25f * h, width, 0.5f * h }));
    label.setMinimumHorizontalScale (1.0f);
    label.setJustificationType (juce::Justification::centred);
}

juce::PopupMenu::Options KSScaleComboLAF::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // Keeps the base's options and overrides two. The parent's height drives the menu's corners,
    // and the item height reaches getIdealPopupMenuItemSize, where a box 40 high gives rows of 48.
    return LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label)
        .withParentComponent (box.getTopLevelComponent())
        .withStandardItemHeight (box.getHeight());
}
