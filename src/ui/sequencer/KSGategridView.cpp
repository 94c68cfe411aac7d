/*
 * Draws one lane's row of blocks and edits it through clicks, block drags, riff drags from other
 * lanes and dropped MIDI files. Layout is worked out anew from the size and the model's block
 * count whenever it is needed, and painting, hit testing, drag image and playhead share it. Block
 * states, notes and range are read from the sequencer at paint time, so the listener callbacks
 * need only ask for a repaint. The play position is polled on each vertical blank, and
 * updatePlayProgress() redraws just a strip where it can. Drops that change the model run inside a
 * scoped action.
 */
#include "ui/sequencer/KSGategridView.h"

#include "audio/KSPerformanceManager.h"
#include "model/KSManager.h"
#include "model/KSPopupType.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    using LaneColours = std::array<juce::uint32, 6>;

    // One entry for each lane in every table; read them through laneColour(), which limits the
    // index.
    constexpr LaneColours activeBlockColours { 0xff94cdfa, 0xff84f5b3, 0xffd5f2a3, 0xffff9ac1, 0xffc1a7ed, 0xff92abff };
    constexpr LaneColours inactiveBlockColours { 0xff383c4f, 0xff363a4c, 0xff34384a, 0xff333647, 0xff303444, 0xff2f3242 };
    constexpr LaneColours inactiveTimelineRevealColours { 0xff3f4358, 0xff3e4256, 0xff3c4155, 0xff3c4054, 0xff3a3e51, 0xff393d50 };
    constexpr LaneColours activeBlockNoteColours { 0xff4c627a, 0xff467061, 0xff636e5c, 0xff715066, 0xff5c5475, 0xff4b567c };
    // The same values as activeBlockColours: notes on an inactive block carry the colour the block
    // has when it is active.
    constexpr LaneColours inactiveBlockNoteColours { 0xff94cdfa, 0xff84f5b3, 0xffd5f2a3, 0xffff9ac1, 0xffc1a7ed, 0xff92abff };

    const juce::Colour trackColour { 0xff4d4f6bU };
    const juce::Colour lockTabColour { 0xff515771U };
    const juce::Colour rowOutlineColour { 0xff454760U };

    // Starts the description of a dragged block, followed by lane and block: "gategrid:2:5" is
    // block 5 of lane 2. mouseDrag() writes it and itemDropped() takes it apart.
    const juce::String gategridPrefix { "gategrid:" };

    // Lowest and highest answer that filesDropped() accepts from the import popup.
    constexpr int importToSequencer = 0;
    constexpr int importAsIs = 2;

    juce::Colour laneColour (const LaneColours& table, std::uint8_t lane)
    {
        return juce::Colour (table[std::min<std::size_t> (lane, table.size() - 1)]);
    }

    /** Halves to even, as every layout rounding of the page. */
    int roundEven (float value) noexcept
    {
        // 2.5 gives 2 and 3.5 gives 4. Painting and hit testing both round this way, so that they
        // agree on the pixel.
        return (int) std::nearbyint (value);
    }

    // Lets a playhead that has not really moved count as unchanged, with a tolerance that grows
    // with the values. Infinities have no useful difference and are compared directly.
    bool approximatelyEqual (float a, float b) noexcept
    {
        if (std::isfinite (a) && std::isfinite (b))
        {
            const auto difference = std::abs (a - b);
            return difference <= std::numeric_limits<float>::min()
                || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
        }

        return a == b;
    }

    // A riff dragged from a lane: "rs" swaps the two lanes on the drop, "rd" copies the dragged
    // one. The lane number stands at the end.
    bool isLaneDragDescription (const juce::String& description)
    {
        return description.startsWith ("rs") || description.startsWith ("rd");
    }

    //==============================================================================
    /** Shown over the view while a MIDI file is dragged over it. */
    class MidiDropOverlay : public juce::Component
    {
    public:
        explicit MidiDropOverlay (int lane) : laneIndex (lane)
        {
            // The overlay covers the whole view, so the mouse has to pass through it to the
            // blocks.
            setInterceptsMouseClicks (false, false);
            setVisible (false);
        }

        void paint (juce::Graphics& g) override
        {
            const auto bounds = getLocalBounds().toFloat();
            g.setColour (KSColours::controlBackground.withAlpha ((juce::uint8) 0xe6));
            g.fillRoundedRectangle (bounds, 1.95294f * bounds.getHeight() / 100.0f);

            g.setColour (KSColours::riffs[(std::size_t) juce::jlimit (0, 5, laneIndex)]);
            g.setFont (KSFonts::nexaBold (bounds.getHeight() * 0.28f, 0.1f));
            g.drawFittedText ("Drop MIDI", getLocalBounds(), juce::Justification::centred, 1, 1.0f);
        }

    private:
        const int laneIndex;
    };
}

//==============================================================================
juce::Rectangle<float> KSGategridView::Layout::joinedBlock (int block) const noexcept
{
    auto left = blockX (block);
    auto right = left + blockWidth;

    // Half a gap is added on each side that has a neighbour, so that two joined blocks meet in the
    // gap's middle. For block 0 of 8 with a gap of 2, only the right edge moves, by 1. The outer
    // ends of the row stay where they are.
    if (numBlocks >= 2 && gap > 0.0f)
    {
        if (block > 0)
            left -= gap / 2.0f;

        if (block < numBlocks - 1)
            right += gap / 2.0f;
    }

    return { left, inset, right - left, blockHeight };
}

