/*
 * Shows the loaded preset's name and favourite mark in a bar of five buttons and turns clicks into
 * library actions. The name button and the heart listen to the preset manager themselves, so a
 * load or a favourite change reaches them without passing through the bar. The arrows go through
 * the preset list, whose rows set the stepping order. The constructor fills in the first name and
 * mark itself, because the listeners hear only later changes.
 */
#include "KSPresetController.h"

#include "ui/library/KSPresetList.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"

//==============================================================================
PresetButton::PresetButton (KSPresetManager& library)
    : presetManager (library)
{
    presetManager.getListeners().add (this);
}

PresetButton::~PresetButton()
{
    presetManager.getListeners().remove (this);
}

// The folder letter counts towards the length: an id of 21 characters shows its 20-character name
// whole, while one of 22 shows characters 1 to 19 and "..". An empty id gives an empty text.
juce::String PresetButton::displayNameFor (const juce::String& presetId)
{
    const auto length = presetId.length(); // code points

    if (length < 22)
        return presetId.substring (1);

    return presetId.substring (1, 20) + "..";
}

void PresetButton::setPresetName (const juce::String& presetId)
{
    setButtonText (displayNameFor (presetId));
}

void PresetButton::loadedPresetChanged (const juce::String& id)
{
    setPresetName (id);
}

void PresetButton::paintButton (juce::Graphics& g, bool, bool)
{
    g.setColour (juce::Colour (0xffc9ccdbU));
    g.setFont (KSFonts::bold (35.0f * (float) getHeight() / 100.0f, 0.1f));
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1);
}

//==============================================================================
FavoriteButton::FavoriteButton (KSPresetManager& library)
    : KSDrawableButton ({}, juce::DrawableButton::ImageFitted)
    , presetManager (library)
{
    presetManager.getListeners().add (this);
}

FavoriteButton::~FavoriteButton()
{
    presetManager.getListeners().remove (this);
}

void FavoriteButton::clicked()
{
    // JUCE flips the toggle state before it calls clicked(), so getToggleState() is already the
    // mark the user asked for.
    presetManager.setFavorite (presetManager.getLoadedPreset(), getToggleState());
}

void FavoriteButton::loadedPresetChanged (const juce::String& id)
{
    // Without dontSendNotification the change would count as a click and run clicked(), writing
    // the favourite back to the manager.
    setToggleState (presetManager.getFavoritePresets().count (id) > 0, juce::dontSendNotification);
}

void FavoriteButton::favoritePresetsUpdated()
{
    loadedPresetChanged (presetManager.getLoadedPreset());
}

//==============================================================================
KSPresetController::KSPresetController (KSManager& model, KSPresetList* list)
    : manager (model)
    , presetList (list)
{
    auto& library = manager.getPresetManager();
    const auto& images = KSImages::images();

    presetButton = std::make_unique<PresetButton> (library);
    presetButton->setPresetName (library.getLoadedPreset());
    presetButton->setTooltip ("Open Library Manager");
    addAndMakeVisible (*presetButton);

    // Capturing images by reference holds because this lambda runs only inside the constructor;
    // the click handler lives on with the button and so takes delta by value.
    const auto makeArrow = [this, &images] (const char* inactive, const char* active, std::int8_t delta, const char* tooltip)
    {
        auto arrow = std::make_unique<KSDrawableButton> (juce::String(), juce::DrawableButton::ImageFitted);
        arrow->setImages (images.at (inactive).get(), nullptr, images.at (active).get());
        arrow->imageMarginPercent = 30;
        arrow->onClick = [this, delta]
        {
            // Without a list the arrows stay visible but do nothing.
            if (presetList != nullptr)
                presetList->loadNextPreset (delta);
        };
        arrow->setTooltip (tooltip);
        addAndMakeVisible (*arrow);
        return arrow;
    };

    previousButton = makeArrow ("ArrowLightLeftInactive", "ArrowLightLeftActive", -1, "Load the previous available preset.");
    nextButton = makeArrow ("ArrowLightRightInactive", "ArrowLightRightActive", 1, "Load next available preset.");

    favoriteButton = std::make_unique<FavoriteButton> (library);
    favoriteButton->imageMarginPercent = 30;
    favoriteButton->setToggleState (library.getFavoritePresets().count (library.getLoadedPreset()) > 0, juce::dontSendNotification);
    // JUCE's order is normal, over, down, disabled, then the same four for the toggled-on state,
    // so the fifth image is the heart of a marked preset.
    favoriteButton->setImages (images.at ("loveInactive").get(), nullptr, nullptr, images.at ("loveInactive").get(),
                               images.at ("loveActive").get());
    favoriteButton->setClickingTogglesState (true);
    favoriteButton->setTooltip ("Mark loaded preset as Favorite.");
    addAndMakeVisible (*favoriteButton);

    saveButton = std::make_unique<KSDrawableButton> (juce::String(), juce::DrawableButton::ImageFitted);
    saveButton->imageMarginPercent = 32;
    saveButton->setImages (images.at ("downloadinactive").get(), nullptr, images.at ("downloadactive").get());
    saveButton->setTooltip ("Open Save Preset Manager.");
    addAndMakeVisible (*saveButton);

    manager.addListener (this);
}

KSPresetController::~KSPresetController()
{
    // Unregistered before the buttons go, so no manager callback can arrive at a half-dismantled
    // bar.
    manager.removeListener (this);
    saveButton.reset();
    favoriteButton.reset();
    nextButton.reset();
    presetButton.reset();
    previousButton.reset();
}

void KSPresetController::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff3c4055U));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 15.0f * (float) getHeight() / 100.0f);
}

void KSPresetController::resized()
{
    juce::FlexBox box;
    const auto icon = [] (juce::Component& c) { return juce::FlexItem (c).withFlex (12.0f, 1.0f); };

    box.items.add (icon (*previousButton));
    // The name keeps 47 % of the width and the four icons share the rest equally: at 400 pixels
    // that is 188 for the name and 53 for each icon.
    box.items.add (juce::FlexItem (*presetButton).withWidth (47.0f * (float) getWidth() / 100.0f).withFlex (0.0f, 1.0f));
    box.items.add (icon (*nextButton));
    box.items.add (icon (*favoriteButton));
    box.items.add (icon (*saveButton));
    box.performLayout (getLocalBounds());
}
