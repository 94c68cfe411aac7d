#include "ui/settings/MidiInputsModel.h"

#include "standalone/host/KSStandaloneHolder.h"
#include "ui/look/KSFonts.h"
#include "ui/settings/SettingsPalette.h"

void MidiInputsModel::attach (KSStandaloneHolder& holderToUse)
{
    holder = &holderToUse;
    attachInputs (*holderToUse.midiInputs, holderToUse.player);
}

void MidiInputsModel::attachInputs (KSStandaloneMidiInputs& inputs, juce::MidiInputCallback& player)
{
    midiInputs = &inputs;
    inputPlayer = &player;
}

void MidiInputsModel::showAudioStatus (juce::ListBox& list) const
{
    const auto status = holder != nullptr ? holder->getAudioStatus() : juce::String();

    if (status.isEmpty())
    {
        list.setHeaderComponent (nullptr);
        return;
    }

    auto line = std::make_unique<juce::Label> ("audioStatus", "No audio output: " + status);
    line->setColour (juce::Label::textColourId, KSSettingsPalette::text);
    line->setMinimumHorizontalScale (0.5f);
    line->setSize (list.getWidth(), list.getRowHeight());
    list.setHeaderComponent (std::move (line));
}

int MidiInputsModel::getNumRows()
{
    return midiInputs != nullptr ? midiInputs->getAvailableInputs().size() : 0;
}

juce::Component* MidiInputsModel::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    const auto inputs = midiInputs != nullptr ? midiInputs->getAvailableInputs() : juce::Array<juce::MidiDeviceInfo>();

    if (row < 0 || row >= inputs.size())
    {
        delete existing;
        return nullptr;
    }

    auto* button = dynamic_cast<MidiInputButton*> (existing);

    if (button == nullptr)
    {
        delete existing;
        button = new MidiInputButton();
    }

    const auto device = inputs.getReference (row);

    if (button->getButtonText() != device.name)
    {
        button->setButtonText (device.name);
        button->repaint();
    }

    button->setToggleState (midiInputs->isEnabled (device.identifier), juce::dontSendNotification);

    button->onClick = [this, button, identifier = device.identifier]
    { midiInputs->setEnabled (identifier, button->getToggleState(), *inputPlayer); };

    return button;
}

MidiInputsModel::MidiInputButton::MidiInputButton()
{
    setClickingTogglesState (true);
}

void MidiInputsModel::MidiInputButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto m = w * 3.0f / 100.0f;
    const auto wi = juce::jmax (0.0f, w - 2.0f * m);
    const auto k = juce::jmin (wi * 11.0f / 100.0f, wi);
    const auto top = h * 15.0f / 100.0f;
    const auto hi = juce::jmax (0.0f, h - 2.0f * top);

    g.setColour (getToggleState() ? KSSettingsPalette::rim : KSSettingsPalette::body);
    g.fillRoundedRectangle ({ m + w / 100.0f, top, juce::jmax (0.0f, k - 2.0f * w / 100.0f), hi }, hi * 10.0f / 100.0f);

    KSSettingsPalette::drawLabel (g, getButtonText(), juce::Rectangle<float> (m + k, top, wi - k, hi).toNearestInt(),
                                  hi * 40.0f / 100.0f, KSSettingsPalette::text);
}
