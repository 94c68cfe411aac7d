/*
 * Builds and drives one row of the preset tree. The constructor fits the buttons, rename field,
 * tag slots and riff tiles to the item's flags and then registers the row with the preset manager.
 * User actions go out through the item, its list and the manager, while loaded, previewed and
 * preloaded changes come back through three listener callbacks that refresh the widgets. Id,
 * favourite and loaded flags live in the PresetItem, because a rebuild can delete the row at
 * almost any call into the list. The mouse handlers share pressCount and dragStarted, which
 * mouseUp() resets.
 */
#include "KSPresetComponent.h"

#include "model/KSManager.h"
#include "model/KSPopupType.h"
#include "ui/library/KSFileNameFilter.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"

namespace
{
    using Row = KSPresetList::PresetItem::PresetComponent;

    // The pointer is borrowed: the image table keeps ownership, so callers must not delete it.
    const juce::Drawable* image (const char* name)
    {
        return KSImages::images().at (name).get();
    }

    // The transparent "on" background leaves the image alone to show that a button is toggled on.
    std::unique_ptr<KSDrawableButton> makeButton (const char* name)
    {
        auto button = std::make_unique<KSDrawableButton> (name, juce::DrawableButton::ImageFitted);
        button->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
        return button;
    }
} // namespace