// Rounds position and size separately, just as hitTest() does, so a block's repaint area and drag
// image cover the pixels that hit it.
juce::Rectangle<int> KSGategridView::Layout::blockBounds (int block) const noexcept
{
    return { roundEven (blockX (block)), roundEven (inset), roundEven (blockWidth), roundEven (blockHeight) };
}

// Left and top edges belong to a block, right and bottom edges do not, and a point in a gap hits
// nothing. A block at x 10.4 with a width of 20.5 takes the pixels 10 to 29.
std::optional<std::uint8_t> KSGategridView::Layout::hitTest (juce::Point<int> point) const noexcept
{
    const auto top = roundEven (inset);

    if (numBlocks <= 0 || point.y < top || point.y >= top + roundEven (blockHeight))
        return std::nullopt;

    for (int i = 0; i < numBlocks; ++i)
    {
        const auto left = roundEven (blockX (i));

        if (point.x >= left && point.x < left + roundEven (blockWidth))
            return (std::uint8_t) i;
    }

    return std::nullopt;
}

float KSGategridView::Layout::playheadX (float progress) const noexcept
{
    // Progress counts blocks. With 8 blocks 50 wide and a gap of 2, 2.5 gives 0.5 * 50 + 2 * 52 +
    // 2 = 131. A progress of numBlocks stays in the last block, at its right end, instead of
    // starting one that does not exist.
    const auto p = std::min (progress, (float) numBlocks);
    const auto j = juce::jlimit (0, std::max (0, numBlocks - 1), (int) std::floor (p));
    return juce::jlimit (0.0f, 1.0f, p - (float) j) * blockWidth + (float) j * (blockWidth + gap) + gap;
}

//==============================================================================
KSGategridView::KSGategridView (std::uint8_t lane, KSManager& model)
    : laneIndex (lane),
      manager (model),
      sequencer (model.getSequencer (lane)),
      midiDropOverlay (std::make_unique<MidiDropOverlay> (lane))
{
    jassert (sequencer != nullptr);

    addChildComponent (*midiDropOverlay);
    sequencer->addListener (this);
    KSGlobalSettingsManager::getInstance().listeners.add (this);

    // Sets progress and highlight at once, so the first paint does not depend on a vertical blank
    // having come.
    updatePlayProgress();
    vblankAttachment = juce::VBlankAttachment (this, [this] { updatePlayProgress(); });
}

KSGategridView::~KSGategridView()
{
    stopTimer();
    KSGlobalSettingsManager::getInstance().listeners.remove (this);
    sequencer->removeListener (this);
    vblankAttachment = juce::VBlankAttachment();
    // The animator belongs to the desktop and outlives this view, so a running fade of the overlay
    // has to end before the overlay is deleted.
    juce::Desktop::getInstance().getAnimator().cancelAnimation (midiDropOverlay.get(), false);
}

void KSGategridView::setPlaybackPaintingSuspended (bool suspended)
{
    if (suspended == playbackPaintingSuspended)
        return;

    playbackPaintingSuspended = suspended;

    if (suspended)
    {
        stopTimer();
        // An empty attachment ends the callbacks, so a suspended view does no polling for each
        // frame.
        vblankAttachment = juce::VBlankAttachment();
        return;
    }

    vblankAttachment = juce::VBlankAttachment (this, [this] { updatePlayProgress(); });
    updatePlayProgress();
    // Needed in full, because updatePlayProgress() may return early or redraw only a strip.
    repaint();
}

KSGategridView::Layout KSGategridView::getLayout() const noexcept
{
    Layout layout;
    layout.numBlocks = manager.getNumGategridBlocks();
    layout.width = (float) getWidth();
    layout.height = (float) getHeight();

    const auto w = layout.width;
    const auto h = layout.height;
    const auto n = (float) layout.numBlocks;

    // A negative blockGap selects the default of 0.2 % of the width, and 0 is a real setting
    // without gaps. At 1000 x 50 with 8 blocks, the default gap is 2, the inset 1, the block
    // height 48 and the block width (1000 - 4 - 14) / 8 = 122.75.
    layout.gap = blockGap >= 0.0f ? blockGap : 0.2f * w / 100.0f;
    layout.inset = std::max (0.0f, std::min (std::max (0.03f * h, 1.0f), 0.1f * h) - 0.5f);
    layout.blockHeight = h - 2.0f * layout.inset;
    // One gap at each end of the row and one between neighbours. Without blocks the width is 0,
    // which avoids a division by zero.
    layout.blockWidth = layout.numBlocks > 0 ? (w - 2.0f * layout.gap - (n - 1.0f) * layout.gap) / n : 0.0f;
    layout.cornerRadius = h * 2.92941f / 100.0f * 1.65f;
    return layout;
}

