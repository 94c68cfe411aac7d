/*
 * Shows one value per step as a bar and lets the mouse draw new ones. At construction the mode
 * selects a reader and, except for bends, a writer; paint reads the model afresh each time, so no
 * step value is cached here. Mouse events are turned into a step and a value, and paintValueAtStep
 * writes them to the model, joining events through lastStep and lastValue. Release, collapse, loss
 * of the gesture and destruction end in endGesture, which resets that pair and closes the undo
 * step. refreshFromSequencer has to supply the step count before the mouse has an effect.
 */
#include "ui/pianoroll/KSUnitStrip.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSLook.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
    /** Each of red, green and blue two thirds of the way to white, alpha 0xFA. */
    juce::Colour capColour (juce::Colour c)
    {
        // A channel keeps two thirds of its distance to 255: 0 becomes 85, 120 becomes 165 and 255
        // stays 255.
        const auto lighter = [] (juce::uint8 v) { return static_cast<juce::uint8> (255.0f - (255.0f - static_cast<float> (v)) * 2.0f / 3.0f); };
        return juce::Colour (lighter (c.getRed()), lighter (c.getGreen()), lighter (c.getBlue()), static_cast<juce::uint8> (0xfa));
    }

    // Rounding undoes the division by 127 in readVolumes, so a stored 63 is labelled 63 even if
    // the float product lands slightly below it.
    juce::String volumeText (float v)   { return juce::String (juce::roundToInt (v * 127.0f)); }
    // A bend counts as a quarter, so the factor 4 gives back the number of bends: 0.5 is labelled
    // 2.
    juce::String bendText (float v)     { return juce::String (juce::jlimit (0, 12, juce::roundToInt (v * 4.0f))); }
    // Eighths become whole densities: 0.375 is labelled 3, and a value of 0 would still read 1.
    juce::String stutterText (float v)  { return juce::String (juce::jlimit (1, 8, juce::roundToInt (v * 8.0f))); }
}

//==============================================================================
juce::Colour KSUnitStrip::getStepBoundaryColour()
{
    const auto c = KSColours::blackStep;
    const auto scaled = [] (juce::uint8 v) { return static_cast<juce::uint8> (static_cast<float> (v) * 0.8f); };
    return juce::Colour (scaled (c.getRed()), scaled (c.getGreen()), scaled (c.getBlue()), c.getAlpha());
}

int KSUnitStrip::getShadingGroupSize (const KSSequencer* sequencer)
{
    if (sequencer == nullptr)
        return 3;

    // The test relies on the numeric order of the quantisation enum: even values from 4 up give 3,
    // while 2 and 5 give 4. Inserting an enumerator would shift the shading. The result is never
    // 0, so paint can divide by it.
    const auto quantization = static_cast<int> (sequencer->getQuantization());
    return quantization >= 3 && quantization % 2 == 0 ? 3 : 4;
}

KSUnitStrip::KSUnitStrip (KSManager& model, std::uint8_t lane, KSMode stripMode)
    : manager (model)
    , laneIndex (lane)
    , mode (stripMode)
{
    // Every mode other than volume and bend takes the stutter colour, matching the default branch
    // of createStrip.
    barColour = mode == KSMode::volume ? KSColours::blueControl
              : mode == KSMode::bend   ? KSColours::bendStrip
                                       : KSColours::stutterControlTitle;
    createStrip();
    // Without this reset, a later paintValueAtStep that no press precedes would interpolate from
    // the lost gesture's last column.
    dragStep.onLost = [this] { endGesture(); };
}

KSUnitStrip::~KSUnitStrip()
{
    // The strip can be destroyed in the middle of a drag; the undo step is closed here while the
    // members and the model are still in reach.
    endGesture();
}

