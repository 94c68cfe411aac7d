/*
 * Draws the page's background in two stages: makePlan works out rectangles, corners and line
 * positions from the inputs, and paint fills them without measuring anything again. makePlan first
 * collects the lanes that have a drawable block area, since the header, the backdrop and the
 * shadows all depend on them. Parts that do not apply stay empty optionals in the plan, and paint
 * skips those. The separators depend only on the control row, so they can appear without any lane
 * or header.
 */
#include "ui/sequencer/KSSequencerPanelPainter.h"

#include "ui/look/KSLayout.h"
#include "ui/sequencer/KSSequencerPanelGeometry.h"

namespace KSSequencerPanelPainter
{
namespace Geometry = KSSequencerPanelGeometry;

namespace
{
/** Moved by half a pixel and a pixel smaller, sizes at least 0: what a shadow outlines. */
juce::Rectangle<float> shadowArea (juce::Rectangle<float> r) noexcept
{
    return { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f), juce::jmax (r.getHeight() - 1.0f, 0.0f) };
}

float snapToPixelCentre (float value) noexcept
{
    // A 1 px stroke centred on a half coordinate covers one pixel exactly instead of half of two:
    // 10.2 becomes 10.5, and the stroke fills 10 to 11.
    return (float) KSLayout::roundHalfEven (value - 0.5f) + 0.5f;
}
} // namespace

int separatorPositions (const Inputs& in, std::array<int, Plan::maxSeparators>& positions) noexcept
{
    const auto& area = in.controlRowArea;
    if (area.isEmpty())
        return 0;

    std::array<int, Plan::maxSeparators> candidates {};
    int numCandidates = 0;
    // Writes without a bounds check. Two optional edges, three section ends and three action edges
    // make up to eight candidates, so maxSeparators must not be below 8.
    const auto add = [&] (int x) { candidates[(size_t) numCandidates++] = x; };

    if (in.rootKeyComboRight)
        add (*in.rootKeyComboRight);
    if (in.scaleButtonRight)
        add (*in.scaleButtonRight);

    add (in.keySection.getRight());
    add (in.pitchSection.getRight());
    add (in.fillSection.getRight());

    if (! in.actionSection.isEmpty())
    {
        const auto sx = (float) in.actionSection.getX();
        const auto u = (float) in.actionSection.getWidth() / 513.0f;
        // The ends of the shift, shuffle and riff infinity slots as layoutControlRow divides the
        // action section, in units of 1/513 of its width.
        for (const auto units : { 86.0f, 202.0f, 397.0f })
            add (KSLayout::roundHalfEven (sx + units * u));
    }

    int kept = 0;
    for (int i = 0; i < numCandidates; ++i)
    {
        const auto x = candidates[(size_t) i];
        // Lines at the very ends of the row are dropped: for an area from 0 to 100, x 2 to 97
        // remain.
        if (x <= area.getX() + 1 || x >= area.getRight() - 2)
            continue;

        bool nearKept = false;
        // Where two edges fall on the same or neighbouring pixels the one added first wins, so one
        // line is drawn instead of a thick one: after 100, 101 is dropped and 102 kept. The order
        // of the add calls above therefore matters.
        for (int k = 0; k < kept; ++k)
            nearKept = nearKept || std::abs (positions[(size_t) k] - x) < 2;

        if (! nearKept)
            positions[(size_t) kept++] = x;
    }
    return kept;
}