//==============================================================================
void KSGategridView::fillBlockShape (juce::Graphics& g, juce::Rectangle<float> rect, int block, const Layout& layout) const
{
    const auto n = layout.numBlocks;
    auto left = rect.getX();
    auto right = rect.getRight();

    if (layout.gap > 0.0f)
    {
        // Gaps of whole physical pixels, with the block edges on them, at any scale.
        const auto scale = std::max (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
        const auto* top = getTopLevelComponent();
        // Pixels are counted from the window's edge, not the view's, so the view's offset is added
        // before rounding and taken off again after it.
        const auto originX = top != nullptr && top != this ? top->getLocalPoint (this, juce::Point<float>()).x : 0.0f;
        const auto gapPixels = std::max (1.0f, std::nearbyint (layout.gap * scale));

        const auto snappedGapLeft = [&] (int j)
        {
            // Left edge of the gap before block j, on a whole pixel. With the block at x 100, a
            // gap of 2, scale 1.5 and no offset, the gap is 3 pixels wide, its centre lies at
            // pixel 148.5 and its left edge at 147, which is x 98.
            return std::nearbyint ((layout.blockX (j) - layout.gap / 2.0f + originX) * scale - gapPixels / 2.0f) / scale - originX;
        };

        const auto x = layout.blockX (block);
        // A joined edge meets its neighbour's in the gap's middle; on a whole device pixel,
        // so that two joined blocks leave no antialiased seam where the gap is odd.
        const auto intoGap = [&] (float fraction) { return std::floor (fraction * gapPixels + 1.0e-3f) / scale; };

        // The fraction tells how much of the gap lies left of the edge. In a gap of 3 pixels, a
        // plain edge gives 1 and lands behind all 3, while a joined edge gives 0.5 and lands 1
        // pixel in. The left neighbour's right edge works out to the same pixel below. The small
        // term in intoGap keeps a float just under a whole number from losing a pixel.
        if (block > 0)
            left = snappedGapLeft (block) + intoGap (1.0f - (x - left) / layout.gap);

        if (block < n - 1)
        {
            right = snappedGapLeft (block + 1) + intoGap ((right - (x + layout.blockWidth)) / layout.gap);
            // On a very narrow view the snapped edges can cross; the block then has no width.
            left = std::min (left, right);
        }
    }

    const auto width = std::max (0.0f, right - left);
    const auto radius = layout.cornerRadius;
    juce::Path path;

    // Only the ends of the row are rounded, so a single block gets all four corners and inner
    // blocks get none.
    if (n <= 1)
        path.addRoundedRectangle (left, rect.getY(), width, rect.getHeight(), radius, radius, true, true, true, true);
    else
        path.addRoundedRectangle (left, rect.getY(), width, rect.getHeight(), radius, radius,
                                  block == 0, block == n - 1, block == 0, block == n - 1);

    if (! g.isClipEmpty())
        g.fillPath (path);
}

void KSGategridView::paint (juce::Graphics& g)
{
    const auto layout = getLayout();
    const auto n = layout.numBlocks;

    if (n <= 0)
        return;

    const auto gap = layout.gap;
    const auto v = layout.inset;
    const auto hb = layout.blockHeight;
    const auto bw = layout.blockWidth;
    const auto radius = layout.cornerRadius;

    // 1. The track.
    g.setColour (trackColour);
    g.fillRoundedRectangle (gap, v, layout.width - 2.0f * gap, hb, radius);

    // 2. The blocks.
    std::array<bool, KSSequencerBase::maxGategridBlocks> active {};
    // Both arrays are indexed by block, so the model's block count has to stay within
    // maxGategridBlocks.
    std::array<bool, KSSequencerBase::maxGategridBlocks> locked {};

    for (int i = 0; i < n; ++i)
    {
        const auto block = (std::uint8_t) i;
        const auto isActive = sequencer->getGategridBlockActive (block);
        active[(std::size_t) i] = isActive;

        // Kept as a function because a drop target is painted with it a second time, over whatever
        // was drawn on the block in between.
        const auto fillBase = [&]
        {
            g.setColour (laneColour (isActive ? activeBlockColours : inactiveBlockColours, laneIndex));
            fillBlockShape (g, isActive ? layout.joinedBlock (i) : layout.plainBlock (i), i, layout);
        };

        fillBase();

        if (heldKeyHighlight)
        {
            // While a key is held, every block takes the active colour and the joined shape,
            // whatever its own state.
            g.setColour (laneColour (activeBlockColours, laneIndex));
            fillBlockShape (g, layout.joinedBlock (i), i, layout);
        }

        if (playProgress >= 0.0f && ! heldKeyHighlight)
        {
            // The part of this block that the playhead has passed. A progress of 2.5 gives 1 for
            // blocks 0 and 1, 0.5 for block 2 and 0 for the rest.
            const auto r = juce::jlimit (0.0f, 1.0f, playProgress - (float) i);
            const juce::Rectangle<int> reveal (roundEven (layout.blockX (i)), roundEven (v), roundEven (r * bw), roundEven (hb));

            if (r > 0.0f && reveal.getWidth() > 0 && reveal.getHeight() > 0)
            {
                const juce::Graphics::ScopedSaveState saved (g);
                // The whole shape is filled through a clip, so that a partly revealed block keeps
                // its rounded corner and snapped edges.
                g.reduceClipRegion (reveal);

                if (isActive)
                {
                    g.setColour (KSColours::gategridTimelineActive[laneIndex]);
                    fillBlockShape (g, layout.joinedBlock (i), i, layout);
                }
                else
                {
                    g.setColour (laneColour (inactiveTimelineRevealColours, laneIndex));
                    fillBlockShape (g, layout.plainBlock (i), i, layout);
                }
            }
        }

        // Painting the base again takes the reveal or the key highlight off the block, which marks
        // it as the target.
        if (dropTargetBlock == block)
            fillBase();

        locked[(std::size_t) i] = block < manager.getNumGategridBlocks() && sequencer->isGategridBlockLocked (block);
    }

    // 3. The notes.
    paintNotePreview (g, layout, active);

    // 4. Outside the playback range.
    {
        const auto stepsPerBlock = sequencer->getNumGategridBlocks() > 0
                                     ? (float) sequencer->getStepsCount() / (float) sequencer->getNumGategridBlocks()
                                     : 0.0f;
        auto rangeStart = 0.0f;
        auto rangeEnd = (float) n;

        if (stepsPerBlock > 0.0f)
        {
            // The range's end is inclusive, hence the + 1. With 4 steps per block and 8 blocks,
            // steps 6 to 31 give 1.5 to 8: block 0 is dimmed whole and block 1 in its left half.
            const auto range = sequencer->getRange();
            rangeStart = std::min ((float) range.start / stepsPerBlock, (float) n);
            rangeEnd = std::min ((float) (range.end + 1) / stepsPerBlock, (float) n);
            rangeEnd = std::max (rangeEnd, rangeStart);
        }

        g.setColour (KSColours::editorBackground.withAlpha ((juce::uint8) 0x66));

        for (int i = 0; i < n; ++i)
        {
            const auto before = juce::jlimit (0.0f, 1.0f, rangeStart - (float) i);
            const auto after = juce::jlimit (0.0f, 1.0f, (float) (i + 1) - rangeEnd);

            if (before <= 0.0f && after <= 0.0f)
                continue;

            // Filled once and without a clip, as a block that lies fully outside needs no partial
            // edge.
            if (before >= 1.0f || after >= 1.0f)
            {
                fillBlockShape (g, layout.plainBlock (i), i, layout);
                continue;
            }

            const auto x = layout.blockX (i);

            for (const auto part : { juce::Rectangle<float> (x, v, before * bw, hb),
                                     juce::Rectangle<float> (x + bw - after * bw, v, after * bw, hb) })
            {
                if (part.getWidth() <= 0.0f)
                    continue;

                const juce::Graphics::ScopedSaveState saved (g);
                // The clip works in whole pixels here, so a partial area is widened to the pixels
                // it touches.
                g.reduceClipRegion (part.getSmallestIntegerContainer());
                fillBlockShape (g, layout.plainBlock (i), i, layout);
            }
        }
    }

    // 5. Lock tabs.
    const auto& lockImage = KSImages::images().at ("sequencerLockActive");

    for (int i = 0; i < n; ++i)
    {
        if (! locked[(std::size_t) i])
            continue;

        // The tab is a triangle in the block's top left corner with sides of 0.4 block widths. Its
        // curve follows the rounded corner, and the half pixel outward lets it cover the block's
        // edge.
        const auto x = layout.blockX (i);
        const auto t = 0.4f * bw;
        const auto k = 0.45f * radius;

        juce::Path tab;
        tab.startNewSubPath (x - 0.5f, v + t);
        tab.lineTo (x - 0.5f, v + radius);
        tab.cubicTo (x - 0.5f, v + k, x + k, v - 0.5f, x + radius, v - 0.5f);
        tab.lineTo (x + t, v - 0.5f);
        tab.closeSubPath();

        g.setColour (lockTabColour);
        g.fillPath (tab);

        if (lockImage != nullptr)
            lockImage->drawWithin (g, { x + 0.15f * t, v + 0.15f * t, 0.23f * t, 0.23f * t }, juce::RectanglePlacement::centred, 1.0f);
    }

    // 6. A riff dragged from another lane hovers.
    if (laneDropHighlight)
    {
        g.setColour (KSColours::blueControl.withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), radius);
    }

    // 7. The row outline, on pixel centres.
    {
        // A line one pixel wide is sharp only when its centre lies on a half: 1.3 becomes 1.5. The
        // limits below keep the outline at least one pixel in size on a tiny view.
        const auto centre = [] (float c) { return std::nearbyint (c - 0.5f) + 0.5f; };
        const auto x0 = centre (layout.blockX (0) + 0.5f);
        const auto y0 = centre (v + 0.5f);
        const auto w = std::max (1.0f, std::max (0.0f, layout.blockX (n - 1) + bw - layout.blockX (0) - 1.0f));
        const auto h = std::max (1.0f, std::max (0.0f, hb - 1.0f));
        const auto x1 = std::max (x0 + 1.0f, centre (layout.blockX (0) + 0.5f + w));
        const auto y1 = std::max (y0 + 1.0f, centre (v + 0.5f + h));

        g.setColour (rowOutlineColour);
        g.drawRoundedRectangle (x0, y0, x1 - x0, y1 - y0, radius, 1.0f);
    }
}

