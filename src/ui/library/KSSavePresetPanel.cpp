/*
 * Takes a preset name and three genre tags from the user and saves the loaded sound under them.
 * The form's state is the text in nameEditor, the tags array and activeTagSelector, the slot the
 * popup is open for, or -1. A selector click opens the popup, whose choice goes into that slot and
 * closes it again; nothing is written until save(). save() checks the name, may ask a question,
 * and hands the id to saveAs(), which writes and then refreshes the list. Call prepareToShow()
 * before showing the form, since the constructor leaves the name empty.
 */
#include "KSSavePresetPanel.h"

#include "model/KSManager.h"
#include "model/KSPopupType.h"
#include "presets/KSPresetManager.h"
#include "ui/library/KSFileNameFilter.h"
#include "ui/library/KSPresetList.h"
#include "ui/library/KSSearchBox.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"

namespace
{
    // Lends a pointer only; the picture stays owned by the image table.
    const juce::Drawable* image (const char* name) { return KSImages::images().at (name).get(); }

    const juce::Colour formBackground { 0xff1f222cU };
    const juce::Colour mutedText { 0xffa2a7c5U };
    const juce::Colour lightText { 0xffc9ccdbU };
    const juce::Colour fieldBackground { 0xff323647U };
    const juce::Colour popupBorder { 0xff4c526bU };
    const juce::Colour popupInner { 0xff292c3aU };
    const juce::Colour popupHover { 0xff373b4eU };
}

//==============================================================================
void KSSavePresetPanel::TagSelector::paintButton (juce::Graphics& g, bool, bool)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (fieldBackground);
    g.fillRoundedRectangle (bounds, bounds.getHeight() * 0.1f);
    g.setColour (lightText);
    g.setFont (KSFonts::nexaBold (bounds.getHeight() * 0.4f, 0.1f));
    g.drawFittedText (text, getLocalBounds(), juce::Justification::centred, 1, 1.0f);
}

KSSavePresetPanel::TagPopupButton::TagPopupButton (const juce::String& name, std::uint8_t tagNumber)
    : juce::Button (name), tag (tagNumber), text (name)
{
    // JUCE flips the state on each click; selectorClicked() sets every button again when the popup
    // opens, so the flip is never relied on.
    setClickingTogglesState (true);
}

void KSSavePresetPanel::TagPopupButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    KSLibraryPopupLook::paintTagButton (g, *this, text, highlighted, popupBorder, popupHover, lightText, mutedText);
}

// Starts with the close button alone; the panel adds the tag buttons through addButton(), and
// their order there is their order in the grid.
KSSavePresetPanel::TagPopup::TagPopup() : closeButton ("", juce::DrawableButton::ImageFitted)
{
    closeButton.setImages (image ("close"), nullptr, image ("closedown"));
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);
}

void KSSavePresetPanel::TagPopup::addButton (const juce::String& tagName, std::uint8_t tag)
{
    auto button = std::make_unique<TagPopupButton> (tagName, tag);
    // onTagChosen is looked up at the click, not here, so it may be set after the buttons have
    // been added, as the panel's constructor does.
    button->onClick = [this, tag] {
        if (onTagChosen)
            onTagChosen (tag);
    };
    addAndMakeVisible (*button);
    buttons.push_back (std::move (button));
}

void KSSavePresetPanel::TagPopup::paint (juce::Graphics& g)
{
    KSLibraryPopupLook::paintFrame (g, getLocalBounds(), popupBorder, popupInner, lightText, "Genre");
}

void KSSavePresetPanel::TagPopup::resized()
{
    // The shared layout takes plain pointers; ownership stays with the buttons vector.
    std::vector<juce::Component*> list;
    for (auto& b : buttons)
        list.push_back (b.get());
    KSLibraryPopupLook::layout (*this, closeButton, list);
}