//==============================================================================
Row::PresetComponent (PresetItem& owner)
    : item (&owner)
    , presetManager (owner.presetManager)
{
    // Every button is made whatever the preset kind, but one that doesn't suit it is not added as
    // a child and stays invisible, JUCE's default. The other methods can therefore use these
    // pointers without null checks, and layout tells the kinds apart by visibility.
    playButton = makeButton ("play");
    nameEditor = std::make_unique<juce::TextEditor>();
    editButton = makeButton ("edit");
    loveButton = makeButton ("love");
    eraseButton = makeButton ("erase");
    arrowButton = makeButton ("arrow");

    // The tag popup (68 buttons) is made when the row first lays out its tag strip or opens
    // it: the tree makes a row for every row scrolled into view and on every rebuild.

    if (! item->isZeroState)
    {
        // The fifth image is the one for the toggled-on state; the null ones in between (over,
        // down, disabled) fall back to the normal image.
        playButton->setImages (image ("playinactive"), nullptr, nullptr, nullptr, image ("playactive"));
        playButton->imageMarginPercent = 25;
        // Fires on the press, so a preview starts without waiting for the release.
        playButton->setTriggeredOnMouseDown (true);
        playButton->setToggleState (presetManager->getPreviewedPreset() == item->presetId, juce::dontSendNotification);
        playButton->onClick = [this]
        {
            item->setSelected (true, true, juce::sendNotification);

            // A press on the row being previewed passes an empty id instead of its own, which
            // makes the button a play/stop switch. The click doesn't flip the toggle state;
            // previewedPresetChanged() sets it.
            if (presetManager->getPreviewedPreset() == item->presetId)
                presetManager->previewPreset ({});
            else
                presetManager->previewPreset (item->presetId);
        };
        // The loaded preset offers no preview; loadedPresetChanged() applies the same rule later
        // on.
        playButton->setVisible (! item->isLoaded);
        addChildComponent (*playButton);
    }

    if (! item->isFactory)
    {
        nameEditor->setJustification (juce::Justification::centredLeft);
        nameEditor->setIndents (12, 2);
        nameEditor->setColour (juce::TextEditor::backgroundColourId, KSColours::controlBackground);
        nameEditor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        nameEditor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        nameEditor->setColour (juce::TextEditor::textColourId, KSPresetListColours::presetDropdownActiveTextColour);
        nameEditor->setColour (juce::TextEditor::highlightColourId, KSColours::greyText);
        nameEditor->setColour (juce::CaretComponent::caretColourId, KSColours::whiteText);
        // The true hands the filter to the editor, which deletes it.
        nameEditor->setInputFilter (new KSFileNameFilter (" -_()"), true);
        nameEditor->onReturnKey = [this] { commitRename(); };
        // Hiding a focused editor makes it lose focus, which lands here again. Both commitRename()
        // and Escape hide it first, so the visibility test stops a second commit after Return and
        // any commit after Escape.
        nameEditor->onFocusLost = [this]
        {
            if (nameEditor->isVisible())
                commitRename();
        };
        // The order matters: with the field still visible, the focus loss would commit the text
        // that Escape is meant to drop.
        nameEditor->onEscapeKey = [this]
        {
            nameEditor->setVisible (false);
            nameEditor->setText (getDisplayName(), true);
        };
        addChildComponent (*nameEditor);

        editButton->setImages (image ("editinactive"), nullptr, image ("editactive"));
        editButton->imageMarginPercent = 35;
        editButton->onClick = [this] { startRename(); };
        addAndMakeVisible (*editButton);
    }

    if (! item->isZeroState)
    {
        loveButton->setImages (image ("loveInactive"), nullptr, nullptr, nullptr, image ("loveActive"));
        // The button flips its own state before onClick runs, so the handler reads the new value
        // from it.
        loveButton->setClickingTogglesState (true);
        loveButton->setToggleState (item->isFavorite, juce::dontSendNotification);
        loveButton->onClick = [this]
        {
            item->setSelected (true, true, juce::sendNotification);
            item->isFavorite = loveButton->getToggleState();

            // The change notifies the list, which may rebuild and delete this row: it runs
            // later, with the values taken now.
            juce::MessageManager::callAsync ([list = juce::Component::SafePointer<KSPresetList> (item->list),
                                              id = item->presetId, favorite = item->isFavorite]
                                             {
                                                 if (list != nullptr)
                                                     list->presetManager.setFavorite (id, favorite);
                                             });
        };
        addAndMakeVisible (*loveButton);
    }

    if (! item->isFactory)
    {
        eraseButton->setImages (image ("eraseinactive"), nullptr, image ("eraseactive"));
        eraseButton->onClick = [this] { confirmAndDelete(); };
        addAndMakeVisible (*eraseButton);
    }

    if (! item->isZeroState)
    {
        arrowButton->setImages (image ("arrowDownActive"), nullptr, nullptr, nullptr, image ("arrowUpActive"));
        arrowButton->setClickingTogglesState (true);
        arrowButton->imageMarginPercent = 40;
        // A row can be made for an item that is already open, so the arrow takes its state from
        // the item and not from a default.
        arrowButton->setToggleState (item->isOpen(), juce::dontSendNotification);
        arrowButton->onClick = [this]
        {
            item->setSelected (true, true, juce::sendNotification);
            item->setOpen (arrowButton->getToggleState());
        };
        addAndMakeVisible (*arrowButton);
    }

    for (int slot = 0; slot < 3; ++slot)
    {
        auto& box = tagCombos[(size_t) slot];
        box = std::make_unique<TagComboBox>();

        box->setWantsKeyboardFocus (false);
        // The look belongs to the list and the box just points at it; the destructor clears the
        // pointer again.
        box->setLookAndFeel (&item->list->tagComboLAF);
        box->setColour (juce::ComboBox::textColourId, KSPresetListColours::presetDropdownActiveTextColour);
        box->onClick = [this, slot] { tagSlotClicked (slot); };
        // Factory presets show their tags but don't let them be changed.
        box->setEnabled (! item->isFactory);
        addAndMakeVisible (*box);
    }

    for (std::uint8_t riff = 0; riff < 6; ++riff)
    {
        riffButtons[riff] = std::make_unique<RiffButton> (*item, riff);
        addAndMakeVisible (*riffButtons[riff]);
    }

    // A row made for the preset already preloaded (scrolled back into view, rebuilt while
    // open) shows its tags and riffs at once.
    if (presetManager->getPreloadedPreset() == item->presetId)
        preloadedPresetUpdated (item->presetId);

    // The item outlives its row, so this callback, which captures the row, has to be cleared in
    // the destructor. It keeps the arrow right when the item is opened or closed by something
    // other than the arrow.
    item->onOpennessChanged = [this] (bool open) { arrowButton->setToggleState (open, juce::dontSendNotification); };

    // Registered last, since the listener callbacks use the play button, riff tiles and tag boxes
    // made above.
    presetManager->getListeners().add (this);
}