// Draws the notes as cells in a grid of 8 columns and 5 rows on each block. Pitch picks the row,
// relative to the lane's lowest and highest note, and time picks the columns. Cells gather in one
// path for each shade, so a shade is filled in one go and cells that coincide in it do not add up
// their transparency.
void KSGategridView::paintNotePreview (juce::Graphics& g, const Layout& layout,
                                       const std::array<bool, KSSequencerBase::maxGategridBlocks>& active) const
{
    // A copy made under the lane lock: generation may run on the audio thread.
    KSNoteList notes;
    {
        const KSRecursiveLock::ScopedLockType sl (sequencer->getLock());
        notes = sequencer->getNotes();
    }

    int lowest = 128, highest = -1;

    for (const auto& note : notes)
    {
        if (note.empty)
            continue;

        lowest = std::min<int> (lowest, note.pitch);
        highest = std::max<int> (highest, note.pitch);
    }

    // No note that sounds, so there is no pitch span to scale by.
    if (highest < 0)
        return;

    const auto n = layout.numBlocks;
    const auto bw = layout.blockWidth;
    const auto hb = layout.blockHeight;
    const auto span = highest - lowest;
    const int steps = sequencer->getStepsCount();
    const auto asDots = KSGlobalSettingsManager::getInstance().getGategridPreviewNotesAsDots();
    const auto pad = std::max (1.0f, 0.045f * std::min (bw, hb));
    const auto innerWidth = std::max (0.0f, bw - 2.0f * pad);
    const auto innerHeight = std::max (0.0f, hb - 2.0f * pad);
    // The largest square cell of which 8 fit across and 5 fit down. An inner area of 100 x 45
    // gives min (12.5, 9) = 9, and addCell centres the grid in what is left.
    const auto u = std::min (innerWidth / 8.0f, innerHeight / 5.0f);
    const auto cellGap = 0.5f * std::max (0.75f, std::min (hb / 50.0f, bw / 80.0f));

    // Note positions and lengths count 100 to a step, while blocks start on whole steps. With 12
    // steps in 8 blocks, block 1 would start at step 1.5 and starts at 2, which is 200; block 3
    // would start at 4.5 and starts at 4.
    const auto blockStart = [&] (int b) { return (int) std::nearbyint ((double) b * steps / n) * 100; };

    // Paths: active blocks at full, 50 % and 25 %, then inactive blocks likewise.
    std::array<juce::Path, 6> paths;

    const auto addCell = [&] (int block, int column, int row, int fade)
    {
        const auto areaX = layout.blockX (block) + pad + innerWidth / 2.0f - 4.0f * u;
        const auto areaY = layout.inset + pad + innerHeight / 2.0f - 2.5f * u;
        auto left = areaX + (float) column * u;
        auto top = areaY + (float) row * u;
        auto right = left + u;
        auto bottom = top + u;

        // Only edges between cells are moved in; the outer edges of the grid stay on its border.
        if (column != 0) left += cellGap;
        if (column != 7) right -= cellGap;
        if (row != 0) top += cellGap;
        if (row != 4) bottom -= cellGap;

        const auto cell = juce::Rectangle<float> (left, top, std::max (0.0f, right - left), std::max (0.0f, bottom - top));
        const auto scaled = cell.withSizeKeepingCentre (cell.getWidth() * 0.702f, cell.getHeight() * 0.702f);
        auto& path = paths[(std::size_t) ((active[(std::size_t) block] ? 0 : 3) + fade)];

        if (asDots)
            path.addEllipse (scaled);
        else
            path.addRectangle (scaled);
    };

    // Length of one column: 32 steps in 8 blocks give 3200 / 64 = 50, half a step.
    const auto cellLength = std::max (1, steps) * 100 / std::max (1, 8 * n);

    for (const auto& note : notes)
    {
        // Leaves out empty notes, notes without length and notes that start behind the last step,
        // which may still be in the list.
        if (note.empty || note.length / 100.0 < 0.01 || note.step / 100 >= steps)
            continue;

        // The highest pitch goes to row 0 at the top and the lowest to row 4. Between 60 and 72,
        // pitch 66 lands in row 2. When all notes share one pitch, the middle row is used and
        // nothing is divided by zero.
        const auto row = span < 1 ? 2 : juce::jlimit (0, 4, 4 - (int) std::nearbyint ((double) (note.pitch - lowest) / span * 4.0));
        const int start = note.step;
        const int length = note.length;

        // A short note marks the one cell that holds its middle, so that it does not spread over
        // two. With blocks of 400, a note at 130 with length 40 has its middle at 149 and goes to
        // block 0, column 2. A middle that no block holds falls to the last block.
        if (length <= cellLength)
        {
            const auto middle = start + std::max (length - 1, 0) / 2;
            auto block = n - 1;

            for (int b = 0; b < n; ++b)
                if (blockStart (b) <= middle && middle < blockStart (b + 1))
                {
                    block = b;
                    break;
                }

            const auto blockLength = std::max (1, blockStart (block + 1) - blockStart (block));
            const auto column = juce::jlimit (0, 7, (int) std::floor ((double) std::min (middle - blockStart (block), blockLength - 1) * 8.0 / blockLength));
            addCell (block, column, row, 0);
            continue;
        }

        const auto end = start + length;
        std::vector<std::pair<int, int>> cells;

        for (int b = 0; b < n; ++b)
        {
            const auto from = blockStart (b);
            const auto to = blockStart (b + 1);

            if (! (from < end && start < to))
                continue;

            const auto blockLength = std::max (1, to - from);

            for (int k = 0; k < 8; ++k)
            {
                // Rounding outward leaves no hole between columns when 8 does not divide the
                // block: a block of 100 has the columns 0 to 13 and 12 to 25, ends excluded.
                const auto cellFrom = from + (int) std::floor ((double) k * blockLength / 8.0);
                const auto cellTo = from + (int) std::ceil ((double) (k + 1) * blockLength / 8.0);

                if (cellFrom < end && start < cellTo)
                    cells.emplace_back (b, k);
            }
        }

        const auto count = (int) cells.size();

        for (int c = 0; c < count; ++c)
        {
            auto fade = 0;

            // Notes longer than about a step fade out at the end: five cells are drawn at full,
            // full, full, 50 % and 25 %. With two cells, only the second is dimmed, to 50 %.
            if (length > 101)
            {
                if (count == 2)
                    fade = c == 1 ? 1 : 0;
                else if (c == count - 1)
                    fade = 2;
                else if (c == count - 2)
                    fade = 1;
            }

            addCell (cells[(std::size_t) c].first, cells[(std::size_t) c].second, row, fade);
        }
    }

    static constexpr juce::uint8 alphas[] { 0xff, 0x80, 0x40 };

    for (std::size_t p = 0; p < paths.size(); ++p)
    {
        if (paths[p].isEmpty())
            continue;

        // Matches the index made in addCell: the first three paths belong to active blocks, and
        // the remainder by 3 is the fade.
        const auto base = laneColour (p < 3 ? activeBlockNoteColours : inactiveBlockNoteColours, laneIndex);
        g.setColour (base.withAlpha (alphas[p % 3]));
        g.fillPath (paths[p]);
    }
}