//==============================================================================
KSSavePresetPanel::KSSavePresetPanel (KSManager& model, KSPresetList* list)
    : manager (model),
      presetManager (&model.getPresetManager()),
      presetList (list),
      nameGenerator (presetnames::PresetNameGenerator::defaultConfig())
{
    buttonLook.backgroundOnColour = juce::Colour (0xff515771U);
    buttonLook.backgroundOffColour = popupBorder;
    buttonLook.textOnColour = lightText;
    buttonLook.textOffColour = lightText;
    buttonLook.fontHeightPercent = 36;
    buttonLook.cornerRadius = { tarn::RelSize::height, 10.0f };
    buttonLook.topBarWhenOn = false;
    buttonLook.bottomBarWhenOn = false;
    buttonLook.separatorWidthPercent = 0.0f;

    nameEditor = std::make_unique<juce::TextEditor>();
    nameEditor->setJustification (juce::Justification::centred);
    nameEditor->setColour (juce::TextEditor::backgroundColourId, fieldBackground);
    nameEditor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    nameEditor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    nameEditor->setColour (juce::TextEditor::textColourId, lightText);
    nameEditor->setColour (juce::TextEditor::highlightColourId, mutedText);
    nameEditor->setColour (juce::CaretComponent::caretColourId, lightText);
    // The true passes ownership of the filter to the editor, which deletes it.
    nameEditor->setInputFilter (new KSFileNameFilter (" -_()"), true);
    // saveButton is created further down; that works because the lambda looks it up when Return is
    // pressed. triggerClick() posts the click, so save() runs after the key event has been
    // handled.
    nameEditor->onReturnKey = [this] { saveButton->triggerClick(); };
    addAndMakeVisible (*nameEditor);

    randomNameButton = std::make_unique<KSDrawableButton> ("presetNameDice", juce::DrawableButton::ImageFitted);
    randomNameButton->setImages (image ("presetNameDiceDefault"), nullptr, image ("presetNameDiceClicked"));
    randomNameButton->imageMarginPercent = 18;
    randomNameButton->setTooltip ("Generate random preset name");
    randomNameButton->onClick = [this] { randomName(); };
    addAndMakeVisible (*randomNameButton);

    for (int i = 0; i < 3; ++i)
    {
        tagSelectors[(size_t) i] = std::make_unique<TagSelector>();
        tagSelectors[(size_t) i]->onClick = [this, i] { selectorClicked (i); };
        addAndMakeVisible (*tagSelectors[(size_t) i]);
    }

    // The popup gets no parent here. adoptPopup() puts it into the form's parent once there is
    // one.
    tagPopup = std::make_unique<TagPopup>();
    // Tag 0 stands for no tag and takes the first cell, so the loop starts at 1 and the tag
    // numbers are indices into KSLook::presetTags.
    tagPopup->addButton ("-", 0);

    for (int i = 1; i < KSLook::presetTags.size(); ++i)
        tagPopup->addButton (KSLook::presetTags[i], static_cast<std::uint8_t> (i));

    tagPopup->setVisible (false);
    tagPopup->onTagChosen = [this] (std::uint8_t tag) {
        // With no slot open the index is -1, which must not reach the array.
        if (activeTagSelector < 0 || activeTagSelector > 2)
            return;

        tags[(size_t) activeTagSelector] = tag;
        closeTagPopup();
    };
    tagPopup->onClose = [this] { closeTagPopup(); };

    saveButton = std::make_unique<juce::TextButton> ("SAVE");
    // The button keeps only a pointer to the look, so the look has to be a member that lives as
    // long as the button uses it.
    saveButton->setLookAndFeel (&buttonLook);
    saveButton->onClick = [this] { save(); };
    addAndMakeVisible (*saveButton);

    closeButton = std::make_unique<KSDrawableButton> ("", juce::DrawableButton::ImageFitted);
    closeButton->setImages (image ("close"), nullptr, image ("closedown"));
    closeButton->imageMarginPercent = 30;
    addAndMakeVisible (*closeButton);

    updateTagSelectors();
}