Plan makePlan (const Inputs& in) noexcept
{
    Plan plan;

    std::array<juce::Rectangle<float>, 6> areas;
    std::array<bool, 6> valid {};
    juce::Rectangle<float> united;
    std::optional<float> firstValidHeight;

    for (size_t i = 0; i < in.lanes.size(); ++i)
    {
        const auto& lane = in.lanes[i];
        // A skipped lane keeps an empty area and a false flag at its own index, so the indices
        // still match the lanes below.
        if (! lane.exists || lane.viewBounds.getWidth() <= 0 || lane.viewBounds.getHeight() <= 0 || in.numBlocks == 0)
            continue;

        areas[i] = Geometry::laneBlockArea (lane.viewBounds, in.numBlocks, lane.blockGap);
        if (areas[i].isEmpty())
            continue;

        valid[i] = true;
        united = united.isEmpty() ? areas[i] : united.getUnion (areas[i]);
        // The backdrop's corner follows the first lane that is drawn, which need not be lane 0.
        if (! firstValidHeight)
            firstValidHeight = (float) lane.viewBounds.getHeight();
    }

    const auto header = valid[0] && valid[1] ? Geometry::gategridHeader (areas[0], areas[1]) : std::nullopt;
    // Joined before the backdrop is made, so that the backdrop reaches behind the header too.
    if (header)
        united = united.getUnion (*header);

    if (! united.isEmpty() && firstValidHeight)
    {
        const auto corner = Geometry::shadowCorner (*firstValidHeight);
        // For a first view 100 high the corner is 4.83, so the lanes and header are widened by
        // 13.5 on each side before the reduction, and the backdrop's own corner is 9.7.
        const auto spread = corner * 2.8f;
        const auto r = 7.0f * in.designScale;
        const auto grown = united.expanded (spread);
        plan.backdrop = RoundedRect { KSLayout::reduced (grown, r), 2.0f * corner };
    }

    // Used only together with the header, which exists only if lane 0 is valid; the height of an
    // unused lane 0 therefore has no effect.
    const auto lane0Corner = Geometry::shadowCorner ((float) in.lanes[0].viewBounds.getHeight());

    if (header)
        plan.headerShadow = RoundedRect { shadowArea (*header), lane0Corner };

    for (size_t i = 0; i < areas.size(); ++i)
        if (valid[i])
            plan.laneShadows[i] = RoundedRect { shadowArea (areas[i]), Geometry::shadowCorner ((float) in.lanes[i].viewBounds.getHeight()) };

    if (header)
    {
        // The fill lies on whole pixels while the outline below runs through pixel centres, which
        // keeps the edges of both sharp.
        plan.headerBox = RoundedRect { KSLayout::toPixels (*header).toFloat(), lane0Corner };

        const auto left = snapToPixelCentre (header->getX()), top = snapToPixelCentre (header->getY());
        const auto right = snapToPixelCentre (header->getRight()), bottom = snapToPixelCentre (header->getBottom());
        plan.headerOutline = { left, top, juce::jmax (right - left, 1.0f), juce::jmax (bottom - top, 1.0f) };

        const auto slots = Geometry::headerSlots (*header);
        // A slot 50 high gets min (12, 25) x 0.45 = 5.4. Below a height of about 3.6 the half
        // height is the smaller term, so the corner shrinks with the slot.
        const auto corner = juce::jmin (0.22f * slots.slotHeight + 1.0f, 0.5f * slots.slotHeight) * 0.45f;
        for (size_t i = 0; i < slots.slots.size(); ++i)
            if (slots.slots[i].getWidth() > 0.0f && slots.slots[i].getHeight() > 0.0f)
                plan.slots[i] = RoundedRect { slots.slots[i], corner };
    }

    plan.numSeparators = separatorPositions (in, plan.separatorX);
    if (plan.numSeparators > 0)
    {
        const auto y = (float) in.controlRowArea.getY(), h = (float) in.controlRowArea.getHeight();
        // The line leaves 22 % of the row free above and below: a row 100 high at y 0 gets a line
        // from 22, 56 high. A very low row still gets 1 px.
        plan.separatorY = KSLayout::roundHalfEven (y + 0.22f * h);
        plan.separatorHeight = juce::jmax (1, KSLayout::roundHalfEven (h - 0.44f * h));
    }

    return plan;
}