void KSGategridView::resized()
{
    midiDropOverlay->setBounds (getLocalBounds());
}

//==============================================================================
float KSGategridView::computePlayProgress() const
{
    // The result counts blocks from the row's left end, and -1 means that there is no playhead to
    // show.
    const auto n = manager.getNumGategridBlocks();
    const auto playing = sequencer->isPlayheadPlaying() || sequencer->isPlayheadPreviewing();
    const auto blocks = sequencer->getNumGategridBlocks();
    const auto stepsPerBlock = blocks > 0 ? (double) sequencer->getStepsCount() / blocks : 0.0;
    const auto position = sequencer->getPlayheadSample (0);

    if (n == 0 || ! playing || ! sequencer->isMidiKeyboardNoteActive() || position < 0.0 || stepsPerBlock <= 0.0)
        return -1.0f;

    // An active lane reports its own position in steps. For any other lane the position is derived
    // below from the playhead's sample, so that its playhead still moves.
    if (sequencer->isActive())
        return (float) (sequencer->getPlayPosition() / stepsPerBlock);

    const auto range = sequencer->getRange();
    const auto doubleNote = sequencer->getSamplesPerDoubleNote();

    if (doubleNote <= 0.0)
        return (float) (range.start / stepsPerBlock);

    // x counts pairs of steps, and the split is the fraction of a pair at which its second step
    // starts. With a split of 0.6, x = 3.8 lies in the second step of pair 3: h is 7 and t is (0.8
    // - 0.6) / 0.4 = 0.5. A split of 0 or 1 leaves one step without length, which the inner checks
    // keep from dividing by zero.
    const auto x = position / doubleNote;
    const auto f = x - std::floor (x);
    const auto split = sequencer->getShuffleSplit();
    const auto h = 2 * (std::int64_t) std::floor (x) + (f > split ? 1 : 0);
    auto t = f > split ? (1.0 - split > 0.0 ? (f - split) / (1.0 - split) : 0.0)
                       : (split > 0.0 ? f / split : 0.0);

    // For the range 4 to 7, count is 4, and h = 7 gives q = 3. Forward, that is step 7; with 4
    // steps per block and t = 0.5 the result is 7.5 / 4 = 1.875. In ping-pong, h / count is 1 and
    // so odd, and the step is 7 - 3 = 4, giving 1.125.
    const auto count = std::max (1, (int) (std::uint8_t) (range.end - range.start + 1));
    const auto q = (int) (((h % count) + count) % count);
    const auto motion = sequencer->getMotion();
    // A ping-pong lane runs backward on every second pass through its range.
    const auto backward = motion == KSMotion::backwards
                       || (motion == KSMotion::pingPong && ((h / count) % 2) != 0);

    int step = range.start + q;

    if (backward)
    {
        step = range.end - q;
        // Within a step the time is mirrored as well, otherwise the playhead would jump back a
        // step and then creep forward.
        t = 1.0 - t;
    }

    return (float) ((step + t) / stepsPerBlock);
}

