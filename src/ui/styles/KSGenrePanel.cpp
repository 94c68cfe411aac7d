/*
 * Lets the user choose a style, root and scale that take effect at once, and can put everything
 * back. prepareToShow() reads the manager's state and takes a snapshot of the flags and the lanes;
 * later choices write straight to the manager, while lanesToRestore marks the lanes that
 * unstashModifiedOptions() has to restore. flags holds the chosen row, and populateGenresList()
 * rebuilds the cards from it and the search text, so a change of either must be followed by that
 * call. prepareToHide() ends the preview and closes the scale chooser by switching their buttons
 * off.
 */
#include "ui/styles/KSGenrePanel.h"

#include "audio/KSPlayhead.h"
#include "model/KSManager.h"
#include "model/KSUserScales.h"
#include "model/sequencer/KSGlobal.h"
#include "ui/look/KSAnimator.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLayout.h"
#include "ui/look/KSLook.h"

namespace
{
constexpr int fadeMs = 100;
constexpr int spaceBar = 32;
const juce::Colour searchFill { 0xff3c4055U };
const juce::Colour chosenOutline { 0xff62daffU };

int roundPixels (double value) noexcept { return KSLayout::roundHalfEven (value); }

// Only the size of area counts, not its origin, which suits the local bounds passed in. In an area
// of 1000 by 800, x 0.31 and y 0.16 give 310 and 128.
juce::Rectangle<int> relative (juce::Rectangle<int> area, float x, float y, float w, float h)
{
    return KSLayout::toPixels ({ (float) area.getWidth() * x, (float) area.getHeight() * y,
                                 (float) area.getWidth() * w, (float) area.getHeight() * h });
}
} // namespace

// A row's position is its identity: it indexes flags, becomes the card's component ID, comes back
// through onCardClicked and is what hybridRow refers to. Reordering the rows must keep hybridRow
// in step.
const std::array<KSGenrePanel::Style, KSGenrePanel::numStyles> KSGenrePanel::fixedStyles { {
    { "Pulse", "Pulse", "Pulse-1600" },
    { "Hook Riffs", "Hook", "Hook-Riffs-1600" },
    { "Guitar Hybrid", "Guitar", "Guitar-and-Hybrid-1600" },
    { "Lead Arps", "Lead Arps", "Lead-Arps-1600" },
    { "Bass Hooks", "Bass Hooks", "Bass-Hooks-1600" },
    { "Neon Drive", "Neon Drive", "Neon_Drive-1600" },
    { "Rubycon Loop", "Rubycon Loop", "Rubycon_Loop-1600" },
    { "Hybrid", "Hybrid", "Hybrid-1600" },
} };

//==============================================================================
void SearchLAF::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (searchFill);
    // A radius of half the height turns the field into a pill, one pixel inside the editor's
    // edges.
    g.fillRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (0, width - 2), (float) juce::jmax (0, height - 2), 0.5f * (float) height);
}

//==============================================================================
StyleCardButton::StyleCardButton (int index, const juce::String& cardLabel, const juce::Drawable* cardImage)
    : juce::TextButton (cardLabel), label (cardLabel), image (cardImage)
{
    setComponentID (juce::String (index));
}

void StyleCardButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The card is drawn smaller than the component, which leaves room for the shadow inside its
    // bounds. At 300 by 200 the card is 282 by 168, placed at 9, 16.
    const juce::Rectangle<float> r (0.03f * w, 0.08f * h, juce::jmax (0.0f, w - 0.06f * w), juce::jmax (0.0f, h - 0.16f * h));
    const auto k = 0.04f * r.getHeight();

    juce::Path outline;
    outline.addRoundedRectangle (r, k);

    // A drop shadow needs a radius above zero, so very low cards still get 1.
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x47), juce::jmax (1, (int) (0.055f * h)),
                      { 0, roundPixels (0.01 * h) })
        .drawForPath (g, outline);

    const auto opacity = ! isEnabled() ? 0.35f : shouldDrawButtonAsDown ? 0.92f : 1.0f;

    if (image != nullptr && ! r.isEmpty())
    {
        // The rounded clip holds for the image alone; it ends with this block, before the outline
        // is drawn.
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (outline);
        image->drawWithin (g, r, juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination, opacity);
    }

    if (getToggleState())
    {
        const auto t = juce::jmax (0.01f * h, 1.5f);
        g.setColour (chosenOutline);
        // A stroke is centred on its path, so the path is moved in by half the thickness to keep
        // the whole line within the card.
        g.drawRoundedRectangle (KSLayout::reduced (r, 0.5f * t), k, t);
    }
}

