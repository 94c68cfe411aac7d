#include "SettingsTestSupport.h"

#include "support/KSXDisplay.h"
#include "ui/settings/MidiMappingsModel.h"
#include "model/sequencer/KSMidiCommandList.h"
#include "ui/settings/MidiOutputComponent.h"

#include <gtest/gtest.h>

namespace
{
using namespace settingstest;

/** The page in a real window on the private X server. */
struct WindowRig : ModelRig
{
    WindowRig()
    {
        window.setBounds (20, 20, 800, 600);
        window.addToDesktop (0);
        window.setVisible (true);
        window.toFront (true);
        panel = std::make_unique<KSSettingsPanel> (model(), KSSettingsPanel::Form::plugin);
        panel->setBounds (window.getLocalBounds());
        window.addAndMakeVisible (*panel);
        pump (50);
    }

    ~WindowRig()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pump (20);
        panel.reset();
    }

    /** Opens the box's menu; returns the child that the page gained for it (menus open
        inside the page), or null.
    */
    juce::Component* openMenuOf (juce::ComboBox& box) const
    {
        const auto before = panel->getChildren();
        openPopup (box);
        pump (300);

        for (auto* child : panel->getChildren())
            if (! before.contains (child))
                return child;
        return nullptr;
    }

    kstest::ScopedImageStore images;
    juce::Component window;
    std::unique_ptr<KSSettingsPanel> panel;
};

void press (juce::Component& c, int key)
{
    c.keyPressed (juce::KeyPress (key));
    pump (30);
}
} // namespace

// In a real window the boxes' menus open inside the page, stay open, and a choice made in the
// menu reaches the MIDI manager.
TEST (KSSettingsPanelX11, menusOpenInsideThePageAndTheirChoiceReachesTheManager)
{
    KSTEST_REQUIRE_X_DISPLAY();
    WindowRig rig;

    auto& devices = rig.panel->getOutputRow (0).getDeviceBox();
    auto* menu = rig.openMenuOf (devices);
    ASSERT_TRUE (devices.isPopupActive()) << "the menu stays open";
    ASSERT_NE (menu, nullptr) << "the menu is a child of the page, not a window of its own";
    EXPECT_FALSE (menu->isOnDesktop());
    EXPECT_TRUE (rig.panel->getLocalBounds().contains (menu->getBounds()));

    // "--" is current: down to "Synth", then Return.
    press (*menu, juce::KeyPress::downKey);
    press (*menu, juce::KeyPress::returnKey);
    pump (100);
    EXPECT_FALSE (devices.isPopupActive());
    EXPECT_EQ (rig.midi().getOutputConnectionIdentifier (0), "A");
    EXPECT_EQ (devices.getText(), "Synth");
}

TEST (KSSettingsPanelX11, theMappingSelectorOpensAsAGridOfTheCurrentKind)
{
    KSTEST_REQUIRE_X_DISPLAY();
    WindowRig rig;
    const auto dice = midiCommandIdOf ("global-dice");
    rig.mapping().setKeyForCommandId (dice, 60);

    auto* row = dynamic_cast<MidiMappingsModel::MidiMappingComponent*> (rig.panel->mappingList->getComponentForRowNumber (3));
    ASSERT_NE (row, nullptr);
    auto* menu = rig.openMenuOf (row->selectorBox);
    ASSERT_TRUE (row->selectorBox.isPopupActive());
    EXPECT_EQ (row->selectorBox.getNumItems(), 129);
    ASSERT_NE (menu, nullptr);
    EXPECT_GT (menu->getWidth(), menu->getHeight() / 4) << "several columns";

    // The current note (C3) is highlighted first; one down is C#3.
    press (*menu, juce::KeyPress::downKey);
    press (*menu, juce::KeyPress::returnKey);
    pump (100);
    EXPECT_EQ (rig.mapping().getKeyForCommandId (dice), 61);
    EXPECT_EQ (row->selectorBox.getText(), "C#3");
}
