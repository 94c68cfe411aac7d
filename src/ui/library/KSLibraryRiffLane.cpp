/*
 * Runs one lane row of the library page: buttons edit the lane's riff, and riffs, other lanes or
 * whole presets can be dropped on it. A click or drop changes the sequencer behind lane() or the
 * preset manager, and listener callbacks bring the new state back to the buttons without causing
 * another click. The drag description picks the path: an array starting with pF or pU loads a
 * preset, pR loads one riff and rd copies a lane. paint() and resized() work out shared
 * proportions separately, so a change in one must be matched in the other.
 */
#include "KSLibraryPanel.h"

#include "model/KSActionManager.h"
#include "model/KSPopupType.h"
#include "model/sequencer/KSSerializationVersionConvert.h"
#include "serialization/tarn/TarnReader.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"

namespace
{
    using Lane = KSLibraryPanel::RiffLane;

    const juce::Drawable* image (const juce::String& name) { return KSImages::images().at (name).get(); }

    /** Where the state saver writes lane i of a preset. */
    constexpr std::array<std::uint32_t, 6> laneObjectIds { 0xb3075f6bU, 0xb2075dd8U, 0xb5076291U,
                                                           0xb40760feU, 0xb70765b7U, 0xb6076424U };

    // The cast cuts the fraction off, so 3 percent of 50 gives 1, not 2.
    int percent (float x, float p) { return static_cast<int> (x * p / 100.0f); }

    /** A preset id from drag text is one prefix character and one file-name component. */
    bool isUsablePresetId (const juce::String& id)
    {
        // The length test comes first, so an id with nothing after its prefix is refused before a
        // name is taken from it.
        return id.length() >= 2 && KSPresetManager::isSafePresetName (KSPresetManager::nameOf (id));
    }

    // The caller owns the button; addAndMakeVisible only links it to the owner. With toggles set,
    // the toggle state flips before onClick runs, so the handlers below read the new state from
    // the button.
    std::unique_ptr<RiffLaneButton> makeButton (juce::Component& owner, int position, int margin, bool toggles)
    {
        auto b = std::make_unique<RiffLaneButton>();
        b->position = position;
        b->imageMarginPercent = margin;
        b->setClickingTogglesState (toggles);
        b->offColour = KSColours::greyTextGenres;
        b->onColour = KSColours::whiteText;
        owner.addAndMakeVisible (*b);
        return b;
    }

    void setImages (RiffLaneButton& b, const char* off, const char* on)
    {
        b.offImage = image (off);
        b.onImage = image (on);
    }
}

//==============================================================================
Lane::RiffLane (std::uint8_t index, KSLibraryPanel& page)
    : laneIndex (index), owner (&page), model (&page.manager)
{
    // An opaque component must cover its whole area itself; the fillAll at the top of paint() does
    // that.
    setOpaque (true);
    setComponentID ("sLComponent");

    soloButton = makeButton (*this, 0, 20, true);
    soloButton->text = "S";
    soloButton->setToggleState (lane().isSoloed(), juce::dontSendNotification);
    soloButton->onClick = [this] { solo(); };

    muteButton = makeButton (*this, 1, 20, true);
    muteButton->text = "M";
    muteButton->setToggleState (lane().isMuted(), juce::dontSendNotification);
    muteButton->onClick = [this] { mute(); };

    remixButton = makeButton (*this, 2, 30, false);
    setImages (*remixButton, "modeRemixOff", "modeRemixOn");
    remixButton->onClick = [this] { remix(); };

    lockButton = makeButton (*this, 3, 30, true);
    setImages (*lockButton, "sequencerLockInactive", "sequencerLockActive");
    lockButton->setToggleState (lane().isLocked(), juce::dontSendNotification);
    lockButton->onClick = [this] { lock(); };

    clearButton = makeButton (*this, 4, 35, false);
    setImages (*clearButton, "sequencerClearInactive", "sequencerClearActive");
    clearButton->onClick = [this] { clear(); };

    // Lies over the remix button, with the lit picture for both states. It lets the mouse through,
    // so the remix button below still gets its clicks while this one is visible.
    remixFlash = makeButton (*this, 2, 25, false);
    setImages (*remixFlash, "modeRemixOn", "modeRemixOn");
    remixFlash->setVisible (false);
    remixFlash->setInterceptsMouseClicks (false, false);

    // Registered last, because the callbacks use the buttons made above.
    lane().addListener (this);
    owner->presetManager.getListeners().add (this);
}

Lane::~RiffLane()
{
    // Both registrations end before the buttons are destroyed, so no callback can reach a
    // half-destroyed lane. The owner page must still be alive here.
    owner->presetManager.getListeners().remove (this);
    lane().removeListener (this);
}