void drawGategridLaneShadow (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    struct Layer
    {
        float spreadX, spreadY, corner;
        juce::uint8 alpha;
    };

    // Each layer's top is its vertical spread less one pixel above the area.
    static constexpr std::array<Layer, 5> layers { {
        { 5.0f, 3.8f, 3.8f, 3 },
        { 3.8f, 2.9f, 2.9f, 4 },
        { 2.5f, 2.0f, 2.0f, 6 },
        { 1.4f, 1.1f, 1.1f, 9 },
        { 0.5f, 0.5f, 0.5f, 11 },
    } };

    const auto fillLayers = [&]
    {
        for (const auto& layer : layers)
        {
            // The rectangle is moved down by 1 px while growing evenly, so the shadow is heavier
            // below: the widest layer reaches 2.8 px above the area and 4.8 px below it.
            const juce::Rectangle<float> r (area.getX() - layer.spreadX, area.getY() - layer.spreadY + 1.0f,
                                            juce::jmax (area.getWidth() + 2.0f * layer.spreadX, 0.0f),
                                            juce::jmax (area.getHeight() + 2.0f * layer.spreadY, 0.0f));
            // alpha must stay a uint8: that type selects the overload counting to 255, while a
            // float would be read as 0 to 1.
            g.setColour (juce::Colours::black.withAlpha (layer.alpha));
            g.fillRoundedRectangle (r, juce::jmax (cornerSize + layer.corner, 0.0f));
        }
    };

    // Every layer covers the middle of the area (inside all their rounded corners): the five
    // layers fill only around it, and the middle gets their combined darkening in one fill.
    // The same picture for a fifth of the blending (a page paints seven such shadows).
    const auto inset = juce::jmax (cornerSize, 0.0f) + 1.0f;
    const auto left = (int) std::ceil (area.getX() + inset), top = (int) std::ceil (area.getY() + inset);
    const auto right = (int) std::floor (area.getRight() - inset), bottom = (int) std::floor (area.getBottom() - inset);

    // Also catches an area smaller than its corners, where right would lie left of left.
    if (right - left < 8 || bottom - top < 8)
    {
        fillLayers();
        return;
    }

    const juce::Rectangle<int> middle (left, top, right - left, bottom - top);

    {
        // The scope must end before the middle is filled, or the excluded region would still be
        // clipped away and stay without shadow.
        const juce::Graphics::ScopedSaveState state (g);
        g.excludeClipRegion (middle);
        fillLayers();
    }

    static const auto combinedAlpha = []
    {
        // Stacked layers multiply the light they let through instead of adding their alphas: 252,
        // 251, 249, 246 and 244 over 255 leave 0.877, so the result is about 0.123. It depends on
        // the constant layers alone, so one calculation serves all shadows.
        auto through = 1.0f;
        for (const auto& layer : layers)
            through *= 1.0f - (float) layer.alpha / 255.0f;
        return 1.0f - through;
    }();

    g.setColour (juce::Colours::black.withAlpha (combinedAlpha));
    g.fillRect (middle);
}

// Paints from back to front: backdrop, shadows, header box, slots, separators. The shadows are
// translucent and spread beyond their areas, so drawn later they would darken the header box and
// its slots.
void paint (juce::Graphics& g, const Plan& plan)
{
    if (plan.backdrop)
    {
        g.setColour (backdropColour);
        g.fillRoundedRectangle (plan.backdrop->area, plan.backdrop->corner);
    }

    if (plan.headerShadow)
        drawGategridLaneShadow (g, plan.headerShadow->area, plan.headerShadow->corner);

    for (const auto& shadow : plan.laneShadows)
        if (shadow)
            drawGategridLaneShadow (g, shadow->area, shadow->corner);

    if (plan.headerBox)
    {
        g.setColour (headerFillColour);
        g.fillRoundedRectangle (plan.headerBox->area, plan.headerBox->corner);
        g.setColour (headerOutlineColour);
        g.drawRoundedRectangle (plan.headerOutline, plan.headerBox->corner, 1.0f);
    }

    g.setColour (slotFillColour);
    for (const auto& slot : plan.slots)
        if (slot)
            g.fillRoundedRectangle (slot->area, slot->corner);

    g.setColour (separatorColour);
    for (int i = 0; i < plan.numSeparators; ++i)
        g.fillRect (plan.separatorX[(size_t) i], plan.separatorY, 1, plan.separatorHeight);
}
} // namespace KSSequencerPanelPainter