Row::~PresetComponent()
{
    // Leaves the listener list before anything is torn down, so no notification can reach a
    // half-destroyed row.
    presetManager->getListeners().remove (this);

    if (item->onOpennessChanged)
        item->onOpennessChanged = nullptr;

    for (auto& box : tagCombos)
        box->setLookAndFeel (nullptr);

    // The popup is a child of the top-level component, not of this row, so it is detached there
    // before the row's unique_ptr deletes it.
    if (tagPopup != nullptr)
        if (auto* parent = tagPopup->getParentComponent())
            parent->removeChildComponent (tagPopup.get());
}

//==============================================================================
int Row::getTopStripHeight() const
{
    const auto r = item->list->rowHeightOf (item->closedHeightPercent);
    return std::min (r, getHeight());
}

// Lays out the top strip in h pixels and, if the row is taller than that, the tags and riffs below
// it. Since h is the smaller of r and the height, height > h holds just for a row taller than its
// closed height. Example with r = 40 and a row 160 high: h = 40, m = 12, v = 8, tags at y 48 to
// 72, riffs from 72 with height 84.
void Row::resized()
{
    const auto r = item->list->rowHeightOf (item->closedHeightPercent);
    const auto h = std::min (r, getHeight());
    const auto scrollBar = item->list->getViewport()->getScrollBarThickness();

    juce::FlexBox top;
    // The play button keeps its slot even while hidden, so names stay aligned between loaded and
    // other rows.
    top.items.add (juce::FlexItem (*playButton).withWidth (1.2f * (float) h).withFlex (0.0f, 1.0f));
    top.items.add (juce::FlexItem (*nameEditor).withFlex (1.0f, 1.0f, 0.0f).withHeight (0.6f * (float) h)
                       .withAlignSelf (juce::FlexItem::AlignSelf::center));

    // Hidden buttons are left out altogether, and the name field, the one item that grows, takes
    // their width.
    for (auto* button : { editButton.get(), loveButton.get(), eraseButton.get(), arrowButton.get() })
        if (button->isVisible())
            top.items.add (juce::FlexItem (*button).withWidth (0.7f * (float) h).withFlex (0.0f, 1.0f));

    top.performLayout (juce::Rectangle<int> (0, 0, std::max (0, getWidth() - scrollBar), h));

    nameEditor->setFont (KSFonts::bold (0.27f * (float) h, 0.1f));

    if (getWidth() > 0 && getHeight() > h)
    {
        // Must come before the boxes are shown: they start without items.
        ensureTagItems();

        const auto m = (3 * r) / 10;
        const auto v = r / 5;

        juce::FlexBox strip;

        for (auto& box : tagCombos)
        {
            // Each box takes 1 part and the gap after it 0.1, the last one included. A strip 330
            // wide gives boxes of 100 and gaps of 10.
            strip.items.add (juce::FlexItem (*box).withFlex (1.0f, 1.0f, 0.0f));
            strip.items.add (juce::FlexItem().withFlex (0.1f, 1.0f, 0.0f));
        }

        strip.performLayout (juce::Rectangle<int> (m, h + v, std::max (0, getWidth() - 2 * m),
                                                   std::max (0, std::min (getHeight() - h, r) - 2 * v)));

        // The riffs of the preset, below the tags in the rest of the open row.
        const auto riffTop = h + r - v;
        // riffTop equals the bottom of the tag strip when the open part is at least r high: h + v
        // + (r - 2v) = h + r - v. The max() calls keep a narrow or low row from giving negative
        // sizes.
        const auto riffArea = juce::Rectangle<int> (m, riffTop, std::max (0, getWidth() - 2 * m - scrollBar),
                                                    std::max (0, getHeight() - riffTop - v / 2));
        juce::FlexBox riffs;

        for (auto& riff : riffButtons)
            riffs.items.add (juce::FlexItem (*riff).withFlex (1.0f, 1.0f, 0.0f).withMargin ({ 0, (float) v / 2, 0, (float) v / 2 }));

        riffs.performLayout (riffArea);

        ensureTagPopupParent();

        if (auto* parent = tagPopup->getParentComponent())
        {
            // Centres the popup at 82 % by 62 % of its parent. For a parent of 1000 x 800 that is
            // x 90, y 152, 820 wide and 496 high.
            const auto pw = (float) parent->getWidth(), ph = (float) parent->getHeight();
            tagPopup->setBounds (juce::Rectangle<float> (pw / 2 - 0.82f * pw / 2, ph / 2 - 0.62f * ph / 2, 0.82f * pw, 0.62f * ph)
                                     .toNearestInt());
        }
    }
    else
    {
        // Empty bounds keep the tiles from being drawn or hit while the row is closed.
        for (auto& riff : riffButtons)
            riff->setBounds ({});
    }
}

