/*
 * Lays out and paints the help page and its six links. The geometry lives in static functions of
 * the size, which resized and the paint code call, so no position is cached. A link picks its icon
 * and one colour from its hover state and hands both to drawInfoIcon, which recolours a copy of
 * the shared drawable. The panel paints from the background up, and a colour or font set in one
 * step can stay in force for later ones, so the order of the steps matters.
 */
#include "ui/editor/KSInfoPanel.h"

#include "KSProjectInfo.h"
#include "model/KSGlobalSettingsManager.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLayout.h"
#include "ui/look/KSLook.h"

namespace
{
const juce::Colour dimmedText { 0xffa2a7c5 };
const juce::Colour highlightText { 0xff94cdfa };

float percentOf (float side, float percent) noexcept
{
    return side * percent / 100.0f;
}
} // namespace

//==============================================================================
KSInfoPanel::KSHyperlinkButton::KSHyperlinkButton (juce::String label, juce::URL address, const juce::Drawable* normal, const juce::Drawable* over)
    : juce::Button ({})
    , text (std::move (label))
    , url (std::move (address))
    , normalIcon (normal)
    , overIcon (over)
{
}

KSInfoPanel::KSHyperlinkButton::~KSHyperlinkButton() = default;

void KSInfoPanel::KSHyperlinkButton::clicked()
{
    if (! url.isEmpty())
        url.launchInDefaultBrowser();
}

// The icon's height is limited by half the link's width, and a margin of 4.5 % of the link's
// height is taken off each side. A link of 150 by 200 has m = 9 and an icon area of 132 by 57 at
// 9, 32.
juce::Rectangle<float> KSInfoPanel::KSHyperlinkButton::getIconArea (float w, float h) noexcept
{
    const auto m = percentOf (h, 4.5f);
    return { m, percentOf (h, 11.5f) + m, juce::jmax (0.0f, w - 2.0f * m), juce::jmax (0.0f, juce::jmin (h, w / 2.0f) - 2.0f * m) };
}

juce::Rectangle<int> KSInfoPanel::KSHyperlinkButton::getLabelArea (int w, int h) noexcept
{
    return { 0, KSLayout::roundHalfEven (h / 2.0), w, KSLayout::roundHalfEven (h / 2.0) };
}

const juce::Drawable* KSInfoPanel::KSHyperlinkButton::getIconToDraw (bool isMouseOver) const noexcept
{
    return isMouseOver && overIcon != nullptr ? overIcon : normalIcon;
}

juce::Colour KSInfoPanel::KSHyperlinkButton::getColour (bool isMouseOver) noexcept
{
    return isMouseOver ? highlightText : dimmedText;
}

void KSInfoPanel::KSHyperlinkButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto colour = getColour (shouldDrawButtonAsHighlighted);

    drawInfoIcon (g, getIconToDraw (shouldDrawButtonAsHighlighted), getIconArea ((float) w, (float) h), colour);

    g.setColour (colour);
    g.setFont (KSFonts::nexaBold (getLabelFontHeight ((float) h), 0.1f));
    g.drawText (text, getLabelArea (w, h), juce::Justification::centred, true);
}

//==============================================================================
KSInfoPanel::KSInfoPanel()
    : juce::Button ({})
{
    // The gradient in paintButton fills the whole panel, which being opaque requires: nothing
    // behind the panel is painted for it.
    setOpaque (true);

    const auto& images = KSImages::images();
    // The store keeps ownership of the drawables. A link holds raw pointers only, so the images
    // must outlive the links.
    const auto make = [&images, this] (const char* label, const char* address, const char* iconKey, const char* overKey)
    {
        auto link = std::make_unique<KSHyperlinkButton> (label, juce::URL (address), images.at (iconKey).get(), images.at (overKey).get());
        addAndMakeVisible (*link);
        return link;
    };

    manualButton = make ("Manual", helpCentreUrl, "manual", "manualhover");
    videosButton = make ("Videos", videosUrl, "youtube", "youtubehover");
    supportButton = make ("Support", helpCentreUrl, "support", "supporthover");
    websiteButton = make ("Website", websiteUrl, "website", "websitehover");
    forumButton = make ("Forum", forumUrl, "forum", "forumhover");
    joinUsButton = make ("Join Us", newsletterUrl, "email", "emailhover");
}

KSInfoPanel::~KSInfoPanel()
{
    joinUsButton.reset();
    forumButton.reset();
    websiteButton.reset();
    supportButton.reset();
    videosButton.reset();
    manualButton.reset();
}