bool KSGategridView::computeHeldKeyHighlight (bool playing) const
{
    // Playback has its own reveal, so held keys light the lane only while nothing plays.
    if (playing)
        return false;

    const auto& performance = manager.getPerformanceManager();
    const auto mode = (int) performance.getSequencerMode();

    if (mode > 1)
        return false;

    // Either kind of key counts, whether it is meant for all lanes or for this one.
    return performance.isRiffAllKeyDown() || performance.getRiffLaneKeys()[laneIndex]
        || performance.isSequencerAllKeyDown() || performance.getSequencerLaneKeys()[laneIndex];
}

// Runs for every frame, so it returns before any drawing when neither progress nor highlight has
// changed.
void KSGategridView::updatePlayProgress()
{
    const auto playing = sequencer->isPlayheadPlaying() || sequencer->isPlayheadPreviewing();
    const auto newProgress = computePlayProgress();
    const auto newHighlight = computeHeldKeyHighlight (playing);
    const auto progressUnchanged = approximatelyEqual (newProgress, playProgress);

    if (progressUnchanged && newHighlight == heldKeyHighlight)
        return;

    // The highlight recolours every block, so a strip around the playhead would not be enough.
    if (newHighlight != heldKeyHighlight)
    {
        playProgress = newProgress;
        heldKeyHighlight = newHighlight;
        repaint();
        return;
    }

    const auto oldProgress = playProgress;
    playProgress = newProgress;

    const auto layout = getLayout();
    const auto oldX = layout.playheadX (oldProgress);
    const auto newX = layout.playheadX (newProgress);

    // A strip works only between two real positions that lie close together. When the playhead
    // appears, vanishes or jumps by more than half the width, as at the loop's end, the whole row
    // is redrawn.
    if (layout.numBlocks == 0 || oldProgress < 0.0f || newProgress < 0.0f || layout.blockWidth <= 0.0f
        || std::abs (newX - oldX) > layout.width / 2.0f)
    {
        repaint();
        return;
    }

    // The margin of 8 pixels covers rounding and snapped edges. A move from 131.2 to 134.7 redraws
    // x 123 to 143.
    const auto left = roundEven (std::min (oldX, newX)) - 8;
    const auto right = roundEven (std::max (oldX, newX)) + 8;
    repaint (left, 0, right - left, getHeight());
}

