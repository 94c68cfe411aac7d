/*
 * Builds one toggle row per MIDI input device and passes clicks on to the attached inputs object.
 * The device list is not cached: the row count and every row refresh ask for it again, so the list
 * box must be refreshed after attach() and after a device change. The status line is separate from
 * the rows and lives in the list's header.
 */
#include "ui/settings/MidiInputsModel.h"

#include "ui/look/KSFonts.h"
#include "ui/settings/SettingsPalette.h"

namespace
{
/** The share of a row's height that its name's font takes (a row draws its name at 40 % of
    the 70 % of its height left between its margins).
*/
constexpr float rowFontPercent = 28.0f;
} // namespace

// Keeps plain pointers, so both objects must outlive their use here. They are set together, which
// lets a row's click handler use both unchecked: no row exists before this call.
void MidiInputsModel::attach (KSStandaloneMidiInputs& inputs, juce::MidiInputCallback& receiver,
                              std::function<juce::String()> status)
{
    midiInputs = &inputs;
    inputPlayer = &receiver;
    audioStatus = std::move (status);
}

void MidiInputsModel::showAudioStatus (juce::ListBox& list) const
{
    const auto status = audioStatus != nullptr ? audioStatus() : juce::String();

    if (status.isEmpty())
    {
        if (list.getHeaderComponent() != nullptr)
            list.setHeaderComponent (nullptr);
        return;
    }

    // Finds the label an earlier call made, so a changed status reuses it instead of building a
    // new header.
    auto* line = dynamic_cast<juce::Label*> (list.getHeaderComponent());

    if (line == nullptr)
    {
        auto made = std::make_unique<juce::Label> ("audioStatus");
        made->setColour (juce::Label::textColourId, KSSettingsPalette::text);
        made->setMinimumHorizontalScale (0.5f);
        line = made.get();
        list.setHeaderComponent (std::move (made));
    }

    const auto rowHeight = list.getRowHeight();
    // Inset as a row's indicator is (3 % of the width on each side).
    const auto inset = list.getWidth() * 3 / 100;
    line->setBorderSize ({ 0, inset, 0, inset });
    line->setText ("No audio output: " + status, juce::dontSendNotification);
    // A row 50 high gives a font height of 14, the same as paintButton() reaches with 40 percent
    // of 35.
    line->setFont (KSFonts::nexaBold ((float) rowHeight * rowFontPercent / 100.0f, 0.1f));

    // The list places its rows below the line's height only when it lays itself out.
    if (line->getHeight() != rowHeight || line->getWidth() != list.getWidth())
    {
        line->setSize (list.getWidth(), rowHeight);
        list.resized();
    }
}

int MidiInputsModel::getNumRows()
{
    return midiInputs != nullptr ? midiInputs->getAvailableInputs().size() : 0;
}

juce::Component* MidiInputsModel::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    const auto inputs = midiInputs != nullptr ? midiInputs->getAvailableInputs() : juce::Array<juce::MidiDeviceInfo>();

    // The list box hands over ownership of the existing component, so it must be either returned
    // or deleted. The row is checked against a fresh device list, which may be shorter than when
    // the rows were counted.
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

    // Sent without notification, so that showing the state does not run onClick and enable or
    // disable the device.
    button->setToggleState (midiInputs->isEnabled (device.identifier), juce::dontSendNotification);

    // Replaced on every refresh because a reused button may now show another device. The
    // identifier is captured by value, so a click reaches the right device even if row numbers
    // have shifted. The button toggles before onClick runs, so its state is already the wanted
    // one.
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
    // For a row of 400 by 50, the margin is 12, the indicator column 41.36 wide and the content 35
    // high. The indicator spans x from 16 to 49.36 and the name starts at about 53. The lower
    // limits of zero keep very small rows from getting negative sizes.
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
