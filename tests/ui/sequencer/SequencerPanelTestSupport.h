/*
 * Builds the sequencer page on a headless desktop and counts the notifications its controls send.
 * PageRig owns everything the page needs, and a test works on the model through it and then looks
 * at the page. NotificationCounter listens to the page's controls for as long as it lives and
 * walks them again when it goes, so it must be destroyed before the page. Clicks posted with
 * triggerClick take effect once deliverMessages has run the message loop.
 */
#pragma once

#include "model/KSUserScales.h"
#include "model/sequencer/KSSequencerSnapshot.h"
#include "ui/look/KSMidiMappingPanel.h"
#include "ui/look/KSDefaultLAF.h"
#include "ui/look/KSFontMetrics.h"
#include "ui/look/WidgetTestSupport.h"
#include "ui/sequencer/KSSequencerPanel.h"
#include "ui/support/KSHeadlessDesktop.h"
#include "ui/support/KSScopedImageStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace pagetest
{
/** The page as the editor builds it: a processor's model, the editor's look, the MIDI-learn
    overlay first, then the page in a window on the (headless) desktop.
*/
struct PageRig
{
    PageRig()
    {
        // The user-scale list is shared by the whole process, so scales from an earlier test would
        // otherwise show on this page.
        KSUserScales::getInstance().replaceWith ({});
        look.setFontMetrics (metrics);
        window.setLookAndFeel (&look);
        overlay = std::make_unique<KSMidiMappingPanel> (model.getMidiManager().getMapping());
        page = std::make_unique<KSSequencerPanel> (model, look);
        window.addAndMakeVisible (*page);
        page->setBounds (window.getLocalBounds());
    }

    ~PageRig()
    {
        // The page goes first, while the overlay, the window, the look and the model it was built
        // on still exist.
        page.reset();
        overlay.reset();
        window.setLookAndFeel (nullptr);
    }

    // The pointer is dereferenced unchecked, so index must name an existing lane; -1 would become
    // 255 in the cast.
    KSSequencer& lane (int index) { return *model.getSequencer ((std::uint8_t) index); }
    KSDice& dice (int index) { return lane (index).getDice(); }
    std::size_t undoSteps() { return model.getActionManager().getNumUndoSteps(); }

    /** The learn boxes of a command, as the overlay holds them. */
    std::vector<KSMidiMappingBox*> boxes (std::string_view identifier) const
    {
        return overlay->getBoxes (findMidiCommandId (identifier));
    }

    // The declaration order matters: model refers into processor, and window, which uses look, is
    // destroyed before it.
    kstest::ScopedImageStore images;
    widgettest::ProcessorRig processor;
    KSManager& model = processor.model();
    KSFontMetrics metrics;
    KSDefaultLAF look;
    kstest::HeadlessDesktopComponent window { 1024, 768 };
    std::unique_ptr<KSMidiMappingPanel> overlay;
    std::unique_ptr<KSSequencerPanel> page;
};

/** Counts every listener call of the page's combo boxes, sliders and buttons: a refresh
    must write them all without notification.
*/
struct NotificationCounter : public juce::ComboBox::Listener,
                             public juce::Slider::Listener,
                             public juce::Button::Listener
{
    explicit NotificationCounter (KSSequencerPanel& p) : page (p)
    {
        forEach ([this] (auto& c) { c.addListener (this); });
    }

    ~NotificationCounter() override
    {
        forEach ([this] (auto& c) { c.removeListener (this); });
    }

    void comboBoxChanged (juce::ComboBox*) override { ++calls; }
    void sliderValueChanged (juce::Slider*) override { ++calls; }
    void buttonClicked (juce::Button*) override { ++calls; }
    // Hovering and pressing also end up here, so counting it would mix mouse states with clicks.
    void buttonStateChanged (juce::Button*) override {}

    // A template, because fn is called with three unrelated control types and must pick the
    // matching addListener or removeListener for each.
    template <typename Fn>
    void forEach (Fn&& fn)
    {
        for (auto* c : { page.rootKeyCombo.get(), page.quantizationComboBox.get() })
            fn (*c);

        // The casts give all entries one pointer type, without which the braced list has no
        // deducible type.
        for (auto* s : { page.shuffleSlider.get(), page.pitchRangeStartSlider, page.pitchRangeEndSlider, page.volumeRangeStartSlider,
                         page.volumeRangeEndSlider, page.rootNotesSlider, page.fillSlider, page.noteLengthSlider,
                         page.articulationSlider, page.bendAmountSlider, page.densityAmountSlider,
                         (juce::Slider*) page.gategridDivisionSlider.get(), (juce::Slider*) page.gategridRangeSlider.get(),
                         (juce::Slider*) page.globalOctaveSlider.get() })
            fn (*s);

        for (auto* b : { (juce::Button*) page.scaleTypeButton.get(), (juce::Button*) page.pitchRangeLockButton.get(),
                         (juce::Button*) page.fillLinkButton, (juce::Button*) page.bypassArticulationToggle.get(),
                         (juce::Button*) page.gategridModeButton.get(), (juce::Button*) page.gategridLockButton.get(),
                         (juce::Button*) page.linkGategridRandomButton.get() })
            fn (*b);
    }

    KSSequencerPanel& page;
    int calls = 0;
};

/** Lets the message loop deliver posted clicks (triggerClick) and messages. */
inline void deliverMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}
} // namespace pagetest
