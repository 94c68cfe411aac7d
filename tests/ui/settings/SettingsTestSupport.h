#pragma once

#include "audio/KSProcessor.h"
#include "midi/KSMidiDevices.h"
#include "midi/KSMidiManager.h"
#include "model/KSManager.h"
#include "ui/settings/KSSettingsPanel.h"
#include "ui/support/KSHeadlessDesktop.h"
#include "ui/support/KSScopedImageStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace settingstest
{
/** Two inputs ("Keys In" I1, "Pads In" I2) and two outputs ("Synth" A, "Drums" B); records what
    is opened and closed. Identifiers in failing do not open.
*/
struct FakeWorld
{
    juce::Array<juce::MidiDeviceInfo> inputs { juce::MidiDeviceInfo ("Keys In", "I1"), juce::MidiDeviceInfo ("Pads In", "I2") };
    juce::Array<juce::MidiDeviceInfo> outputs { juce::MidiDeviceInfo ("Synth", "A"), juce::MidiDeviceInfo ("Drums", "B") };
    juce::StringArray failing;
    std::vector<std::string> events;

    std::vector<std::string> take()
    {
        auto taken = std::move (events);
        events.clear();
        return taken;
    }
};

class FakeOutput final : public KSMidiOutputDevice
{
public:
    FakeOutput (FakeWorld& w, const juce::String& id) : world (w), identifier (id.toStdString()) { world.events.push_back ("open " + identifier); }
    ~FakeOutput() override { world.events.push_back ("close " + identifier); }

    void sendMessageNow (const juce::MidiMessage&) override {}
    void sendBlockOfMessages (const juce::MidiBuffer&, double, double) noexcept override {}
    void startBackgroundThread() override {}
    void stopBackgroundThread (int) override {}

private:
    FakeWorld& world;
    const std::string identifier;
};

class FakeDevices final : public KSMidiDevices
{
public:
    explicit FakeDevices (FakeWorld& w) : world (w) {}

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override  { return world.inputs; }
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override { return world.outputs; }

    std::unique_ptr<KSMidiOutputDevice> openOutput (const juce::String& identifier) override
    {
        if (world.failing.contains (identifier))
        {
            world.events.push_back ("failed " + identifier.toStdString());
            return nullptr;
        }

        return std::make_unique<FakeOutput> (world, identifier);
    }

private:
    FakeWorld& world;
};

/** Runs the message loop for a while (posted calls, asynchronous change notifications). */
inline void pump (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** A plug-in processor with the fake devices. */
struct ModelRig
{
    ModelRig() : processor (KSProcessor::Deliverable::plugin, std::make_unique<FakeDevices> (world)) {}

    KSManager& model()        { return processor.getManager(); }
    KSMidiManager& midi()     { return model().getMidiManager(); }
    KSMidiMapping& mapping()  { return midi().getMapping(); }

    FakeWorld world;
    KSProcessor processor;
};

/** The page in a window that is "on the desktop" (so menus open), at width x height. */
struct PanelRig : ModelRig
{
    explicit PanelRig (KSSettingsPanel::Form form = KSSettingsPanel::Form::plugin, int width = 800, int height = 600)
        : window (width, height)
    {
        panel = std::make_unique<KSSettingsPanel> (model(), form);
        panel->setBounds (0, 0, width, height);
        window.addAndMakeVisible (*panel);
    }

    ~PanelRig()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        panel.reset();
    }

    kstest::ScopedImageStore images;
    kstest::HeadlessDesktopComponent window;
    std::unique_ptr<KSSettingsPanel> panel;
};

/** The texts of a box's items, in order. */
inline juce::StringArray itemTexts (const juce::ComboBox& box)
{
    juce::StringArray texts;
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add (box.getItemText (i));
    return texts;
}

/** Opens the box's menu as a click would. The box takes the keyboard focus first: a menu
    closes itself when no component of the process has the focus.
*/
inline void openPopup (juce::ComboBox& box)
{
    box.grabKeyboardFocus();
    box.showPopup();
}

/** Chooses the item at index as the user would (asynchronous change notification), then runs
    the message loop so that the change handler runs.
*/
inline void choose (juce::ComboBox& box, int index)
{
    box.setSelectedItemIndex (index, juce::sendNotificationAsync);
    pump();
}
} // namespace settingstest