std::array<KSInfoPanel::KSHyperlinkButton*, 6> KSInfoPanel::getLinks() const noexcept
{
    // The order is that of the row from left to right, and resized pairs it by index with
    // getLinkBounds.
    return { manualButton.get(), videosButton.get(), supportButton.get(), websiteButton.get(), forumButton.get(), joinUsButton.get() };
}

// The link width is rounded once and each link starts at the right edge of the one before, so the
// links touch and the rounding error gathers at the right. For 1000 by 800 they are 158 by 200,
// start at 25, 300 and end at x = 973, where the unrounded row would end at 975.
std::array<juce::Rectangle<int>, 6> KSInfoPanel::getLinkBounds (int width, int height) noexcept
{
    const auto w = (float) width;
    const auto h = (float) height;
    const auto rowWidth = percentOf (w, 95.0f);
    const auto rowHeight = percentOf (h, 25.0f);
    const auto top = KSLayout::roundHalfEven ((h - rowHeight) / 2.0f);
    const auto linkWidth = KSLayout::roundHalfEven (juce::jmax (rowWidth / 6.0f, 0.0f));
    const auto linkHeight = KSLayout::roundHalfEven (rowHeight);

    std::array<juce::Rectangle<int>, 6> bounds;
    auto left = KSLayout::roundHalfEven ((w - rowWidth) / 2.0f);

    for (auto& b : bounds)
    {
        b = { left, top, linkWidth, linkHeight };
        left = b.getRight();
    }

    return bounds;
}

void KSInfoPanel::resized()
{
    const auto bounds = getLinkBounds (getWidth(), getHeight());
    const auto links = getLinks();

    for (size_t i = 0; i < links.size(); ++i)
        links[i]->setBounds (bounds[i]);
}

// Worked out from the middle outwards and not from the link bounds, so a line can lie a pixel off
// the edge between two links. A width of 1000 gives 500, 341, 658, 183 and 816, while the links
// meet at 499, 341, 657, 183 and 815.
std::array<int, 5> KSInfoPanel::getSeparatorXs (int width) noexcept
{
    const auto w = (float) width;
    const auto c = percentOf (w, 95.0f) / 6.0f;
    const auto middle = w / 2.0f;
    return { (int) middle, (int) (middle - c), (int) (middle + c), (int) (middle - 2.0f * c), (int) (middle + 2.0f * c) };
}

// The link row spans 37.5 to 62.5 % of the height; the lines start slightly above it and stop
// short of its bottom. At a height of 800 they run from 297.75 to 468, the row from 300 to 500.
juce::Range<float> KSInfoPanel::getSeparatorYRange (int height) noexcept
{
    const auto h = (float) height;
    return { 0.9925f * percentOf (h, 37.5f), 0.936f * percentOf (h, 62.5f) };
}

juce::Rectangle<float> KSInfoPanel::getTitleArea (float w, float h) noexcept
{
    return { 0.0f, percentOf (h, 2.9f), w, percentOf (h, 9.7f) };
}

// Starts where the box of the headline above it ends, at 25.9 % of the height, and is 3 % tall,
// twice the 1.5 % font height it is drawn with.
juce::Rectangle<int> KSInfoPanel::getHelpTextArea (int width, int height) noexcept
{
    const auto h = (float) height;
    return { 0, KSLayout::roundHalfEven (percentOf (h, 25.9f)), width, KSLayout::roundHalfEven (percentOf (h, 3.0f)) };
}

juce::String KSInfoPanel::getVersionText()
{
    return KSProjectInfo::versionString;
}

void KSInfoPanel::drawInfoIcon (juce::Graphics& g, const juce::Drawable* icon, juce::Rectangle<float> area, juce::Colour colour)
{
    if (icon == nullptr)
        return;

    // The icon belongs to the shared store, so only a copy is recoloured. Once replaced in the
    // original, the listed colours could not be found again for the next hover state.
    const auto copy = icon->createCopy();

    // The icons' greys, accents and pure white take the colour; every other colour, the
    // interface's white (0xffeeeeee) of the mouse-over icons included, stays as drawn.
    for (const auto original : { 0xff9398b7u, 0xff9397b7u, 0xff9499b8u, 0xff59edfdu, 0xff62daffu, 0xffffffffu })
        copy->replaceColour (juce::Colour (original), colour);

    const auto transform = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                               .getTransformToFit (copy->getDrawableBounds(), area);
    copy->draw (g, 1.0f, transform);
}

