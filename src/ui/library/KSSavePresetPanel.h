#pragma once

#include "presets/KSPresetNames.h"
#include "ui/look/KSDrawableButton.h"
#include "ui/look/KSPlainButtonLAF.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class KSManager;
class KSPresetList;
class KSPresetManager;

/**
    The library page's save form: a name field (proposed from the loaded preset, or drawn by
    the name generator), three genre-tag selectors that open a grid of every tag, "SAVE" and a
    close button. The tag popup is a child of the form's parent, so it may reach beyond the
    form. Saving checks the name as the library checks file names, refuses a factory name
    (popup 8), asks before overwriting a user preset (popup 17; a name that differs from the
    stored one only in case overwrites that file) and reports a failed write (popup 7).
    Message thread.
*/
class KSSavePresetPanel : public juce::Component
{
public:
    class TagSelector : public juce::Button
    {
    public:
        TagSelector() : juce::Button ("savePresetTagSelector") {}
        juce::String text;

    protected:
        void paintButton (juce::Graphics&, bool, bool) override;
    };

    class TagPopupButton : public juce::Button
    {
    public:
        TagPopupButton (const juce::String& name, std::uint8_t tagNumber);
        std::uint8_t tag;
        juce::String text;

    protected:
        void paintButton (juce::Graphics&, bool, bool) override;
    };

    class TagPopup : public juce::Component
    {
    public:
        TagPopup();
        void paint (juce::Graphics&) override;
        void resized() override;
        void addButton (const juce::String& tagName, std::uint8_t tag);

        std::function<void (std::uint8_t)> onTagChosen;
        std::function<void()> onClose;
        std::uint8_t selectedTag = 0;
        KSDrawableButton closeButton;
        std::vector<std::unique_ptr<TagPopupButton>> buttons;
    };

    KSSavePresetPanel (KSManager& model, KSPresetList* list);
    ~KSSavePresetPanel() override;

    /** Fills the form from the loaded preset: proposed name (all selected), its tags. */
    void prepareToShow();
    void updateTagSelectors();
    void updateTagPopupBounds();
    std::unordered_set<std::string> collectExistingDisplayNames() const;

    /** The proposal for a loaded preset id: the name, with " (edit)" for a factory preset. */
    static juce::String proposedName (const juce::String& loadedId);

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onPresetSaved;
    KSManager& manager;
    KSPresetManager* presetManager;
    KSPresetList* presetList;
    KSPlainButtonLAF buttonLook;
    presetnames::PresetNameGenerator nameGenerator;
    std::unique_ptr<juce::TextEditor> nameEditor;
    std::unique_ptr<KSDrawableButton> randomNameButton;
    std::array<std::unique_ptr<TagSelector>, 3> tagSelectors;
    std::unique_ptr<TagPopup> tagPopup;
    std::array<std::uint8_t, 3> tags {};
    int activeTagSelector = -1;
    std::unique_ptr<juce::TextButton> saveButton;
    std::unique_ptr<KSDrawableButton> closeButton;

private:
    void randomName();
    void selectorClicked (int slot);
    void closeTagPopup();
    void save();
    void saveAs (const juce::String& id, const juce::String& name);
    void adoptPopup();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSSavePresetPanel)
};