KSSavePresetPanel::~KSSavePresetPanel()
{
    // JUCE wants a look detached from its components before it is destroyed.
    saveButton->setLookAndFeel (nullptr);

    // The popup sits in the parent's child list, not in the form's, so it is taken out of there
    // before its unique_ptr deletes it.
    if (auto* parent = tagPopup->getParentComponent())
        parent->removeChildComponent (tagPopup.get());
}

// An id is one letter for the kind followed by the name. "FDeep" gives "Deep (edit)", because
// save() refuses a factory name; "UDeep" gives "Deep", which leads to the overwrite question. With
// no preset loaded the proposal is empty.
juce::String KSSavePresetPanel::proposedName (const juce::String& loadedId)
{
    if (loadedId.isEmpty())
        return {};

    return loadedId.substring (1) + (loadedId.startsWithChar ('F') ? " (edit)" : "");
}

void KSSavePresetPanel::prepareToShow()
{
    nameEditor->setText (proposedName (presetManager->getLoadedPreset()), true);
    nameEditor->toFront (false);

    // JUCE can give the keyboard focus only to a component that is on screen.
    if (nameEditor->isShowing())
        nameEditor->grabKeyboardFocus();

    nameEditor->selectAll();
    tags = presetManager->getLoadedGenreTags();
    // Comes after the tags are loaded, because it ends by writing them into the selectors. It also
    // drops a popup left open from an earlier use.
    closeTagPopup();
}

void KSSavePresetPanel::updateTagSelectors()
{
    for (size_t i = 0; i < 3; ++i)
    {
        // A tag number beyond the known list is shown as "-", but the number itself stays in tags.
        tagSelectors[i]->text = tags[i] < KSLook::presetTags.size() ? KSLook::presetTags[tags[i]] : juce::String ("-");
        tagSelectors[i]->repaint();
    }
}

void KSSavePresetPanel::closeTagPopup()
{
    // Also makes a choice arriving after this harmless, as onTagChosen ignores slot -1. The
    // refresh at the end is what brings a newly chosen tag into its selector.
    activeTagSelector = -1;
    tagPopup->setVisible (false);
    updateTagSelectors();
}

std::unordered_set<std::string> KSSavePresetPanel::collectExistingDisplayNames() const
{
    std::unordered_set<std::string> names;

    const auto collect = [&names] (const KSPresetManager::PresetList& ids) {
        for (const auto& id : ids)
        {
            // Strips the kind letter: "FDeep" and "UDeep" both give "Deep" and so share one entry.
            // An id of fewer than two characters, or with another first letter, is taken whole.
            auto name = id.length() < 2 ? id : ((id.startsWithChar ('F') || id.startsWithChar ('U')) ? id.substring (1) : id);
            name = name.trim();

            if (name.isNotEmpty())
                names.insert (name.toStdString());
        }
    };

    // Both kinds count as taken: save() would refuse a factory name and ask about a user's.
    collect (presetManager->getFactoryPresets());
    collect (presetManager->getUserPresets());
    return names;
}

void KSSavePresetPanel::randomName()
{
    presetnames::PresetNameGenerator::Options options;
    options.style = "any";
    options.maxLength = 32;
    options.maxAttempts = 128;
    options.allowNumbers = true;

    const auto name = nameGenerator.generateUnique (collectExistingDisplayNames(), options);
    // Only the field changes, without a change notification; the user still has to save, and
    // save() checks this name like a typed one.
    nameEditor->setText (juce::String::fromUTF8 (name.c_str()), false);
    nameEditor->toFront (false);

    if (nameEditor->isShowing())
        nameEditor->grabKeyboardFocus();

    nameEditor->selectAll();
}