void KSUnitStrip::createStrip()
{
    // The lambdas capture this, which holds because they are members of a component that cannot be
    // copied. A case that leaves writeValue empty makes the strip read-only: paintValueAtStep and
    // handleMouse then return early.
    switch (mode)
    {
        case KSMode::volume:
            readValues = [this] (std::vector<float>& values) { readVolumes (manager, values); };
            writeValue = [this] (int step, float value)
            {
                // The cast drops the fraction, so 0.5 writes 63, and 127 is reached only at the
                // full value of 1.
                const auto volume = juce::jlimit (0, 127, static_cast<int> (value * 127.0f));
                manager.setManualGlobalVolumeOverride (static_cast<std::uint8_t> (step), static_cast<std::uint8_t> (volume), true);
            };
            break;

        case KSMode::bend:
            readValues = [this] (std::vector<float>& values)
            {
                // Fetched once per read, so all steps are counted against the same list.
                const auto bends = manager.getGlobalBends();

                for (std::size_t s = 0; s < values.size(); ++s)
                {
                    // The range is half open: a bend at step 4 with length 2 covers steps 4 and 5.
                    // Overlapping bends add up, and from the fourth on the value stays at 1.
                    const auto step = static_cast<int> (s);
                    const auto covering = std::count_if (bends.begin(), bends.end(), [step] (const KSBend& b)
                                                         { return b.step <= step && step < b.step + b.length; });
                    values[s] = std::min (1.0f, static_cast<float> (covering) * 0.25f);
                }
            };
            break;

        case KSMode::pitch:
        case KSMode::duration:
        case KSMode::density:
        case KSMode::all:
        default:
            readValues = [this] (std::vector<float>& values)
            {
                for (std::size_t s = 0; s < values.size(); ++s)
                    values[s] = static_cast<float> (manager.getGlobalDensity (s)) * 0.125f;
            };
            writeValue = [this] (int step, float value)
            {
                // The fraction is dropped before the limit applies: 0.4 gives 3.2 and writes 3.
                // Anything below 0.25 writes 1, so drawing down to the bottom leaves a density of
                // 1, not 0.
                const auto density = juce::jlimit (1, 8, static_cast<int> (value * 8.0f));
                manager.setGlobalDensity (static_cast<std::uint8_t> (step), static_cast<std::uint8_t> (density), true);
            };
            break;
    }
}

void KSUnitStrip::readVolumes (const KSManager& model, std::vector<float>& values)
{
    // The caller's vector sets how many steps are read, and its old content is discarded. Steps
    // where no audible lane sounds stay at 0.
    std::fill (values.begin(), values.end(), 0.0f);
    // Kept apart from the values because a volume of 0 also counts as found and must stop later
    // lanes from taking the step.
    std::vector<bool> found (values.size(), false);
    std::size_t numFound = 0;

    // All lanes are checked for solo first, since a soloed lane with a high index also silences
    // the lanes before it.
    bool anySolo = false;

    for (std::uint8_t i = 0; i < KSManager::numSequencers; ++i)
        if (auto* lane = model.getSequencer (i); lane != nullptr && lane->isSoloed())
            anySolo = true;

    // Lane by lane in index order: a step takes the first lane that sounds a note there. Each
    // lane's notes and the volumes it would play are copied under its lock (the audio thread's
    // generation rewrites them) and searched after the lock is released.
    KSNoteList notes;
    std::array<std::uint8_t, numLaneSteps> volumes {};
    std::array<bool, numLaneSteps> blockActive {};

    for (std::uint8_t i = 0; i < KSManager::numSequencers && numFound < values.size(); ++i)
    {
        auto* lane = model.getSequencer (i);

        // With a solo anywhere, only soloed lanes count, even if they are muted as well; otherwise
        // each lane that is not muted does.
        if (lane == nullptr || (anySolo ? ! lane->isSoloed() : lane->isMuted()))
            continue;

        {
            // The lock lasts for this block only; the continue for a lane without notes leaves the
            // block too and releases it.
            const KSRecursiveLock::ScopedLockType sl (lane->getLock());
            notes.assign (lane->getNotes().begin(), lane->getNotes().end());

            if (notes.empty())
                continue;

            const auto bypassed = lane->isBypassVolume();
            const auto& overrides = lane->getManualVolumeOverrides();
            const auto& generated = lane->getGeneratedVolumes();
            const auto& steps = lane->getSteps();

            // With fewer values than lane steps, the rest of both arrays keeps old content, which
            // the search below does not read.
            for (std::size_t s = 0; s < std::min (values.size(), numLaneSteps); ++s)
            {
                // A step in an inactive block counts as silent for this lane, so a later lane can
                // still take it.
                blockActive[s] = lane->getGategridBlockActive (lane->getGategridBlockOfStep (static_cast<std::uint8_t> (s)));
                // The generated volume is used only where the bypass is on and the step has no
                // manual override; in the other three combinations the step's own volume is used.
                volumes[s] = ! overrides[s] && bypassed ? generated[s] : steps[s].volume;
            }
        }

        for (std::size_t s = 0; s < values.size(); ++s)
        {
            // Steps past the lane's 128 are counted in the last block and play 80.
            const auto inLane = s < numLaneSteps;

            if (found[s] || ! (inLane ? blockActive[s] : blockActive[numLaneSteps - 1]))
                continue;

            // Note positions are compared in hundredths of a step, so step 3 spans 300 to 400. A
            // note at 350 with length 50 sounds in step 3 but not in step 4, because its end at
            // 400 is not past that step's start.
            const auto from = static_cast<int> (s) * 100;
            const auto to = from + 100;
            const auto sounding = std::any_of (notes.begin(), notes.end(), [from, to] (const KSNote& n)
                                               { return ! n.empty && n.step < to && n.step + n.length > from; });

            if (! sounding)
                continue;

            found[s] = true;
            ++numFound;
            values[s] = static_cast<float> (inLane ? volumes[s] : 80) / 127.0f;
        }
    }
}

