#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/**
    The three-way switch of the settings page that chooses how much larger than normal every
    text of the interface is drawn: "DEFAULT", "+10%" or "+20%" (button i stands for the
    process-wide extraFontHeight 10 x i). A click stores the value in the global settings and
    then lays the whole window out again, since every panel derives its font heights in its
    own resized().

    It reads the setting once, at construction, and is not refreshed by changes made
    elsewhere. Every selector of the process shares one look, which the selectors own by
    reference count: it is created with the first selector and destroyed with the last, so it
    never outlives the framework.

    Message thread only.
*/
class KSFontSizeSelector : public juce::Component
{
public:
    static constexpr int radioGroupId = 276;

    KSFontSizeSelector();
    ~KSFontSizeSelector() override;

    /** The button for extraFontHeight 10 x index (0, 1, 2). */
    juce::TextButton& getButton (int index) { return buttons[(size_t) index]; }

    /** The number of selectors holding the shared look (0 when none exists). */
    static int getSharedLookUsers();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class SharedLook;

    void select (int index);

    std::shared_ptr<juce::LookAndFeel> look;
    std::array<juce::TextButton, 3> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSFontSizeSelector)
};