void KSSavePresetPanel::selectorClicked (int slot)
{
    // Must come before the bounds are set, since updateTagPopupBounds() does nothing while the
    // popup has no parent.
    adoptPopup();

    // Clicking the open slot again closes the popup; clicking another slot moves the open popup
    // over to it.
    if (slot == activeTagSelector && tagPopup->isVisible())
    {
        closeTagPopup();
        return;
    }

    activeTagSelector = slot;
    updateTagPopupBounds();
    tagPopup->selectedTag = tags[(size_t) slot];

    // No notification, or JUCE would run onClick and the popup would report a choice by itself.
    for (auto& b : tagPopup->buttons)
        b->setToggleState (b->tag == tagPopup->selectedTag, juce::dontSendNotification);

    tagPopup->repaint();
    tagPopup->setVisible (true);
    tagPopup->toFront (false);
    updateTagSelectors();
}

void KSSavePresetPanel::save()
{
    const auto name = nameEditor->getText().trim();

    // An empty or all-blank name is ignored without a message.
    if (name.isEmpty())
        return;

    auto& popups = manager.getPopupController();

    // Whatever put the name into the field (typing, the proposal, the generator), it becomes
    // a file name: the library's own check decides.
    if (! KSPresetManager::isSafePresetName (name))
    {
        popups.addPopupMessage (KSPopupType::presetSaveFailed, name, {});
        return;
    }

    // Checked before the user presets, as a factory name is refused outright and never offered for
    // overwriting. Case does not help here either: "deep" is refused when "FDeep" exists.
    if (presetManager->getFactoryPresets().count ("F" + name) > 0)
    {
        popups.addPopupMessage (KSPopupType::presetAlreadyExists, name, {});
        return;
    }

    // The id sets ignore case: a stored "Udeep" answers for "UDeep". Its own id is kept, so
    // the stored file is the one overwritten, never a second file beside it.
    const auto& users = presetManager->getUserPresets();
    const auto stored = users.find ("U" + name);

    if (stored != users.end())
    {
        // Copied, because the iterator may no longer be valid when the question is answered.
        const auto storedId = *stored;
        // The form may be deleted while the question is open; the SafePointer then turns null and
        // the answer is dropped. Any result but 1 leaves the form and the stored preset as they
        // are.
        juce::Component::SafePointer<KSSavePresetPanel> safe (this);
        popups.addPopupMessage (KSPopupType::presetOverwriteQuestion, name, [safe, storedId, name] (int result) {
            if (result == 1 && safe != nullptr)
                safe->saveAs (storedId, name);
        });
        return;
    }

    saveAs ("U" + name, name);
}

// The id decides which preset is written: typing "deep" over a stored "UDeep" arrives here as
// "UDeep", while a new name arrives as "U" plus the name.
void KSSavePresetPanel::saveAs (const juce::String& id, const juce::String&)
{
    // A failed write is reported by the library itself (popup 7); the form stays open.
    if (! presetManager->savePreset (id, tags))
        return;

    // The manager is updated before the list view; the view is optional and may be null.
    presetManager->updateContent();

    if (presetList != nullptr)
        presetList->updateContent (true);

    // Without a callback the form closes just as if the user had clicked the close button.
    if (onPresetSaved)
        onPresetSaved();
    else
        closeButton->triggerClick();
}

void KSSavePresetPanel::visibilityChanged()
{
    // Hiding the form does not hide the popup, which is its sibling, so it is closed here.
    if (! isVisible())
        closeTagPopup();
}

// Moves the popup into the form's current parent. It is called from several places and does
// nothing when the form has no parent or the popup is already there.
void KSSavePresetPanel::adoptPopup()
{
    auto* parent = getParentComponent();

    if (parent == nullptr || tagPopup->getParentComponent() == parent)
        return;

    if (auto* old = tagPopup->getParentComponent())
        old->removeChildComponent (tagPopup.get());

    // addAndMakeVisible() would open a closed popup, so the earlier state is kept and put back.
    const bool wasVisible = tagPopup->isVisible();
    parent->addAndMakeVisible (*tagPopup);
    tagPopup->setVisible (wasVisible);
    tagPopup->toFront (false);
}

// JUCE also calls this when a component further up is moved, in which case the parent is unchanged
// and only the bounds are worked out again.
void KSSavePresetPanel::parentHierarchyChanged()
{
    adoptPopup();
    updateTagPopupBounds();
}