float KSUnitStrip::readVolumeAt (const KSManager& model, int step)
{
    if (step < 0)
        return 0.0f;

    // A lookup resolves all steps up to the wanted one, so use readVolumes once when several steps
    // are needed.
    std::vector<float> values (static_cast<std::size_t> (step) + 1);
    readVolumes (model, values);
    return values.back();
}

//==============================================================================
void KSUnitStrip::refreshFromSequencer (KSSequencer* sequencer)
{
    if (sequencer == nullptr)
        return;

    // Until the first refresh the count is 0: paint draws one empty-slot column and the mouse is
    // ignored. The shading group is not taken from this sequencer but looked up by laneIndex in
    // paint.
    numSteps = sequencer->getStepsCount();
    repaint();

    valueToText = mode == KSMode::volume ? std::function<juce::String (float)> (volumeText)
                : mode == KSMode::bend   ? std::function<juce::String (float)> (bendText)
                                         : std::function<juce::String (float)> (stutterText);
    repaint();
}

void KSUnitStrip::setCollapsed (bool shouldCollapse)
{
    // A repeated call with the same state must not end a running gesture.
    if (shouldCollapse == collapsed)
        return;

    endGesture();
    collapsed = shouldCollapse;
    // JUCE keeps sending drags to the component that was pressed, so handleMouse checks the
    // collapsed flag as well.
    setInterceptsMouseClicks (! collapsed, ! collapsed);
    repaint();
}

void KSUnitStrip::endGesture()
{
    // -1 means that no earlier write exists to interpolate from. This also runs when no gesture is
    // open, for example on release over a read-only strip, so close has to accept that.
    lastStep = -1;
    lastValue = 0.0f;

    dragStep.close();
}

float KSUnitStrip::getValueAt (int step) const
{
    if (step < 0)
        return 0.0f;

    std::vector<float> values (static_cast<std::size_t> (step) + 1);
    readAll (values);
    return values.back();
}

void KSUnitStrip::readAll (std::vector<float>& values) const
{
    if (readValues == nullptr)
        std::fill (values.begin(), values.end(), 0.0f);
    else
        readValues (values);

    // Values above the scale are cut here, which keeps the bar height in paint within the bar
    // area.
    for (auto& v : values)
        v = juce::jlimit (0.0f, 1.0f, v);
}

juce::String KSUnitStrip::getTextForValue (float value) const
{
    return valueToText != nullptr ? valueToText (value) : volumeText (value);
}