//==============================================================================
void Lane::solo()
{
    // The step stays open until the function returns, so the change below falls inside it.
    const KSActionManager::ScopedAction step (model->getActionManager());
    lane().setSolo (soloButton->getToggleState(), true);
}

void Lane::mute()
{
    const KSActionManager::ScopedAction step (model->getActionManager());
    lane().setMute (muteButton->getToggleState(), true);
}

void Lane::remix()
{
    // A locked lane is left alone, and no undo step is opened for it.
    if (lane().isLocked())
        return;

    const KSActionManager::ScopedAction step (model->getActionManager());
    lane().remixWithOwnDice();
    model->discardDeferredVolumeWrites (laneIndex);
}

void Lane::lock()
{
    // The riff lock is a setting, not an edit: it records no undo step.
    lane().setLocked (lockButton->getToggleState());
}

void Lane::clear()
{
    {
        // The inner block closes the undo step before the riff name is reset; the name change is
        // not part of the step.
        const KSActionManager::ScopedAction step (model->getActionManager());
        lane().erase();
    }

    // With an empty name, paint() shows "Empty" in grey.
    owner->presetManager.setLoadedRiffName (laneIndex, {});
}

void Lane::soloChanged (std::uint8_t lane, bool state)
{
    // The parameter hides the lane() method here. dontSendNotification keeps setToggleState from
    // firing onClick, which would send the change back to the model as a new edit.
    if (lane == laneIndex)
        soloButton->setToggleState (state, juce::dontSendNotification);
}

void Lane::muteChanged (std::uint8_t lane, bool state)
{
    if (lane == laneIndex)
        muteButton->setToggleState (state, juce::dontSendNotification);
}

void Lane::riffLockChanged (std::uint8_t lane, bool state)
{
    if (lane == laneIndex)
        lockButton->setToggleState (state, juce::dontSendNotification);
}

void Lane::showModelState()
{
    // Passing the lane's own index gets past the filter in each callback, so the buttons are
    // updated by the same quiet route as a model change.
    soloChanged (laneIndex, lane().isSoloed());
    muteChanged (laneIndex, lane().isMuted());
    riffLockChanged (laneIndex, lane().isLocked());
    repaint();
}

//==============================================================================
bool Lane::isInterestedInDragSource (const SourceDetails& details)
{
    const auto& d = details.description;

    if (const auto* array = d.getArray())
    {
        if (array->isEmpty())
            return false;

        // Only the first entry of an array decides; the rest are not looked at, here or in
        // itemDropped().
        const auto first = array->getReference (0).toString();
        return first.startsWith ("pF") || first.startsWith ("pU");
    }

    const auto text = d.toString();
    return text.startsWith ("pR") || text.startsWith ("rd");
}

void Lane::setHighlited (const SourceDetails& details, bool shouldHighlight)
{
    if (const auto* array = details.description.getArray())
    {
        if (array->isEmpty())
            return;

        const auto first = array->getReference (0).toString();

        // A preset drop replaces all the lanes, so all of them light up whichever one is under the
        // mouse. Other drags light this lane alone. Slots without a lane are skipped.
        if (first.startsWith ("pF") || first.startsWith ("pU"))
            for (auto& l : owner->riffLanes)
                if (l != nullptr)
                {
                    l->highlighted = shouldHighlight;
                    l->repaint();
                }

        return;
    }

    highlighted = shouldHighlight;
    repaint();
}

void Lane::itemDropped (const SourceDetails& details)
{
    const auto& d = details.description;

    if (const auto* array = d.getArray())
    {
        if (! array->isEmpty())
        {
            const auto first = array->getReference (0).toString();
            // Only the "p" is removed, since the next letter is the prefix of the preset id:
            // "pFBass" becomes "FBass".
            const auto id = first.substring (1);

            if ((first.startsWith ("pF") || first.startsWith ("pU")) && isUsablePresetId (id))
            {
                // The drop replaces the six lanes: one undo step takes them back.
                const KSActionManager::ScopedAction step (model->getActionManager());
                owner->presetManager.loadPreset (id, KSPresetManager::LoadingMode::Normal);
            }
        }
    }
    else
    {
        const auto text = d.toString();

        // "rd3" copies from lane index 3, counted from 0. In "pR2-FBass" the digit gives riff 2,
        // counted from 1, the character at index 3 is skipped unread and the id is "FBass". The
        // length test makes sure the id is not empty, and a character that is no digit gives a
        // number loadRiff() refuses.
        if (text.startsWith ("rd"))
            copyFromLane (text.getTrailingIntValue());
        else if (text.startsWith ("pR") && text.length() > 4)
            loadRiff (text[2] - '0', text.substring (4));
    }

    // Reached after every kind of drop, also a refused one. The same details are passed on, so a
    // preset drop clears the highlight on all lanes.
    setHighlited (details, false);
}