// The name is painted here, not by the editor, which is visible during a rename alone. Its bounds
// are still laid out while hidden and serve as the text area.
void Row::paint (juce::Graphics& g)
{
    if (item->isSelected())
        g.fillAll (KSColours::presetManagerDarkBackground);

    const auto r = (float) item->list->rowBaseHeight * (float) item->closedHeightPercent * 0.01f;
    g.setColour (item->isLoaded ? KSPresetListColours::presetDropdownActiveTextColour
                                : KSPresetListColours::presetDropdownInactiveTextColour);
    g.setFont (KSFonts::bold (0.27f * r, 0.1f));

    const auto area = nameEditor->getBounds();
    const auto indent = (int) (0.3f * (float) area.getHeight());
    g.drawFittedText (getDisplayName(), area.getX() + indent, area.getY(), std::max (0, area.getWidth() - indent),
                      area.getHeight(), juce::Justification::centredLeft, 1, 1.0f);
}

void Row::ensureTagItems()
{
    // Filled when first shown: 3 x 68 menu items are most of what a row costs to make, and
    // the tree makes the rows in view on every rebuild, while only an open row shows them.
    if (tagCombos[0]->getNumItems() > 0)
        return;

    // Item ids are tag + 1 because JUCE reserves id 0 for "nothing selected";
    // preloadedPresetUpdated() uses the same offset. The three boxes are filled together, so the
    // test on the first one covers them all.
    for (auto& box : tagCombos)
        for (int tag = 0; tag < KSLook::presetTags.size(); ++tag)
            box->addItem (KSLook::presetTags[tag], tag + 1);
}

// Called from every layout of an open row, so it must be cheap to repeat: the popup is made once
// and moved only if the top-level component has changed since.
void Row::ensureTagPopupParent()
{
    juce::Component* top = item->list;

    // If the list has no parent yet, the list itself serves as the top; a later call moves the
    // popup up.
    while (top->getParentComponent() != nullptr)
        top = top->getParentComponent();

    if (tagPopup == nullptr)
    {
        // The callbacks may capture the row because the row owns the popup, so they can't outlive
        // it.
        tagPopup = std::make_unique<TagPopup>();
        tagPopup->onTagSelected = [this] (std::uint8_t tag) { tagChosen (tag); };
        tagPopup->onClose = [this]
        {
            // -1 means that no slot is being edited.
            editingTagSlot = -1;
            tagPopup->setVisible (false);
        };
        tagPopup->setVisible (false);
    }

    if (tagPopup->getParentComponent() != top)
    {
        if (auto* parent = tagPopup->getParentComponent())
            parent->removeChildComponent (tagPopup.get());

        top->addChildComponent (*tagPopup);
        // False brings it forward without taking the keyboard focus.
        tagPopup->toFront (false);
    }
}

//==============================================================================
void Row::startRename()
{
    // The text is set anew each time, since an earlier edit may have left something else in the
    // field. The field must be visible before it can take the focus.
    item->setSelected (true, true, juce::sendNotification);
    nameEditor->setText (getDisplayName(), true);
    nameEditor->setVisible (true);
    nameEditor->toFront (false);
    nameEditor->grabKeyboardFocus();
    nameEditor->selectAll();
}