//==============================================================================
void KSUnitStrip::paintValueAtStep (int step, float value)
{
    if (writeValue == nullptr)
        return;

    // With a step count of 0 the upper limit becomes 0 instead of -1, so the range stays valid.
    // This method opens no undo step; only handleMouse does.
    const auto i = juce::jlimit (0, std::max (numSteps, 1) - 1, step);
    const auto v = juce::jlimit (0.0f, 1.0f, value);

    if (lastStep == -1 || lastStep == i)
    {
        writeValue (i, v);
    }
    else
    {
        const auto d = std::abs (i - lastStep);
        const auto direction = i > lastStep ? 1 : -1;

        // Starts at 1 because lastStep is already written. From step 2 at 0.2 to step 5 at 0.8, it
        // writes 0.4, 0.6 and 0.8 to steps 3, 4 and 5. The distance is not 0 here, as equal steps
        // took the branch above.
        for (int k = 1; k <= d; ++k)
            writeValue (lastStep + k * direction, lastValue + (v - lastValue) * static_cast<float> (k) / static_cast<float> (d));
    }

    lastStep = i;
    // Keeps the unrounded value, so the model's whole numbers do not distort the next
    // interpolation.
    lastValue = v;
    repaint();
}

void KSUnitStrip::handleMouse (const juce::MouseEvent& e, bool isPress)
{
    if (collapsed || writeValue == nullptr || numSteps <= 0)
        return;

    // Reached by each drag event too, so open must accept a step that is already open. The checks
    // above keep collapsed and read-only strips from creating undo steps.
    dragStep.open();

    if (isPress)
        lastStep = -1;

    const auto cw = static_cast<float> (getWidth()) / static_cast<float> (numSteps);

    if (cw <= 0.0f)
        return;

    const auto x = e.getPosition().x;
    // With 320 pixels and 16 steps a column is 20 wide, so x = 45 is step 2. Positions beyond
    // either side stay on the outermost column.
    const auto step = juce::jlimit (0, numSteps - 1, static_cast<int> (static_cast<float> (x) / cw));
    const auto h = getHeight();
    const auto y = std::max (0, e.getPosition().y);
    // The top edge is 1 and the bottom edge 0: at a height of 100, y = 25 gives 0.75. Dragging
    // above or below the strip holds the extreme.
    const auto value = h > 0 ? 1.0f - static_cast<float> (std::min (y, h)) / static_cast<float> (h) : 0.0f;

    paintValueAtStep (step, value);
}

void KSUnitStrip::mouseDown (const juce::MouseEvent& e)
{
    handleMouse (e, true);
}

void KSUnitStrip::mouseDrag (const juce::MouseEvent& e)
{
    handleMouse (e, false);
}

void KSUnitStrip::mouseUp (const juce::MouseEvent&)
{
    endGesture();
}

void KSUnitStrip::resized()
{
}