void Lane::copyFromLane (int source)
{
    // A lane dropped on itself changes nothing and leaves no undo step.
    if (source < 0 || source > 5 || source == laneIndex)
        return;

    auto* other = model->getSequencer (static_cast<std::uint8_t> (source));

    if (other == nullptr)
        return;

    {
        const KSActionManager::ScopedAction step (model->getActionManager());
        lane().copyMidiFromOther (other);
    }

    // The name follows the notes, so both lanes show the same riff name afterwards.
    owner->presetManager.setLoadedRiffName (laneIndex, owner->presetManager.getLoadedRiffName (static_cast<std::uint8_t> (source)));
}

void Lane::loadRiff (int riffNumber, const juce::String& presetId)
{
    // The riff number says where to read in the preset, not where to write: riff 4 dropped on the
    // first lane lands in the first lane.
    if (riffNumber < 1 || riffNumber > 6 || ! isUsablePresetId (presetId))
        return;

    auto& presets = owner->presetManager;
    const auto name = KSPresetManager::nameOf (presetId);
    // Every failure below goes through here before the lane, its name or the undo history has been
    // touched.
    const auto failed = [this, name] {
        model->getPopupController().addPopupMessage (KSPopupType::presetLoadFailed, name, {});
    };

    const auto file = presets.getPresetFile (presetId);

    if (! file.existsAsFile())
        return failed();

    // The whole riff is read into a staged copy before the lane changes: a damaged file
    // leaves the lane exactly as it was. A preset of the first format is converted in
    // memory; a drop only reads, so the user's file stays as it is.
    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return failed();

    try
    {
        KSSerializationVersionConvert::convertToCurrentVersion (data);
    }
    catch (const std::exception&)
    {
        return failed();
    }

    // Must come before getPreloadedRiffIsEmpty() is read below, as those flags belong to the
    // preloaded preset.
    if (! presets.preloadPreset (presetId, data))
        return failed();

    // Staying null is not an error: it means the preset has no such riff or marks it as empty, and
    // the lane is then erased at the end.
    KSSequencer::StagedStatePtr staged;

    try
    {
        // With false the stream reads straight from data without copying, so data must outlive it.
        juce::MemoryInputStream stream (data, false);
        const tarn::Reader root (stream);
        // Riff numbers 1 to 6 become table positions 0 to 5; the range test at the top keeps this
        // in bounds.
        const auto objectId = laneObjectIds[(size_t) (riffNumber - 1)];

        if (root.hasObject (objectId) && ! presets.getPreloadedRiffIsEmpty()[(size_t) (riffNumber - 1)])
            staged = lane().stageState_V2 (root.getObject (objectId), lane().getNumGategridBlocks());
    }
    catch (const std::exception&)
    {
        return failed();
    }

    if (staged != nullptr)
    {
        {
            // Applying the staged state and dropping the deferred volume writes share one undo
            // step, which is closed before the pattern is announced.
            const KSActionManager::ScopedAction step (model->getActionManager());
            lane().applyStagedState (*staged);
            model->discardDeferredVolumeWrites (laneIndex);
        }

        lane().announceWholePattern();
        // The lane shows the riff it now holds: the preset's name.
        presets.setLoadedRiffName (laneIndex, name);
        return;
    }

    {
        // An empty riff ends like clear(): the lane is erased as one undo step and then loses its
        // name.
        const KSActionManager::ScopedAction step (model->getActionManager());
        lane().erase();
    }

    presets.setLoadedRiffName (laneIndex, {});
}

//==============================================================================
void Lane::mouseDrag (const juce::MouseEvent& e)
{
    // mouseDrag keeps arriving while the mouse moves; the flag lets one gesture start one drag,
    // until mouseUp() resets it.
    if (dragging)
        return;

    const int W = getWidth(), H = getHeight();

    if (W <= 0 || H <= 0)
        return;

    juce::Image picture (juce::Image::ARGB, W, H, true);
    {
        juce::Graphics g (picture);
        g.fillAll (KSColours::whiteText.withAlpha ((juce::uint8) 0x33));
        g.setColour (KSColours::whiteText.withAlpha ((juce::uint8) 0x80));
        g.setFont (KSFonts::bold (static_cast<float> (H) * 0.27f, 0.1f));
        // The text starts 1.2 heights from the left and stops two heights before the right edge.
        // For a lane of 600 by 50 it starts at 60 and is 440 wide.
        const auto x = 1.2f * static_cast<float> (H);
        g.drawText ("Riff " + juce::String (laneIndex + 1),
                    juce::Rectangle<float> (x, 0.0f, juce::jmax (0.0f, juce::jmax (0.0f, static_cast<float> (W) - x) - 2.0f * static_cast<float> (H)),
                                            static_cast<float> (H)),
                    juce::Justification::centredLeft, false);
    }

    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
    {
        // The negated mouse position keeps the picture under the pointer where it was grabbed: at
        // (30, 10) the offset is (-30, -10).
        const auto offset = -e.getPosition();
        container->startDragging ("rd" + juce::String (laneIndex), this, juce::ScaledImage (picture, 1.0), false, &offset);
        // Set only once a drag has started, so without a container the next mouse move tries
        // again.
        dragging = true;
    }
}