void KSGategridView::timerCallback()
{
    if (isShowing())
        updatePlayProgress();
}

//==============================================================================
void KSGategridView::stepChanged (std::uint8_t) {}
void KSGategridView::stepPatternUpdated()                          { repaint(); }
void KSGategridView::notePatternUpdated()                          { repaint(); }
void KSGategridView::rangeChanged (std::uint8_t, const KSSequencerRange&) { repaint(); }
void KSGategridView::gategridStateChanged (std::uint8_t)           { repaint(); }
void KSGategridView::gategridPreviewNotesAsDotsChanged (bool)      { repaint(); }

void KSGategridView::stepsCountChanged (std::uint8_t, std::uint8_t)
{
    // This only fits the overlay again; the blocks follow in paint(), which asks for a new layout.
    resized();
    repaint();
}

//==============================================================================
void KSGategridView::mouseUp (const juce::MouseEvent& e)
{
    dragSourceBlock.reset();

    // The release that ends a block drag must not also toggle the block under the pointer.
    if (dragStarted)
    {
        dragStarted = false;
        return;
    }

    const auto layout = getLayout();
    // The release decides, not the press: a small slip into the next block toggles that one, as
    // long as no drag has started.
    const auto block = layout.hitTest (e.getPosition());

    if (! block.has_value())
        return;

    if (blockLockMode)
        sequencer->setGategridBlockLocked (*block, ! sequencer->isGategridBlockLocked (*block));
    else
        sequencer->setGategridBlockActive (*block, ! sequencer->getGategridBlockActive (*block), false, true, true);

    repaint (layout.blockBounds (*block).getIntersection (getLocalBounds()));
}

void KSGategridView::mouseDrag (const juce::MouseEvent& e)
{
    const auto layout = getLayout();

    if (! dragSourceBlock.has_value())
    {
        if (layout.numBlocks == 0)
            return;

        // Taken from the press position, so that a fast movement does not pick up the neighbour.
        // It is kept until the drag starts or the button is released.
        dragSourceBlock = layout.hitTest (e.getMouseDownPosition().roundToInt());

        if (! dragSourceBlock.has_value())
            return;
    }

    // The threshold is 4 % of the height: at 50 pixels the pointer has to move more than 2.
    if (e.getDistanceFromDragStart() <= (int) ((float) getHeight() * 4.0f / 100.0f))
        return;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

    if (container == nullptr)
    {
        dragSourceBlock.reset();
        return;
    }

    const auto block = *dragSourceBlock;
    const auto bounds = layout.blockBounds (block);
    const auto description = gategridPrefix + juce::String (laneIndex) + ":" + juce::String (block);

    juce::Image image (juce::Image::ARGB, std::max (1, bounds.getWidth()), std::max (1, bounds.getHeight()), true);
    {
        juce::Graphics g (image);
        // Shifts the view so that the block lands at the image's origin; the rest falls outside
        // the image.
        g.setOrigin (-bounds.getPosition());
        paintEntireComponent (g, false);
    }
    image.multiplyAllAlphas (0.7f);
    dragImage = image;

    // Keeps the image under the pointer at the spot where it was gripped. With the block at x 100
    // and the press at 110, the offset is -10.
    const auto offset = bounds.getPosition() - e.getMouseDownPosition().roundToInt();
    container->startDragging (description, this, juce::ScaledImage (dragImage, 1.0), false, &offset, &e.source);

    dragStarted = true;
    dragSourceBlock.reset();
}

//==============================================================================
std::optional<int> KSGategridView::trailingLaneNumber (const juce::String& description)
{
    // Without this check a description that ends in no digit would read as lane 0. "rs3" gives 3
    // and "rs" gives nothing.
    if (description.isEmpty() || ! juce::CharacterFunctions::isDigit (description.getLastCharacter()))
        return std::nullopt;

    return description.getTrailingIntValue();
}

bool KSGategridView::isInterestedInDragSource (const SourceDetails& details)
{
    const auto description = details.description.toString();

    if (description.startsWith (gategridPrefix))
        return true;

    if (isLaneDragDescription (description))
        if (const auto lane = trailingLaneNumber (description))
            return *lane != laneIndex;

    return false;
}

void KSGategridView::itemDragEnter (const SourceDetails& details)
{
    const auto description = details.description.toString();

    if (description.startsWith (gategridPrefix))
    {
        // Stays empty when the pointer enters over a gap; itemDragMove() sets it later.
        dropTargetBlock = getLayout().hitTest (details.localPosition);
        repaint();
    }
    else if (isInterestedInDragSource (details))
    {
        laneDropHighlight = true;
        repaint();
    }
}