//==============================================================================
void KSUnitStrip::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    // The top and left borders are one pixel, or less if the strip itself is smaller, so the
    // remaining sizes do not turn negative.
    const auto t = std::min (h, 1.0f);
    const auto l = std::min (w, 1.0f);
    g.setColour (KSColours::blackStep);
    g.fillRect (0.0f, 0.0f, w, t);
    g.fillRect (0.0f, t, l, h - t);

    const auto barArea = h - t;
    const auto n = std::max (numSteps, 1);
    const auto cw = (w - l) / static_cast<float> (n);

    const auto group = getShadingGroupSize (manager.getSequencer (laneIndex));

    for (int i = 0; i < n; ++i)
    {
        // With groups of 4, steps 0 to 3 are blackStep, 4 to 7 whiteStep2, and so on.
        g.setColour ((i / group) % 2 == 0 ? KSColours::blackStep : KSColours::whiteStep2);
        g.fillRect (l + static_cast<float> (i) * cw, t, cw, barArea);
    }

    g.setColour (getStepBoundaryColour());

    for (int i = 1; i < numSteps; ++i)
        g.fillRect (l + static_cast<float> (i) * cw - 0.5f, t, 1.0f, barArea);

    const auto accent = mode == KSMode::bend ? KSColours::bendControlTitle : barColour;

    if (collapsed)
        g.setColour (accent.withAlpha (static_cast<juce::uint8> (0x4c)));
    else
        g.setColour (KSColours::whiteText.withAlpha (static_cast<juce::uint8> (0x0f)));

    g.fillRect (l, h - 1.0f, w - l, 1.0f);

    std::vector<float> values (static_cast<std::size_t> (n));
    readAll (values);

    // A tenth of the bar area in whole pixels, at least 1: 59 gives 6.
    const auto thin = std::max (1.0f, std::round (barArea * 0.1f));
    const auto middle = t + barArea / 2.0f - thin / 2.0f;

    for (int i = 0; i < n;)
    {
        const auto v = values[static_cast<std::size_t> (i)];
        auto j = i;

        // Exact comparison works because equal model numbers pass through the same arithmetic.
        // Values 0.5, 0.5, 0.5, 1 form a run over steps 0 to 2 and another at step 3.
        while (j + 1 < n && values[static_cast<std::size_t> (j + 1)] == v)
            ++j;

        const auto first = i;
        // Advanced before the continue statements below, otherwise a skipped run would loop
        // forever.
        i = j + 1;

        // A collapsed density strip also hides density 1, which is exactly 0.125.
        if (v <= 0.0f || (collapsed && mode == KSMode::density && v <= 0.125f))
            continue;

        const auto x0 = l + static_cast<float> (first) * cw;
        const auto run = static_cast<float> (j - first + 1) * cw;
        // A run 80 wide gets a gap of 1 on each side and a bar of 78. Bars are at least 2 wide,
        // and bx centres them on the run even when the run is narrower.
        const auto gap = std::min (run * 0.02f, 1.0f);
        const auto b = std::max (run - 2.0f * gap, 2.0f);
        const auto q = std::max (v * barArea, 1.0f);
        const auto bx = x0 + (run - b) / 2.0f;
        const auto by = t + barArea - q;

        if (collapsed)
        {
            if (mode == KSMode::volume)
            {
                g.setColour (KSColours::volumeBars.withAlpha (static_cast<juce::uint8> (0x4c)));
                g.fillRect (bx, by, b, q);
                g.setColour (accent);
                g.fillRect (bx, by, b, std::min (q, thin));
            }
            else
            {
                g.setColour (accent);
                // Apart from volume, collapsed bars sit at mid-height whatever their value, so
                // they show where something is set rather than how much.
                g.fillRect (bx, middle, b, std::min (q, thin));
            }

            continue;
        }

        g.setColour (mode == KSMode::bend     ? KSColours::bendStrip
                   : mode == KSMode::volume   ? KSColours::volumeBars.withAlpha (static_cast<juce::uint8> (0x4c))
                                              : KSColours::stutterBars.withAlpha (static_cast<juce::uint8> (0x80)));
        g.fillRect (bx, by, b, q);

        if (q >= 5.0f)
        {
            g.setColour (capColour (barColour));
            g.fillRect (bx, by, b, 2.0f);
        }

        // Font heights end up as 9, 10, 11 or 12: a bar 78 wide gives 14.04, cut to 12, and one 50
        // wide gives 9.
        auto f = static_cast<float> (juce::roundToInt (std::min (b * 0.18f, 12.0f)));

        if (f < 10.0f)
            f = 9.0f;

        // The label goes inside the bar only if its box and the 6 pixels below it fit: f = 12
        // makes a box of 14 and needs a bar of 20. Shorter bars carry it 4 pixels above their top.
        const auto boxH = static_cast<int> (f) + 2;
        const auto boxY = q >= f + 8.0f ? juce::roundToInt (by + q - static_cast<float> (boxH) - 6.0f)
                                        : juce::roundToInt (by - static_cast<float> (boxH) - 4.0f);

        g.setColour (KSColours::whiteText.withAlpha (static_cast<juce::uint8> (0xeb)));
        g.setFont (KSFonts::nexaBold (f, 0.1f));
        g.drawFittedText (getTextForValue (v), juce::roundToInt (bx), boxY, juce::roundToInt (b), boxH, juce::Justification::centred, 1);
    }
}
