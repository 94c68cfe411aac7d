#pragma once

#include "model/KSManager.h"
#include "presets/KSPresetManager.h"
#include "ui/look/KSDrawableButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KSPresetList;

/**
    The name of the loaded preset in the header's preset bar: the id without its folder
    letter, names of 22 characters or more cut to 19 + "..". Follows loads; a preview leaves
    it showing the loaded preset. The editor listens to its clicks (it opens the library).
*/
class PresetButton : public juce::TextButton,
                     public KSPresetManager::Listener
{
public:
    explicit PresetButton (KSPresetManager& library);
    ~PresetButton() override;

    void paintButton (juce::Graphics&, bool, bool) override;
    void loadedPresetChanged (const juce::String& id) override;
    void previewedPresetChanged (const juce::String&) override  { repaint(); }

    /** Shows the name of a preset id. */
    void setPresetName (const juce::String& presetId);

    /** The text shown for an id. Pure. */
    static juce::String displayNameFor (const juce::String& presetId);

    KSPresetManager& presetManager;
};

/**
    The heart of the preset bar: the favourite mark of the loaded preset; a click marks or
    unmarks it. Follows loads and favourite changes made anywhere (the library's rows).
*/
class FavoriteButton : public KSDrawableButton,
                       public KSPresetManager::Listener
{
public:
    explicit FavoriteButton (KSPresetManager& library);
    ~FavoriteButton() override;

    void clicked() override;
    void loadedPresetChanged (const juce::String& id) override;
    void favoritePresetsUpdated() override;

    KSPresetManager& presetManager;
};

/**
    The preset bar of the editor's header: previous, the loaded preset's name, next, the
    favourite heart and save. Previous and next step through the shared preset list's rows
    (KSPresetList::loadNextPreset), following the library page's folder and filter even
    while the page is closed. The name and save buttons' clicks are the editor's (it
    registers as their listener). Message thread only.
*/
class KSPresetController : public juce::Component,
                           public KSManager::Listener
{
public:
    /** The list must outlive the bar (the library page owns it). */
    KSPresetController (KSManager& model, KSPresetList* list);
    ~KSPresetController() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    KSManager& manager;
    KSPresetList* presetList;

    std::unique_ptr<KSDrawableButton> previousButton;
    std::unique_ptr<PresetButton> presetButton;
    std::unique_ptr<KSDrawableButton> nextButton;
    std::unique_ptr<FavoriteButton> favoriteButton;
    std::unique_ptr<KSDrawableButton> saveButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSPresetController)
};