void KSGategridView::itemDragMove (const SourceDetails& details)
{
    if (! details.description.toString().startsWith (gategridPrefix))
        return;

    const auto block = getLayout().hitTest (details.localPosition);

    // Repaints only when the target changes, not for every movement of the pointer.
    if (block.has_value() && block != dropTargetBlock)
    {
        dropTargetBlock = block;
        repaint();
    }
    else if (! block.has_value() && dropTargetBlock.has_value())
    {
        dropTargetBlock.reset();
        repaint();
    }
}

void KSGategridView::itemDragExit (const SourceDetails&)
{
    laneDropHighlight = false;
    dropTargetBlock.reset();
    repaint();
}

void KSGategridView::itemDropped (const SourceDetails& details)
{
    const auto description = details.description.toString();

    if (isLaneDragDescription (description))
    {
        const auto other = trailingLaneNumber (description);

        if (! other.has_value() || *other == laneIndex || *other < 0 || *other > 5)
            return;

        {
            // Everything up to the closing brace belongs to one action, so a swap that touches two
            // lanes is undone as one.
            const KSActionManager::ScopedAction step (manager.getActionManager());
            auto* otherLane = manager.getSequencer ((std::uint8_t) *other);

            if (description.startsWith ("rs"))
                sequencer->swapMidiWithOther (otherLane);
            else
                sequencer->copyMidiFromOther (otherLane);

            laneDropHighlight = false;
            repaint();
        }
        return;
    }

    // "gategrid:2:5" becomes "2:5" and then the parts "2" and "5". A description without the
    // prefix gives no parts and ends here.
    const auto parts = juce::StringArray::fromTokens (description.fromFirstOccurrenceOf (gategridPrefix, false, false), ":", {});

    if (parts.size() < 2)
        return;

    const auto sourceLane = parts[0].getIntValue();
    const auto sourceBlock = parts[1].getIntValue();
    const auto layout = getLayout();
    auto targetBlock = dropTargetBlock;

    // The block that was marked during the drag wins, so that the drop goes where the user saw it;
    // the drop position is used only when none was marked.
    if (targetBlock.has_value())
    {
        dropTargetBlock.reset();
        repaint();
    }
    else
    {
        targetBlock = layout.hitTest (details.localPosition);
    }

    if (sourceLane < 0 || sourceLane > 5 || sourceBlock < 0 || sourceBlock >= layout.numBlocks || ! targetBlock.has_value())
        return;

    const auto* source = manager.getSequencer ((std::uint8_t) sourceLane);

    // Nothing happens when either block is locked or a block is dropped on itself. The source
    // lane's own block count is checked before its lock is asked for.
    if (source == nullptr
        || (sourceBlock < source->getNumGategridBlocks() && source->isGategridBlockLocked ((std::uint8_t) sourceBlock))
        || sequencer->isGategridBlockLocked (*targetBlock)
        || (sourceLane == laneIndex && sourceBlock == *targetBlock))
        return;

    // Opened after all the checks, so a refused drop adds no step.
    const KSActionManager::ScopedAction step (manager.getActionManager());

    if (manager.getGategridCopyMode())
        manager.copyGategridBlocks ((std::uint8_t) sourceLane, (std::uint8_t) sourceBlock, laneIndex, *targetBlock);
    else
        manager.swapGategridBlocks ((std::uint8_t) sourceLane, (std::uint8_t) sourceBlock, laneIndex, *targetBlock);
}

//==============================================================================
bool KSGategridView::isInterestedInFileDrag (const juce::StringArray& files)
{
    if (files.size() != 1)
        return false;

    const auto extension = juce::File (files[0]).getFileExtension().toLowerCase();
    return extension == ".mid" || extension == ".midi";
}

void KSGategridView::fileDragEnter (const juce::StringArray&, int, int)
{
    auto& overlay = *midiDropOverlay;

    // A second entry while the overlay is fully shown must not start the fade again from nothing.
    if (overlay.isVisible() && overlay.getAlpha() >= 1.0f)
        return;

    overlay.setAlpha (0.0f);
    overlay.setVisible (true);
    juce::Desktop::getInstance().getAnimator().animateComponent (&overlay, overlay.getBounds(), 1.0f, 100, false, 1.0, 0.0);
}

void KSGategridView::hideMidiDropOverlay()
{
    auto& overlay = *midiDropOverlay;

    if (overlay.isShowing())
        juce::Desktop::getInstance().getAnimator().fadeOut (&overlay, 100);

    overlay.setVisible (false);
}

void KSGategridView::fileDragExit (const juce::StringArray&)
{
    hideMidiDropOverlay();
}

void KSGategridView::filesDropped (const juce::StringArray& files, int, int)
{
    hideMidiDropOverlay();

    if (files.isEmpty())
        return;

    // The lane asks how to import; the undo step opens in the answer, around the import
    // itself, so that it holds the change (and a cancelled popup leaves no empty step).
    const auto url = juce::URL (juce::File (files[0]));
    // The answer may come after this view is gone, so the callback holds the model and the lane
    // instead of the view. Both have to live until the popup is answered.
    auto* model = &manager;
    auto* lane = sequencer;

    manager.getPopupController().addPopupMessage (KSPopupType::midiImportChoice, {}, [model, lane, url] (int choice)
    {
        // Any answer outside 0 to 2 leaves the lane as it is.
        if (choice < importToSequencer || choice > importAsIs)
            return;

        const KSActionManager::ScopedAction step (model->getActionManager());
        lane->performMidiImport (url, choice);
    });
}