void StyleCardButton::mouseUp (const juce::MouseEvent& event)
{
    // A drag that scrolled the cards ends far from its press: that is no choice of style.
    const auto distance = juce::roundToInt (event.mouseDownPosition.getDistanceFrom (event.position));

    // The limit grows with the card: at a height of 200, a release more than 20 pixels from the
    // press counts as a drag.
    if (distance > (int) ((float) getHeight() * 0.1f))
    {
        // The button is released by hand because the base class's mouseUp(), which would toggle it
        // and send the click, is skipped.
        setState (juce::Button::buttonNormal);
        return;
    }

    juce::TextButton::mouseUp (event);
}

//==============================================================================
ViewportComponent::ViewportComponent()
{
    // Scrolling can then reuse a cached image instead of painting the shadows and pictures of the
    // cards at each step.
    setBufferedToImage (true);
}

ViewportComponent::~ViewportComponent()
{
    clearButtons();
}

void ViewportComponent::addButton (int index, const juce::String& label, const juce::String& cardImageName, bool toggleState)
{
    // The click handler below keeps this card's address, so cards has to be a container whose
    // elements stay where they are when more are added.
    auto& card = cards.emplace_back (index, label, KSImages::getStyleCard (cardImageName));
    card.setClickingTogglesState (true);
    card.setToggleState (toggleState, juce::dontSendNotification);
    // JUCE toggles the button before it calls onClick, so true means a newly chosen card and false
    // means a click on the one already chosen.
    card.onClick = [this, index, &card]
    {
        if (onCardClicked)
            onCardClicked (index, card.getToggleState());
    };
    addAndMakeVisible (card);
}

void ViewportComponent::clearButtons()
{
    for (auto& card : cards)
        removeChildComponent (&card);

    cards.clear();
}

float ViewportComponent::getCardHeight (float w) noexcept
{
    // The side margins take 7.5 % of the width each and the gap 3.5 %; two columns share the rest.
    // A width of 1000 gives cards 407.5 wide. The panel uses this height to size the content, so
    // it must agree with the layout in resized().
    return (w - 0.075f * w - 0.075f * w - 0.035f * w) * 0.5f / StyleCardButton::aspectRatio;
}

void ViewportComponent::resized()
{
    const auto w = (float) getWidth();
    const auto cardWidth = (w - 0.075f * w - 0.075f * w - 0.035f * w) * 0.5f;
    const auto cardHeight = getCardHeight (w);
    int i = 0;

    for (auto& card : cards)
    {
        // Cards run left to right in two columns. Card 3 is in column 1 of row 1: at a width of
        // 1000 its x is 75 + 407.5 + 35 = 517.5, and its y is 14 + 22 plus one card height.
        const auto x = 0.075f * w + (float) (i % 2) * (cardWidth + 0.035f * w);
        const auto y = 0.014f * w + (float) (i / 2) * (cardHeight + 0.022f * w);
        card.setBounds (roundPixels (x), roundPixels (y), roundPixels (cardWidth), roundPixels (cardHeight));
        ++i;
    }
}

//==============================================================================
int KSGenrePanel::findStyleRow (const juce::String& styleName)
{
    // A stored name may match either the style name or the label, in any case, and the first
    // matching row wins. An empty or unknown name falls through to the hybrid row, so callers
    // always get a row.
    if (styleName.isNotEmpty())
        for (int row = 0; row < numStyles; ++row)
            if (styleName.equalsIgnoreCase (fixedStyles[(std::size_t) row].styleName)
                || styleName.equalsIgnoreCase (fixedStyles[(std::size_t) row].label))
                return row;

    return hybridRow;
}