void Lane::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    repaint();
}

//==============================================================================
void Lane::paint (juce::Graphics& g)
{
    const auto W = static_cast<float> (getWidth());
    const auto H = static_cast<float> (getHeight());
    const int w = getWidth(), h = getHeight();

    g.fillAll (highlighted ? KSColours::riffsHighlight[laneIndex] : KSColours::editorBackground);

    const int a = juce::jmin (h, percent (H, 3.0f));
    g.setColour (KSColours::controlBackground);
    g.fillRect (0, h - a, w, a);

    const int s = juce::jmin (w, percent (W, 1.0f));
    g.setColour (KSColours::riffs[laneIndex]);
    g.fillRect (0, 0, s, h - a);

    // The stripe, picture and number take 1, 11 and 5 percent of the width, which adds up to the
    // 17 percent where the name box and the buttons begin. At a width of 600 that is 6 + 66 + 30 =
    // 102.
    const int q = juce::jmin (w - s, percent (W, 11.0f));
    const int p = percent (H, 14.0f);
    image ("sequencer" + juce::String (laneIndex + 1))
        ->drawWithin (g, juce::Rectangle<int> (s + p, p, juce::jmax (0, q - 2 * p), juce::jmax (0, h - a - 2 * p)).toFloat(),
                      juce::RectanglePlacement::centred, 1.0f);

    g.setColour (KSColours::riffs[laneIndex]);
    g.setFont (KSFonts::nexaBold (H * 0.2f, 0.1f));
    g.drawText (juce::String (laneIndex + 1), s + q, 0, juce::jmin (w - s - q, percent (W, 5.0f)), h - a,
                juce::Justification::centredLeft, false);

    const int m = percent (H, 5.0f), b = percent (W, 17.0f);
    // The name box takes the lower half and resized() puts the buttons in the upper half. At a
    // height of 50, m is 2, hi 46 and half 23, so the box starts at 26 and is 22 high, while the
    // buttons end at 23.
    const int hi = juce::jmax (0, h - 2 * m), half = percent (static_cast<float> (hi), 50.0f);
    const juce::Rectangle<int> box (b + m, m + half + 1, juce::jmax (0, juce::jmax (0, w - b) - 2 * m), juce::jmax (0, hi - half - 1));
    g.setColour (KSColours::sequencerModeControlBackground);
    g.fillRoundedRectangle (box.toFloat(), static_cast<float> (box.getHeight()) * 0.1f);

    const auto name = owner->presetManager.getLoadedRiffName (laneIndex);
    g.setColour (name.isEmpty() ? KSColours::greyTextGenres : KSColours::whiteText);
    g.setFont (KSFonts::nexaBold (static_cast<float> (box.getHeight()) * 0.4f, 0.1f));
    g.drawText (name.isEmpty() ? juce::String ("Empty") : name, box, juce::Justification::centred, true);
}

void Lane::resized()
{
    const auto W = static_cast<float> (getWidth());
    const auto H = static_cast<float> (getHeight());
    const int h = getHeight(), w = getWidth();
    const int a = juce::jmin (h, percent (H, 3.0f)), b = juce::jmin (w, percent (W, 17.0f)), m = percent (H, 5.0f);
    const int hr = juce::jmax (0, h - 2 * m - a);

    juce::FlexBox row;
    // The gap is at least one pixel and does not grow; the buttons share the remaining width
    // equally because they all have flex 1 and a basis of 0.
    const auto spacer = juce::FlexItem (static_cast<float> (juce::jmax (1, percent (W, 0.6f))), 0.0f).withFlex (0.0f);
    juce::Button* buttons[] = { soloButton.get(), muteButton.get(), remixButton.get(), lockButton.get(), clearButton.get() };

    for (int i = 0; i < 5; ++i)
    {
        if (i > 0)
            row.items.add (spacer);

        row.items.add (juce::FlexItem (*buttons[i]).withFlex (1.0f, 1.0f, 0.0f));
    }

    row.performLayout (juce::Rectangle<int> (b + m, m, juce::jmax (0, w - 2 * m - b), juce::jmin (hr, percent (static_cast<float> (hr), 50.0f) - 1)));
    // Must follow performLayout(), which gives the remix button its new bounds.
    remixFlash->setBounds (remixButton->getBounds());
}