// Turns the editor's text into a new id and renames the preset. On refusal the item keeps its old
// id and the field gets the old name back.
void Row::commitRename()
{
    // Hidden first, so that the focus loss this causes doesn't start a second commit.
    nameEditor->setVisible (false);

    const auto name = nameEditor->getText();
    // An id is one kind letter followed by the name: "Bass" becomes "UBass", and getDisplayName()
    // strips the letter again.
    const auto newId = "U" + name;

    // An unchanged name would otherwise be tried as a rename onto itself.
    if (newId == item->presetId)
        return;

    // The name becomes a file name: typed text has passed the field's filter, but text set
    // by the program has not, so it is checked as one file-name component here.
    if (! KSPresetManager::isSafePresetName (name))
    {
        item->list->manager.getPopupController().addPopupMessage (KSPopupType::presetSaveFailed, name, {});
        nameEditor->setText (getDisplayName(), false);
        return;
    }

    if (! presetManager->renamePreset (item->presetId, newId))
    {
        nameEditor->setText (getDisplayName(), false);
        return;
    }

    // Changed only after the manager has accepted the rename, so item and manager agree on the id.
    item->presetId = newId;
    auto* ownerList = item->list;

    // Without a search the row can stay, and its siblings are just sorted again. Sorting comes
    // first so that the scroll goes to the row's new place. With a search running, the list is
    // rebuilt instead.
    if (ownerList->searchText.isEmpty())
    {
        if (auto* parent = item->getParentItem())
        {
            KSPresetList::PresetComparator comparator;
            parent->sortSubItems (comparator);
        }

        ownerList->restoreOpennessState (ownerList->layoutRefreshState, false);
        ownerList->scrollToKeepItemVisible (item);
        repaint();
    }
    else
    {
        ownerList->updateContent (true); // deletes this row: the last thing done
    }
}

// Returns at once; the deletion happens in the popup's callback, by which time this row may be
// gone. The callback therefore holds a copy of the id and a SafePointer to the list, and nothing
// of the row.
void Row::confirmAndDelete()
{
    if (item->isFactory)
        return;

    auto& popups = item->list->manager.getPopupController();

    popups.addPopupMessage (KSPopupType::presetDeleteQuestion, getDisplayName(),
                            [pm = presetManager, id = item->presetId,
                             list = juce::Component::SafePointer<KSPresetList> (item->list)] (int result)
                            {
                                // Only Yes deletes; No, a closed popup or any other answer keeps it.
                                if (result != 1 || list == nullptr)
                                    return;

                                // The preset is removed and the manager refreshed before the list
                                // is rebuilt, so that the tree is made from the new content.
                                pm->removePreset (id, false);
                                pm->updateContent();
                                list->updateContent (false);
                            });
}

//==============================================================================
juce::String Row::getDragLabel (const juce::String& presetId)
{
    // The length tested includes the kind letter. An id of 31 characters shows its 30-character
    // name whole; one of 32 has a name of 31, shown as 29 characters plus "..".
    const auto name = presetId.substring (1);
    return presetId.length() <= 31 ? name : name.substring (0, 29) + "..";
}

// Each finger is a source of its own, and index 0 is the first. A second press while the first is
// held raises pressCount to 2, which starts the list's drag scrolling and sets dragStarted so that
// mouseDrag() won't start a preset drag.
void Row::mouseDown (const juce::MouseEvent& e)
{
    if (e.source.getIndex() == 0)
        item->setSelected (true, true, juce::sendNotification);

    ++pressCount;

    if (pressCount >= 2)
    {
        if (item->list->dragScroller != nullptr)
            item->list->dragScroller->beginTracking();

        dragStarted = true;
    }
}