KSGenrePanel::KSGenrePanel (KSManager& m)
    : manager (m)
{
    searchBox.setLookAndFeel (&searchLAF);
    searchBox.setColour (juce::TextEditor::textColourId, KSColours::whiteText);
    searchBox.setColour (juce::CaretComponent::caretColourId, KSColours::whiteText);
    searchBox.setTextToShowWhenEmpty ("Search", KSColours::greyTextGenres);
    searchBox.setJustification (juce::Justification::centredLeft);
    addAndMakeVisible (searchBox);

    // The viewport takes ownership through the true passed to setViewedComponent(), so this raw
    // pointer is valid as long as the viewport keeps the component and must not be deleted here.
    viewportComponent = new ViewportComponent();
    viewportComponent->onCardClicked = [this] (int index, bool on) { cardClicked (index, on); };
    viewport.setViewedComponent (viewportComponent, true);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, KSColours::pureWhiteText);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::trackColourId, KSColours::controlMid);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::backgroundColourId, KSColours::controlMid);
    // Drags may begin on a card, which is why StyleCardButton::mouseUp() has to tell a scroll from
    // a click.
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    viewport.setScrollBarsShown (false, false);
    addAndMakeVisible (viewport);

    previewButton.setLookAndFeel (&previewLAF);
    previewButton.setClickingTogglesState (true);
    previewButton.onClick = [this] { previewClicked(); };
    addAndMakeVisible (previewButton);

    makeNewRiffButton.setLookAndFeel (&buttonLAF);
    // useThisButton doesn't exist yet at this point; the handler reads it only on a click, after
    // the loop further down has created it.
    makeNewRiffButton.onClick = [this] { useThisButton->setEnabled (true); };
    addAndMakeVisible (makeNewRiffButton);

    {
        auto lock = std::make_unique<KSMultiToggle>();
        const auto& images = KSImages::images();
        lock->addImageItem (images.at ("lockGenreInactive").get(), images.at ("lockGenreActive").get(),
                            { tarn::RelSize::height, 20.0f }, 1.0f, 0.0f, false, {}, {});
        lock->setBackground (KSColours::controlBackground, { tarn::RelSize::height, 10.0f });
        lock->setSelectionStyle (KSColours::soloBackground, KSColours::controlBackground, { tarn::RelSize::height, 0.0f });
        lock->deselectOnReclick = true;
        // The toggle has one item, which stands for locked. A second click deselects it, and any
        // index other than 0 is taken as unlocked.
        lock->onSelectionChange = [this] (int index) { manager.setLockKeyAndScale (index == 0); };
        keyRow.setChild<0> (std::move (lock), 13.0f);

        auto root = std::make_unique<juce::ComboBox>();
        root->setLookAndFeel (&rootScaleLAF);
        // The names are in semitone order from C, so the item index is the key number 0 to 11 that
        // rootChanged() passes to the lane.
        root->addItemList ({ "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 1);
        root->onChange = [this] { rootChanged(); };
        keyRow.setChild<1> (std::move (root), 23.0f);

        auto scale = std::make_unique<juce::TextButton>();
        scale->setClickingTogglesState (true);
        scale->setLookAndFeel (&rootScaleLAF);
        scale->onClick = [this] { scaleButtonClicked(); };
        keyRow.setChild<2> (std::move (scale), 70.0f);

        keyRow.backgroundColour = KSColours::controlBackground;
        keyRow.cornerRadius = { tarn::RelSize::height, 10.0f };
        addAndMakeVisible (keyRow);
    }

    for (auto* slot : { &useThisButton, &cancelButton })
    {
        *slot = std::make_unique<juce::TextButton> (slot == &useThisButton ? "USE THIS" : "CANCEL");
        (*slot)->setLookAndFeel (&buttonLAF);
        addAndMakeVisible (**slot);
    }

    scaleChooser = std::make_unique<KSGenreScalePopup> (
        manager,
        [this]
        {
            // A preview reaches all six lanes: CANCEL puts every one of them back.
            lanesToRestore = 0x3f;
            updateScaleText();
        },
        [this] { scaleChooserClosed(); });
    // Added last and hidden, so that it lies over the other children once it is shown.
    addChildComponent (*scaleChooser);
}

KSGenrePanel::~KSGenrePanel()
{
    // Must run while the buttons and the chooser still exist: switching the preview button off is
    // what resets the playhead's preview riff, and the playhead belongs to the manager, not to
    // this panel.
    prepareToHide();
    searchBox.removeListener (this);

    auto& animator = juce::Desktop::getInstance().getAnimator();
    // The animator is shared by the whole desktop and may still be fading the chooser, so it has
    // to drop it before the chooser is destroyed.
    animator.cancelAnimation (scaleChooser.get(), false);

    searchBox.setLookAndFeel (nullptr);
    previewButton.setLookAndFeel (nullptr);
    makeNewRiffButton.setLookAndFeel (nullptr);
    keyRow.get<1>()->setLookAndFeel (nullptr);
    keyRow.get<2>()->setLookAndFeel (nullptr);
    useThisButton->setLookAndFeel (nullptr);
    cancelButton->setLookAndFeel (nullptr);
}

//==============================================================================
int KSGenrePanel::getSelectedRow() const noexcept
{
    // A choice clears all the flags before it sets one, so the first set flag is the chosen row;
    // -1 means that none is set.
    for (int row = 0; row < numStyles; ++row)
        if (flags[(std::size_t) row])
            return row;

    return -1;
}

void KSGenrePanel::prepareToShow()
{
    // Clearing first keeps the space bar from being registered twice when the panel is prepared
    // again without having been hidden.
    previewButton.clearShortcuts();
    // No text-changed message is sent, because showModelState() fills the list right after this.
    searchBox.setText ({}, false);

    showModelState();
    // Taken after the flags were read from the manager, so the stash holds the style that was set
    // when the panel opened.
    stashedFlags = flags;
    useThisButton->setEnabled (getSelectedRow() >= 0);

    copyLanes();

    previewButton.addShortcut (juce::KeyPress (spaceBar));
}

void KSGenrePanel::showModelState()
{
    flags.fill (false);
    flags[(std::size_t) findStyleRow (manager.getStyleName())] = true;
    populateGenresList();

    getLockToggle().setSelectedItem (manager.getLockKeyAndScale() ? 0 : -1);

    // Selecting without notification keeps rootChanged() from writing the key back to the lane and
    // marking it as changed.
    if (const auto* lane = manager.getSequencer (manager.getSelectedRiff()))
        getRootCombo().setSelectedItemIndex (lane->getScale().getKey(), juce::dontSendNotification);

    updateScaleText();
}

void KSGenrePanel::prepareToHide()
{
    // The shortcut goes first, so the space bar can't start the preview again while the panel is
    // hidden.
    previewButton.clearShortcuts();

    // The notification is needed: it runs previewClicked(), which clears the preview riff. In the
    // same way the scale button's notification below fades the chooser out.
    if (previewButton.getToggleState())
        previewButton.setToggleState (false, juce::sendNotification);

    if (getScaleButton().getToggleState())
        getScaleButton().setToggleState (false, juce::sendNotification);
}

void KSGenrePanel::copyLanes()
{
    // Bit i stands for lane i, so selected riff 2 gives 4. At first only the selected lane is
    // marked, but all the lanes are copied below, because a later choice may mark others.
    lanesToRestore = (std::uint8_t) (1u << juce::jmin<int> (manager.getSelectedRiff(), 5));

    for (std::uint8_t i = 0; i < KSManager::numSequencers; ++i)
    {
        if (auto* lane = manager.getSequencer (i))
        {
            // Held over all four reads, so that key, scale, steps and notes belong to the same
            // moment.
            const KSRecursiveLock::ScopedLockType sl (lane->getLock());
            auto& copy = laneCopies[i];
            copy.key = lane->getScale().getKey();
            copy.scaleType = lane->getScale().getType();
            copy.steps = lane->getSteps();
            copy.notes = lane->getNotes();
        }
    }
}

void KSGenrePanel::restoreLanes()
{
    // The lanes' restore operations rely on the callback lock, as the scale choosers' do.
    const KSManager::ScopedCallbackLock cl (manager.getProcessor());

    for (std::uint8_t i = 0; i < KSManager::numSequencers; ++i)
    {
        auto* lane = manager.getSequencer (i);

        if (lane == nullptr || (lanesToRestore & (1u << i)) == 0)
            continue;

        const auto& copy = laneCopies[i];
        // The lane's lock is taken inside the callback lock. Code that needs both should keep this
        // order, as the opposite one could deadlock.
        const KSRecursiveLock::ScopedLockType sl (lane->getLock());
        // Key and scale type go first, so that the copied notes and steps are written on top of
        // them.
        lane->setKey (copy.key);
        lane->setScaleType (copy.scaleType, true);
        // The notes as they were (the scale's own semitones stay), then the steps.
        lane->previewCustomScale (copy.notes, nullptr);
        lane->setSteps (copy.steps, true);
        lane->focusNotes (false);
    }
}

void KSGenrePanel::unstashModifiedOptions()
{
    if (useThisButton->isEnabled())
    {
        // One action scope spans the restoring of all the marked lanes.
        const KSActionManager::ScopedAction action (manager.getActionManager());
        restoreLanes();
    }

    flags = stashedFlags;

    // The style is put back even when no lanes were restored. If the name hasn't changed,
    // applyStyleName() returns early.
    if (const auto row = getSelectedRow(); row >= 0)
        applyStyleName (row);

    populateGenresList();
}

void KSGenrePanel::applyStyleName (int row)
{
    const juce::String name (fixedStyles[(std::size_t) row].styleName);

    // Without this check, choosing the same style again would report a change of state to the
    // host.
    if (manager.getStyleName() == name)
        return;

    manager.setStyleName (name);

    if (auto* processor = manager.getProcessor())
        processor->markHostStateChanged();
}

void KSGenrePanel::populateGenresList()
{
    // Remembered before the cards are removed, because the new layout can change the content's
    // height and move the view.
    const auto viewY = viewport.getViewPositionY();
    viewportComponent->clearButtons();

    const auto search = searchBox.getText();
    bool chosenShown = false;

    for (int row = 0; row < numStyles; ++row)
    {
        const auto& style = fixedStyles[(std::size_t) row];

        // The search looks at the label only and ignores case, so "ar" finds both "Lead Arps" and
        // the guitar style. An empty search shows every row.
        if (search.isNotEmpty() && ! juce::String (style.label).containsIgnoreCase (search))
            continue;

        viewportComponent->addButton (row, style.label, style.cardImage, flags[(std::size_t) row]);
        chosenShown = chosenShown || flags[(std::size_t) row];
    }

    // MAKE NEW RIFF needs the chosen card in view: a search that hides it disables the button but
    // leaves flags alone, so clearing the search enables it again.
    makeNewRiffButton.setEnabled (chosenShown);

    populated = true;
    viewport.setVisible (true);
    searchBox.setVisible (true);
    // Called directly because JUCE calls resized() only when the size changes, and the new cards
    // need bounds even if the content keeps its size. The panel's own resized() then sets the
    // height for the new number of cards.
    viewportComponent->resized();
    resized();

    if (viewport.isVisible())
    {
        const auto range = viewportComponent->getHeight() - viewport.getViewHeight();
        // With content 900 high in a view of 600 the range is 300, so an old position of 450
        // becomes 300. Content that fits goes back to the top.
        viewport.setViewPosition (0, range > 0 ? juce::jlimit (0, range, viewY) : 0);
    }

    repaint();
}

void KSGenrePanel::updateScaleText()
{
    const auto* lane = manager.getSequencer (manager.getSelectedRiff());

    if (lane == nullptr)
        return;

    const auto id = lane->getScale().getType();
    juce::String name;

    // Ids from firstUserScaleId on are looked up among the user scales; 1 to numFactoryScales
    // index the factory table one lower, so id 1 is entry 0. An id outside both ranges leaves the
    // button's text as it was.
    if (id >= KSUserScales::firstUserScaleId)
    {
        if (const auto scale = KSUserScales::getInstance().findScale (id))
            name = scale->name;
        else
            return; // a user scale that no longer exists: the text stays
    }
    else if (id >= 1 && id <= KSGlobal::numFactoryScales)
    {
        name = KSGlobal::factoryScales[(std::size_t) id - 1].name;
    }
    else
    {
        return;
    }

    auto& button = getScaleButton();

    if (button.getButtonText() != name)
    {
        button.setButtonText (name);
        button.repaint();
    }
}

void KSGenrePanel::textEditorTextChanged (juce::TextEditor&)
{
    populateGenresList();
}

//==============================================================================
void KSGenrePanel::cardClicked (int index, bool toggleState)
{
    if (index < 0 || index >= numStyles)
        return;

    if (! toggleState)
    {
        // The chosen card clicked again: it stays chosen.
        flags[(std::size_t) index] = true;
        // The click has already switched the card's toggle off; rebuilding from flags shows it as
        // chosen again.
        populateGenresList();
        return;
    }

    flags.fill (false);
    flags[(std::size_t) index] = true;
    // The style reaches the manager at once. Only stashedFlags still remembers the earlier one.
    applyStyleName (index);
    makeNewRiffButton.setEnabled (true);
    useThisButton->setEnabled (true);
    populateGenresList();
}

void KSGenrePanel::previewClicked()
{
    auto& playhead = manager.getPlayhead();

    // Under the callback lock, so that no block runs between the two stores and the lane
    // starts at position 0.
    const KSManager::ScopedCallbackLock cl (manager.getProcessor());

    if (previewButton.getToggleState())
    {
        // The position is reset before the riff is set, and switching off leaves the position
        // where it is.
        playhead.position.store (0);
        playhead.previewRiff.store (manager.getSelectedRiff());
    }
    else
    {
        playhead.previewRiff.store (KSPlayhead::previewNone);
    }
}

void KSGenrePanel::rootChanged()
{
    const auto key = getRootCombo().getSelectedItemIndex();
    auto* lane = manager.getSequencer (manager.getSelectedRiff());

    if (lane == nullptr || key < 0 || key > 11)
        return;

    const KSActionManager::ScopedAction action (manager.getActionManager());
    // The selected riff may differ from the one marked when the panel opened, so its bit is added
    // here: riff 3 adds 8. A lane changed without its bit would keep the new key after a cancel.
    lanesToRestore |= (std::uint8_t) (1u << manager.getSelectedRiff());
    lane->setKey ((std::uint8_t) key);
}

void KSGenrePanel::placeScaleChooser()
{
    const auto width = (int) ((float) getWidth() * 0.913f);
    const auto height = (int) ((float) getHeight() * 0.494f);
    // Centred, with its lower edge on the top of the key row. If there is too little room above,
    // it starts at 0 and reaches over the row.
    scaleChooser->setBounds ((getWidth() - width) / 2, juce::jmax (0, keyRow.getY() - height), width, height);
}

void KSGenrePanel::scaleButtonClicked()
{
    // Placed before either fade, so the chooser opens against the key row's present position.
    placeScaleChooser();

    if (getScaleButton().getToggleState())
    {
        KSAnimator::fadeIn (scaleChooser.get(), fadeMs, false);
        scaleChooser->prepareToShow();
    }
    else
    {
        KSAnimator::fadeOut (scaleChooser.get(), fadeMs, false);
    }
}

void KSGenrePanel::scaleChooserClosed()
{
    // No notification, since that would run scaleButtonClicked() and start a second fade.
    getScaleButton().setToggleState (false, juce::dontSendNotification);

    if (scaleChooser->isShowing())
        juce::Desktop::getInstance().getAnimator().animateComponent (scaleChooser.get(), scaleChooser->getBounds(), 0.0f, fadeMs, false, 1.0, 1.0);

    scaleChooser->setVisible (false);
    // The chooser may have changed the lane's scale, so the button's text is read from the lane
    // again.
    updateScaleText();
}

//==============================================================================
void KSGenrePanel::resized()
{
    const auto area = getLocalBounds();
    const auto W = getWidth(), H = getHeight();
    // The basic margin, 5 pixels at a width of 1024; the offsets below are multiples of it.
    const auto m = roundPixels (W * 5.0 / 1024.0);

    searchBox.setBounds (relative (area, 0.31f, 0.16f, 0.37f, 0.04f).translated (0, -2 * m));
    searchBox.applyFontToAllText (KSFonts::nexaBold ((float) searchBox.getHeight() * 0.35f, 0.1f));
    searchBox.setIndents ((int) ((float) searchBox.getHeight() * 0.8f), 0);
    // JUCE's listener list keeps a single entry for each listener, so adding this one again at
    // every layout has no effect.
    searchBox.addListener (this);

    // The bottom row: PREVIEW and MAKE NEW RIFF at the left, the key row in the middle,
    // USE THIS and CANCEL at the right, in line with the cards' edges.
    const auto rowHeight = roundPixels (H * 0.052);
    const auto rowY = H - 2 * m - rowHeight;
    const auto at = [&] (float x, float w) { return juce::Rectangle<int> (roundPixels (W * x), rowY, roundPixels (W * w), rowHeight); };
    previewButton.setBounds (at (0.03f, 0.14f));
    makeNewRiffButton.setBounds (at (0.18f, 0.14f));
    keyRow.setBounds (at (0.33f, 0.34f));
    useThisButton->setBounds (at (0.72f, 0.12f));
    cancelButton->setBounds (at (0.85f, 0.12f));

    auto cards = relative (area, 0.03f, 0.25f, 0.94f, 0.73f).translated (0, -5 * m);
    // The cards must end one margin above the bottom row. At 1024 by 1000 the row starts at 938
    // and the cards at 225, so their height is cut from 735 to 708.
    cards.setHeight (juce::jmax (0, juce::jmin (cards.getHeight() + m, rowY - m - cards.getY())));
    viewport.setBounds (cards);
    viewport.setScrollBarThickness ((int) ((float) cards.getWidth() * 0.005f));

    const auto numCards = viewportComponent->getNumCards();
    // Rounded up, so seven cards take four rows. The scroll bar appears from the fifth row on;
    // eight cards show none, even if they have to be dragged into view.
    const auto rows = (numCards + 1) / 2;
    viewport.setScrollBarsShown (rows > 4, false);

    const auto cw = cards.getWidth() - (int) ((float) cards.getWidth() * 0.03f);
    const auto fw = (float) cw;
    const auto ch = ViewportComponent::getCardHeight (fw);
    // Has to mirror ViewportComponent::resized(): a margin above and below, a gap between rows and
    // the rows themselves. Three rows at a width of 1000 make 44 + 28 plus three card heights. No
    // cards is a case of its own, as it would give -1 gaps.
    const auto contentHeight = numCards == 0 ? 0
                                             : roundPixels ((float) (rows - 1) * 0.022f * fw + 0.014f * fw + 0.014f * fw + (float) rows * ch);
    viewportComponent->setBounds (0, 0, cw, contentHeight);

    // Comes after the key row has its bounds, because the chooser is placed from them.
    placeScaleChooser();
}

void KSGenrePanel::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    const auto m = (float) roundPixels (W * 5.0 / 1024.0);
    const auto top = (float) getY();
    const auto* topLevel = getTopLevelComponent();
    const auto T = (float) (topLevel != nullptr && topLevel != this ? topLevel->getHeight() : getHeight());

    // The gradient is laid out over the top-level component's height and shifted up by the panel's
    // own offset. With an offset of 100 and a height of 900 it runs from -100 to 800 in local
    // coordinates. It is kept in a member because paintOverChildren() takes its colours from it.
    backgroundGradient = juce::ColourGradient (juce::Colour (0xff565c77U), 0.0f, -top, juce::Colour (0xff323647U), 0.0f, T - top, false);
    backgroundGradient.addColour (0.35, juce::Colour (0xff40455bU));
    backgroundGradient.addColour (0.45, juce::Colour (0xff323647U));
    g.setGradientFill (backgroundGradient);
    g.fillAll();

    const auto box = [] (float x, float y, float w, float h) { return KSLayout::toPixels ({ x, y, w, h }); };

    // populated is set by the first populateGenresList(), so the warning below is drawn only
    // before that.
    if (populated)
    {
        g.setColour (KSColours::pureWhiteText);
        g.setFont (KSFonts::nexaBold (0.021f * H, 0.1f));
        g.drawFittedText (titleText, box (0.0f, 0.059f * H - 2.0f * m, W, juce::jmax (0.0f, H - 0.059f * H)), juce::Justification::centredTop, 1);

        g.setColour (KSColours::greyTextGenres);
        g.setFont (KSFonts::nexaBold (0.0118f * H, 0.1f));
        g.drawFittedText (helpText, box (0.0f, 0.096f * H - 2.0f * m, W, 0.049f * H), juce::Justification::centredTop, 2);

        viewport.setScrollBarThickness ((int) (W * 0.005f));
        return;
    }

    if (const auto& warning = KSImages::images().at ("warning"); warning != nullptr)
        warning->drawWithin (g, box ((W - 0.053f * H) / 2.0f, 0.34365f * H, 0.053f * H, 0.0442f * H).toFloat(),
                             juce::RectanglePlacement::centred, 1.0f);

    g.setColour (KSColours::whiteText);
    g.setFont (KSFonts::nexaBold (0.021f * H, 0.1f));
    g.drawFittedText ("Library Missing", box ((W - 0.15486f * H) / 2.0f, 0.41998f * H, 0.15486f * H, 0.0226f * H), juce::Justification::centred, 1);

    g.setColour (KSColours::purpleGray);
    g.setFont (KSFonts::nexaBold (0.014f * H, 0.1f));
    g.drawFittedText ("No presets found. Please make sure that the Factory Library has been Imported.",
                      box ((W - 0.70259f * H) / 2.0f, 0.46645f * H, 0.70259f * H, 0.03866f * H), juce::Justification::centred, 2);
}