void KSSavePresetPanel::updateTagPopupBounds()
{
    auto* parent = tagPopup->getParentComponent();

    if (parent == nullptr)
        return;

    const auto form = getBoundsInParent().toFloat();
    // Sized from the form but centred in the parent: a form of 400 x 200 gives a popup of 472 x
    // 520.
    const auto w = form.getWidth() * 1.18f, h = form.getHeight() * 2.6f;
    const auto centre = parent->getLocalBounds().toFloat().getCentre();
    tagPopup->setBounds (juce::Rectangle<float> (centre.x - w / 2.0f, centre.y - h / 2.0f, w, h).toNearestInt());
}

void KSSavePresetPanel::resized()
{
    const auto W = static_cast<float> (getWidth());
    const auto H = static_cast<float> (getHeight());
    auto a = juce::Rectangle<float> (W * 0.15f, H * 0.15f, W * 0.7f, H * 0.7f);
    // Takes a strip off the top of what is left and never more than is left, so a very small form
    // gives empty strips, not negative ones.
    const auto cut = [&a] (float h) { return a.removeFromTop (juce::jmin (h, a.getHeight())); };

    // Left empty below the heading. In a form of 600 x 400 the area starts at y = 60, this strip
    // ends at 116, the name row at 172, and the tag row runs from 188 to 260 before it is reduced
    // by 10 at top and bottom.
    cut (H * 0.14f);
    auto nameRow = cut (H * 0.14f);
    const auto side = juce::jmin (a.getWidth(), nameRow.getHeight());
    randomNameButton->setBounds (nameRow.removeFromRight (side).toNearestInt());
    nameRow.removeFromRight (juce::jmin (nameRow.getWidth(), a.getWidth() * 0.01f));
    nameEditor->setBounds (nameRow.toNearestInt());
    nameEditor->applyFontToAllText (KSFonts::bold (static_cast<float> (nameEditor->getHeight()) * 0.4f, 0.1f));

    cut (H * 0.04f);
    auto tagRow = cut (H * 0.18f);
    tagRow = tagRow.reduced (0.0f, juce::jmin (tagRow.getHeight() / 2.0f, H * 0.025f));
    // Three selectors of 32 percent leave 4 percent for the two gaps: a width of 420 gives 134.4
    // each and gaps of 8.4. The outer two are set against the edges and the middle one is centred
    // between them.
    const auto sw = a.getWidth() * 0.32f;
    tagSelectors[0]->setBounds (tagRow.withWidth (sw).toNearestInt());
    tagSelectors[2]->setBounds (tagRow.withLeft (tagRow.getRight() - sw).toNearestInt());
    const auto middle = tagRow.withLeft (tagRow.getX() + sw).withRight (tagRow.getRight() - sw);
    tagSelectors[1]->setBounds (middle.withSizeKeepingCentre (sw, tagRow.getHeight()).toNearestInt());

    const auto sh = juce::jmin (a.getHeight(), H * 0.16f);
    saveButton->setBounds (juce::Rectangle<float> (a.getX(), a.getBottom() - sh, a.getWidth(), sh).toNearestInt());
    closeButton->setBounds (juce::Rectangle<float> (W * 0.924f, H * 0.037f, H * 0.16f, H * 0.16f).toNearestInt());

    adoptPopup();
    // The popup's size follows the form's, so it has to be worked out again after each resize.
    updateTagPopupBounds();
}

void KSSavePresetPanel::paint (juce::Graphics& g)
{
    const auto W = static_cast<float> (getWidth());
    const auto H = static_cast<float> (getHeight());
    g.setColour (formBackground);
    g.fillRect (0.0f, 0.0f, W, juce::jmin (H, H * 0.9885f));
    g.setColour (mutedText);
    g.setFont (KSFonts::nexaBold (H * 0.0716f, 0.1f));
    g.drawText ("Save New Preset", juce::Rectangle<float> (0.0f, H * 0.11f, W, H * 0.1f), juce::Justification::centred, true);
}