void KSInfoPanel::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // 1. The gradient spans the whole window the panel sits in, not just the panel.
    {
        const auto* top = getTopLevelComponent();
        const auto panelTop = (float) (top != this ? top->getLocalPoint (this, juce::Point<int>()).y : 0);
        const auto windowHeight = (float) top->getHeight();
        // The coordinates are the panel's own, so the window's top is at -panelTop. A panel 100
        // below the top of a window 800 high gets a gradient from -100 to 700, with the added
        // stops at 180 and 260. Below the second stop the colour stays constant, as it equals the
        // end colour.
        juce::ColourGradient gradient (juce::Colour (0xff565c77), 0.0f, -panelTop, juce::Colour (0xff323647), 0.0f, windowHeight - panelTop, false);
        gradient.addColour (0.35, juce::Colour (0xff40455b));
        gradient.addColour (0.45, juce::Colour (0xff323647));
        g.setGradientFill (gradient);
        g.fillRect (0.0f, 0.0f, w, h);
    }

    // 2. Title and version.
    {
        juce::AttributedString title;
        title.setWordWrap (juce::AttributedString::byWord);
        title.setJustification (juce::Justification::centredBottom);
        const auto font = KSFonts::nexaBold (percentOf (h, 1.8f), 0.1f);
        title.append ("Ostrel ", font, KSColours::whiteText);
        title.append ("VERSION " + getVersionText(), font, highlightText);
        title.draw (g, getTitleArea (w, h));
    }

    // 3, 4. The help lines.
    g.setColour (KSColours::whiteText);
    // This font also serves the paragraph below, where only the colour changes.
    g.setFont (KSFonts::nexaBold (percentOf (h, 1.5f), 0.1f));
    g.drawText ("Want to learn how to make the most out of our software?",
                juce::Rectangle<float> (0.0f, percentOf (h, 20.9f), w, percentOf (h, 5.0f)), juce::Justification::centred, false);

    g.setColour (dimmedText);
    g.drawFittedText ("Below you will find links to user manuals, video tutorials, guides, access to our support,\t\t\t\t\t\t  \r\n"
                      "or you can connect with our team and other users to suggest new features on our community forum.",
                      getHelpTextArea (getWidth(), getHeight()), juce::Justification::centredTop, 2, 1.0f);

    // 6. Credits.
    g.setFont (KSFonts::nexaBold (percentOf (h, 1.45f), 0.1f));
    // The lines' pitch grows with the user's font size, so the larger fonts do not run into
    // the next line.
    const auto lineScale = 1.0f + (float) KSGlobalSettingsManager::getInstance().getExtraFontHeight() / 100.0f;
    // Offset and line height grow together while the first line stays at 70.4 %. An extra font
    // height of 10 gives a scale of 1.1, which puts the second line at 72.05 % and the third at
    // 75.075 %.
    const auto creditLine = [&] (float offsetPercent)
    { return juce::Rectangle<float> (0.0f, percentOf (h, 70.4f + offsetPercent * lineScale), w, percentOf (h, 1.5f * lineScale)); };
    g.drawText ("Ostrel developed by:", creditLine (0.0f), juce::Justification::centredTop, true);
    g.drawText (creditsText, creditLine (1.5f), juce::Justification::centredTop, true);
    g.drawText ("No riffs were harmed during development.", creditLine (4.25f), juce::Justification::centred, true);

    // 7. Logo.
    if (const auto& logo = KSImages::images().at (logoImageKey); logo != nullptr)
        logo->drawWithin (g, juce::Rectangle<float> (percentOf (h, 0.75f), percentOf (h, 82.75f), juce::jmax (0.0f, w - percentOf (h, 1.5f)), juce::jmax (0.0f, percentOf (h, 3.5f))),
                          juce::RectanglePlacement::centred, 1.0f);

    // 8. Notice.
    g.setColour (dimmedText);
    g.setFont (KSFonts::nexaBold (percentOf (h, 1.2f), 0.1f));
    g.drawText (noticeText, juce::Rectangle<float> (0.0f, percentOf (h, 85.0f), w, percentOf (h, 10.0f)), juce::Justification::centred, true);

    // 9. Separators between the links.
    const auto ys = getSeparatorYRange (getHeight());

    // Drawn in the dimmed colour still set from the notice. The x positions are whole numbers, so
    // each line fills one column of the panel's coordinates.
    for (const auto x : getSeparatorXs (getWidth()))
        g.fillRect (juce::Rectangle<float> ((float) x, ys.getStart(), 1.0f, ys.getLength()));
}
