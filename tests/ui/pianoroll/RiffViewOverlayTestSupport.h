#pragma once

#include "ui/look/WidgetTestSupport.h"
#include "ui/pianoroll/KSRiffViewOverlay.h"
#include "ui/pianoroll/KSUnitLane.h"
#include "ui/support/KSHeadlessDesktop.h"
#include "ui/support/KSScopedImageStore.h"

#include <memory>

namespace overlaytest
{
/** The panel's bounds in an editor of that size, as the editor lays it out. */
inline juce::Rectangle<int> panelBoundsInEditor (int W, int H)
{
    const auto percentOf = [] (int v, float p) { return juce::roundToInt ((float) v * p / 100.0f); };
    const auto oW = percentOf (W, 98.5f);
    const auto p = percentOf (H, 5.3f) + percentOf (H, 93.25f);
    const auto u = (float) H / 768.0f;
    const auto top = H - (juce::roundToInt (6.0f * u) + p);
    const auto height = juce::roundToInt (3.0f * u) + p - top;
    return { juce::roundToInt ((float) (W - oW) * 0.5f), top, oW, height };
}

/** A model with six lanes and the panel where an editor of width x height puts it, on a
    headless window of the editor's size (showing, so visibility and mouse input work).
*/
struct OverlayRig
{
    explicit OverlayRig (int width = 1024, int height = 768)
        : window (width, height)
    {
        panel = std::make_unique<KSRiffViewOverlay> (model());
        window.addAndMakeVisible (*panel);
        panel->setBounds (panelBoundsInEditor (width, height));
    }

    ~OverlayRig()
    {
        panel.reset();
    }

    void resizeEditor (int width, int height)
    {
        window.setSize (width, height);
        panel->setBounds (panelBoundsInEditor (width, height));
    }

    KSManager& model()                 { return rig.model(); }
    KSSequencer& lane (int index)      { return *rig.model().getSequencer (static_cast<std::uint8_t> (index)); }
    KSActionManager& history()         { return rig.model().getActionManager(); }
    KSMidiMapping& mapping()           { return rig.model().getMidiManager().getMapping(); }

    /** The panel's bounds of a child (it may sit inside a container). */
    juce::Rectangle<int> boundsInPanel (juce::Component& c) const
    {
        return panel->getLocalArea (c.getParentComponent(), c.getBounds());
    }

    kstest::ScopedImageStore images;
    widgettest::ProcessorRig rig;
    kstest::HeadlessDesktopComponent window;
    std::unique_ptr<KSRiffViewOverlay> panel;
};

/** Counts the undo steps that one call adds. */
template <typename Action>
int undoStepsOf (KSActionManager& history, Action&& action)
{
    const auto before = static_cast<int> (history.getNumUndoSteps());
    action();
    return static_cast<int> (history.getNumUndoSteps()) - before;
}
} // namespace overlaytest
