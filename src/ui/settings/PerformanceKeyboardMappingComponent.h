#pragma once

#include "audio/KSPerformanceManager.h"
#include "ui/settings/MappingComboLAF.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    One row of the settings page's "Performance Keyboard" section: a keyboard feature's title,
    the MIDI channel it listens on ("OMNI" or 1-16) and the C where its key range starts. A
    choice is written to the performance manager; the row follows the manager's notifications
    (a move of one feature can move another).

    Message thread.
*/
class PerformanceKeyboardMappingComponent : public juce::Component,
                                            private KSPerformanceManager::Listener
{
public:
    PerformanceKeyboardMappingComponent (KSPerformanceManager& manager,
                                         KSPerformanceManager::PerformanceFeature feature,
                                         const juce::String& name);
    ~PerformanceKeyboardMappingComponent() override;

    /** Selects both boxes from the manager's values, without change notification. */
    void performanceFeaturePositionChanged() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::ComboBox& getChannelBox() noexcept  { return channelBox; }
    juce::ComboBox& getRootBox() noexcept     { return rootBox; }

private:
    KSPerformanceManager& performanceManager;
    const KSPerformanceManager::PerformanceFeature feature;
    const juce::String name;
    MappingComboLAF look;
    juce::ComboBox channelBox;
    juce::ComboBox rootBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PerformanceKeyboardMappingComponent)
};