void Row::mouseDrag (const juce::MouseEvent& e)
{
    if (e.source.getIndex() != 0 || pressCount != 1 || dragStarted)
        return;

    auto* ownerList = item->list;

    // The pointer must travel more than a tenth of the list's width before a press becomes a drag:
    // over 30 pixels for a list 300 wide. Shorter movements remain a click.
    if (juce::roundToInt (e.getDistanceFromDragStart()) <= (int) (0.1f * (float) ownerList->getWidth()))
        return;

    const auto r = (float) ownerList->rowBaseHeight * (float) item->closedHeightPercent * 0.01f;
    const auto n = ownerList->getNumSelectedItems();
    const auto left = (int) (1.2f * r);
    const auto width = std::max (0, std::max (0, ownerList->getWidth() - left) - (int) (2.0f * r));
    const auto height = (int) ((float) n * r);

    // An image needs at least one pixel each way, while a narrow list or an empty selection can
    // give 0.
    juce::Image dragImage (juce::Image::ARGB, std::max (1, width), std::max (1, height), true);
    juce::StringArray description;

    {
        juce::Graphics g (dragImage);
        g.fillAll (KSColours::controlInactive.withAlpha ((juce::uint8) 0x33));
        g.setFont (KSFonts::bold (0.27f * r, 0.1f));
        g.setColour (KSColours::whiteText.withAlpha ((juce::uint8) 0x80));

        int y = 0;

        for (int i = 0; i < n; ++i)
        {
            // The selection can hold tree items that are not presets; they get neither a label nor
            // an entry in the description.
            auto* selected = dynamic_cast<PresetItem*> (ownerList->getSelectedItem (i));

            if (selected == nullptr)
                continue;

            const auto rowHeight = std::min (height - y, (int) r);
            g.drawFittedText (getDragLabel (selected->presetId), left, y, width, rowHeight,
                              juce::Justification::centredLeft, 1, 1.0f);
            y += rowHeight;
            // Drop targets receive an array of strings, one per preset: "UBass" travels as
            // "pUBass".
            description.add ("p" + selected->presetId);
        }
    }

    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
    {
        // The negated pointer position puts the image's top-left corner on that of the row, so the
        // image doesn't jump to the pointer.
        const auto offset = -e.getPosition();
        container->startDragging (juce::var (description), this, juce::ScaledImage (dragImage, 1.0), false,
                                  &offset, &e.source);
    }

    // One press starts at most one drag, even if no drag container was found.
    dragStarted = true;
}

void Row::mouseUp (const juce::MouseEvent& e)
{
    if (e.source.getIndex() != 0)
        return;

    // The state is copied and reset before the early exits, so the next press starts from zero
    // whichever way this one ends.
    const auto presses = pressCount;
    const auto started = dragStarted;
    dragStarted = false;
    pressCount = 0;

    // A plain click, or a gesture with a second finger, has no drop to handle.
    if (presses != 1 || ! started)
        return;

    const auto screenPoint = e.getScreenPosition();
    auto& desktop = juce::Desktop::getInstance();
    juce::Component* under = nullptr;

    // The desktop keeps its windows from back to front, so counting down finds the frontmost one
    // under the pointer.
    for (int i = desktop.getNumComponents(); --i >= 0;)
    {
        auto* window = desktop.getComponent (i);

        if (window->isVisible() && window->getScreenBounds().contains (screenPoint))
        {
            under = window->getComponentAt (window->getLocalPoint (nullptr, screenPoint));
            break;
        }
    }

    if (under == nullptr)
        return; // released outside every window: nothing changes

    auto* ownerList = item->list;

    // A release over the list itself is no drop outside it.
    if (ownerList->getScreenBounds().contains (screenPoint))
        return;

    const auto id = under->getComponentID();

    // A drop on a component with one of these ids is left to that component, and without a shown
    // pack there is nothing the presets could leave.
    if (id == "pack" || id.startsWith ("sL")
        || presetManager->getBrowserFolder() != KSPresetManager::FolderId::Pack
        || presetManager->getBrowserPackIndex() < 0)
        return;

    juce::StringArray ids;

    for (int i = 0; i < ownerList->getNumSelectedItems(); ++i)
        if (auto* selected = dynamic_cast<PresetItem*> (ownerList->getSelectedItem (i)))
            ids.add (selected->presetId);

    removeDraggedFromShownPack (ids);
}

