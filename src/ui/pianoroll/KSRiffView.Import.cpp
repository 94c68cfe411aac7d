#include "ui/pianoroll/KSRiffView.h"

#include "model/KSActionManager.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"

// A Standard MIDI File dragged onto the piano roll: the overlay invites the drop, the drop
// imports the file into the edited riff as one undo step.

namespace
{
    constexpr int fadeMs = 100;
}

const juce::String KSRiffView::ImportOverlay::dropText { "Drop your MIDI file here" };

KSRiffView::ImportOverlay::ImportOverlay()
{
    setInterceptsMouseClicks (false, false);
}

void KSRiffView::ImportOverlay::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    g.fillAll (KSColours::controlBackground);

    g.setColour (KSColours::dropMidiText);
    g.setFont (KSFonts::nexaBold (0.05f * h, 0.1f));
    g.drawText (dropText, juce::Rectangle<int> (0, juce::roundToInt (0.25f * h), juce::roundToInt (w), juce::roundToInt (0.75f * h)),
                juce::Justification::centredTop, false);

    const float side = 0.25f * h;
    KSImages::images().at ("dropMidiSequencerGeneral")->drawWithin (g, { (w - side) / 2.0f, (h - side) / 2.0f, side, side },
                                                                     juce::RectanglePlacement::centred, 1.0f);
}

//==============================================================================
bool KSRiffView::isInterestedInFileDrag (const juce::StringArray& files)
{
    if (files.size() != 1)
        return false;

    const auto extension = juce::File::createFileWithoutCheckingPath (files[0]).getFileExtension().toLowerCase();
    return extension == ".mid" || extension == ".midi";
}

void KSRiffView::fileDragEnter (const juce::StringArray&, int, int)
{
    if (importOverlay.isVisible() && importOverlay.getAlpha() >= 1.0f)
        return;

    importOverlay.setAlpha (0.0f);
    importOverlay.setVisible (true);
    juce::Desktop::getInstance().getAnimator().animateComponent (&importOverlay, importOverlay.getBounds(), 1.0f, fadeMs,
                                                                false, 1.0, 0.0);
}

void KSRiffView::fileDragExit (const juce::StringArray&)
{
    // Fades a picture of the overlay out; the overlay itself goes at once.
    juce::Desktop::getInstance().getAnimator().fadeOut (&importOverlay, fadeMs);
}

void KSRiffView::filesDropped (const juce::StringArray& files, int, int)
{
    fileDragExit (files);

    const auto url = files.isEmpty() ? juce::URL()
                                     : juce::URL (juce::File::createFileWithoutCheckingPath (files[0]));

    // The lane asks how to import first and imports in the answer, after this returns: the
    // undo step goes around the import itself. It holds only the model, which outlives the
    // popup, so an answer after the view has gone is still one step.
    selectedLane->importMidi (url, [&model = manager] (const std::function<void()>& import)
    {
        const KSActionManager::ScopedAction step (model.getActionManager());
        import();
    });
}
