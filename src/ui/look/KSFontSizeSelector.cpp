#include "ui/look/KSFontSizeSelector.h"

#include "model/KSGlobalSettingsManager.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSLook.h"

#include <functional>

namespace
{
const juce::Colour settingsPanelBackgroundColour { 0xff22242f };
const juce::Colour settingsButtonColour { 0xff4c526b };
const juce::Colour settingsFontButtonTextColour { 0xffc9ccdb };

class FontSizeSelectorLAF : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool) override
    {
        const auto w = (float) button.getWidth();
        const auto h = (float) button.getHeight();
        const juce::Rectangle<float> r (0.08f * h, 0.10f * h, juce::jmax (0.0f, w - 0.16f * h), juce::jmax (0.0f, h - 0.20f * h));
        const auto on = button.getToggleState();

        g.setColour (on ? settingsButtonColour : settingsPanelBackgroundColour);
        g.fillRoundedRectangle (r, r.getHeight() * (on ? 14.0f : 18.0f) / 100.0f);
    }

    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool) override
    {
        g.setColour (settingsFontButtonTextColour);
        g.setFont (KSFonts::nexaBold ((float) button.getHeight() * 28.0f / 100.0f, 0.1f));
        g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1, 1.0f);
    }
};
} // namespace

/** The one look of every selector: a weak slot that hands out shared owners. The selectors
    own the look; the slot never does, so its destruction at program exit touches nothing of
    the framework.
*/
class KSFontSizeSelector::SharedLook
{
public:
    static std::shared_ptr<juce::LookAndFeel> acquire()
    {
        auto& slot = get();

        if (auto existing = slot.lock())
            return existing;

        std::shared_ptr<juce::LookAndFeel> created = std::make_shared<FontSizeSelectorLAF>();
        slot = created;
        return created;
    }

    static int users() { return (int) get().use_count(); }

private:
    static std::weak_ptr<juce::LookAndFeel>& get()
    {
        static std::weak_ptr<juce::LookAndFeel> slot;
        return slot;
    }
};

int KSFontSizeSelector::getSharedLookUsers()
{
    return SharedLook::users();
}

//==============================================================================
KSFontSizeSelector::KSFontSizeSelector()
    : look (SharedLook::acquire())
{
    static constexpr const char* texts[] = { "DEFAULT", "+10%", "+20%" };

    for (int i = 0; i < (int) buttons.size(); ++i)
    {
        auto& b = buttons[(size_t) i];
        b.setLookAndFeel (look.get());
        b.setButtonText (texts[i]);
        b.setRadioGroupId (radioGroupId);
        b.setClickingTogglesState (true);
        b.setTriggeredOnMouseDown (true);
        addAndMakeVisible (b);
        b.onClick = [this, i]
        { select (i); };
    }

    const auto index = juce::jlimit (0, 2, KSGlobalSettingsManager::getInstance().getExtraFontHeight() / 10);
    buttons[(size_t) index].setToggleState (true, juce::dontSendNotification);
}

KSFontSizeSelector::~KSFontSizeSelector()
{
    for (auto& b : buttons)
        b.setLookAndFeel (nullptr);
}

void KSFontSizeSelector::select (int index)
{
    KSGlobalSettingsManager::getInstance().setExtraFontHeight (10 * index);

    // Every panel takes its font heights from KSFonts in its own resized(): lay the whole
    // window out again so the new size shows at once.
    auto* top = static_cast<juce::Component*> (this);

    while (auto* parent = top->getParentComponent())
        top = parent;

    top->resized();

    // A layout may add or remove children: each level walks a copy of its child list and skips
    // children that are gone by the time they are reached.
    std::function<void (juce::Component&)> visit = [&visit] (juce::Component& c)
    {
        juce::Array<juce::Component::SafePointer<juce::Component>> children;

        for (auto* child : c.getChildren())
            children.add (child);

        for (auto& child : children)
        {
            if (child == nullptr)
                continue;

            child->resized();

            if (child != nullptr)
                child->repaint();

            if (child != nullptr)
                visit (*child);
        }
    };

    visit (*top);
    top->repaint();
}

//==============================================================================
void KSFontSizeSelector::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.setColour (settingsPanelBackgroundColour);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 12.0f * h / 100.0f);
}

void KSFontSizeSelector::resized()
{
    const auto w = (float) getWidth();
    const auto columnWidth = juce::roundToInt (w / 3.0f);

    for (int i = 0; i < (int) buttons.size(); ++i)
        buttons[(size_t) i].setBounds (juce::roundToInt (w * (float) i / 3.0f), 0, columnWidth, getHeight());
}