void Row::removeDraggedFromShownPack (const juce::StringArray&)
{
    // A drop beside every target may be a slip, so the presets leave the pack only after a
    // question; the popup catalogue has no such question yet, so the drag counts as
    // cancelled and nothing changes. removeFromShownPack() is what a Yes will run.
}

// Static because the rebuild at its end deletes rows, and because the answer to a question may
// arrive after the row that asked is gone. packIndex is the pack shown when the question was put;
// it is compared with the one shown now, so a late answer can't touch a different pack.
bool Row::removeFromShownPack (KSPresetList& list, const juce::StringArray& ids, std::int16_t packIndex)
{
    auto& pm = list.presetManager;
    const auto& packs = pm.getPacks();

    if (pm.getBrowserFolder() != KSPresetManager::FolderId::Pack || pm.getBrowserPackIndex() != packIndex
        || packIndex < 0 || packIndex >= (int) packs.size() || packs[(size_t) packIndex] == nullptr)
        return false; // another pack is shown by now

    auto& presets = packs[(size_t) packIndex]->presets;

    for (const auto& id : ids)
        presets.erase (id);

    // Saved before the rebuild, which deletes the rows.
    pm.saveContent();
    list.updateContent (false);
    return true;
}

void Row::mouseDoubleClick (const juce::MouseEvent&)
{
    // Read from the item up front, so that nothing of the row is needed once the calls below may
    // have deleted it.
    auto* ownerList = item->list;
    // Ends any preview before the preset is loaded.
    presetManager->previewPreset ({});
    presetManager->loadPreset (item->presetId, KSPresetManager::LoadingMode::Normal);

    // Either callback may rebuild the list and delete this row.
    juce::Component::SafePointer<KSPresetList> safeList (ownerList);

    if (ownerList->onPresetLoaded)
        ownerList->onPresetLoaded();

    if (safeList != nullptr && safeList->onPresetDoubleClicked)
        safeList->onPresetDoubleClicked();
}

bool Row::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::deleteKey)
    {
        // A factory row never adds its erase button, so it stays invisible and the key does
        // nothing there. triggerClick() posts the click, so confirmAndDelete() runs after this
        // handler has returned.
        if (eraseButton->isVisible() && eraseButton->getParentComponent() == this)
            eraseButton->triggerClick();

        // The key counts as handled even when there is nothing to delete, so it isn't passed on to
        // the parent components.
        return true;
    }

    return false;
}

//==============================================================================
void Row::loadedPresetChanged (const juce::String& id)
{
    // The id is that of the preset now loaded, whichever row it belongs to; the comparison lets
    // the old row drop its mark and the new one take it.
    item->isLoaded = id == item->presetId;
    playButton->setVisible (! item->isLoaded && ! item->isZeroState);
    repaint();
}

void Row::previewedPresetChanged (const juce::String& id)
{
    item->isPreviewed = id == item->presetId;
    // Set without notification, because this reports a change already made and must not act like a
    // click.
    playButton->setToggleState (item->isPreviewed, juce::dontSendNotification);
}

void Row::preloadedPresetUpdated (const juce::String& id)
{
    // Each row hears of every preloaded preset and ignores those of the others.
    if (id != item->presetId)
        return;

    const auto empty = presetManager->getPreloadedRiffIsEmpty();

    for (size_t i = 0; i < riffButtons.size(); ++i)
        riffButtons[i]->setItemName (empty[i]);

    const auto stored = presetManager->getPreloadedGenreTags();
    // The items must exist before one can be selected by id, and a closed row may not have filled
    // them yet.
    ensureTagItems();

    for (size_t k = 0; k < 3; ++k)
    {
        // A stored tag beyond the list falls back to tag 0, so the id always matches an item. With
        // 68 tags, 12 selects id 13, while 70 becomes 0 and selects id 1.
        tags[k] = stored[k] < KSLook::presetTags.size() ? stored[k] : 0;
        tagCombos[k]->setSelectedId (tags[k] + 1, juce::dontSendNotification);
    }
}