void KSGenrePanel::paintOverChildren (juce::Graphics& g)
{
    const auto V = viewport.getBounds();
    const auto Hc = viewportComponent->getHeight();
    const auto vy = viewport.getViewPositionY();
    const auto vh = viewport.getViewHeight();

    // Only while the cards are scrolled away from both ends.
    if (! viewport.isVisible() || Hc <= vh || vy <= 0 || vy + vh >= Hc)
        return;

    const auto W = (float) getWidth(), H = (float) getHeight();
    // The gradient's end colour, into which the cards fade at the lower edge.
    const auto E = backgroundGradient.getColourAtPosition (1.0);
    const auto left = (float) V.getX() + 0.04f * W;
    const auto stripWidth = juce::jmax (0.0f, juce::jmax (0.0f, (float) V.getRight() - left) - 0.06f * W);

    // Both strips are as high as the part of the viewport beyond 0.65 of the panel's height: with
    // H 1000 and a viewport from 225 to 933, the lower strip runs from 875 to 933, and the upper
    // one is 58 high too.
    const auto bottomTop = (float) V.getY() + 0.65f * H;
    const juce::Rectangle<float> bottom (left, bottomTop, stripWidth, juce::jmax (0.0f, (float) V.getBottom() - bottomTop));
    g.setGradientFill (juce::ColourGradient (E.withAlpha (0.0f), 0.0f, bottom.getY(), E, 0.0f, bottom.getBottom(), false));
    g.fillRect (bottom);

    const juce::Rectangle<float> topStrip (left, (float) V.getY(), stripWidth, juce::jmax (0.0f, (float) V.getHeight() - 0.65f * H));

    if (topStrip.isEmpty())
        return;

    const auto start = backgroundGradient.point1.y, end = backgroundGradient.point2.y;
    const auto span = end - start;
    // The upper strip begins in the very colour the background has at that height, so no edge
    // shows. A gradient without length falls back to its first colour.
    const auto atTop = backgroundGradient.getColourAtPosition (span != 0.0f ? ((float) V.getY() - start) / span : 0.0);
    // p is where the background gradient ends within the strip. With the end at 1000, the strip at
    // 225 and a height of 58, the quotient is above 13, so p is held at 1 and the middle colour
    // becomes fully transparent.
    const auto p = juce::jlimit (0.0f, 1.0f, (end - (float) V.getY()) / topStrip.getHeight());
    const auto second = backgroundGradient.getColour (1);
    // The alpha falls as p grows: p 0.75 gives 63.75, rounded to 64. The outer cases pin it to 0
    // and 255.
    const auto alpha = 1.0f - p >= 1.0f ? 255 : 1.0f - p <= 0.0f ? 0 : roundPixels ((1.0f - p) * 255.0f);

    juce::ColourGradient fade (atTop, 0.0f, topStrip.getY(), E.withAlpha (0.0f), 0.0f, topStrip.getBottom(), false);
    fade.addColour (p, second.withAlpha ((juce::uint8) alpha));
    g.setGradientFill (fade);
    g.fillRect (topStrip);
}
