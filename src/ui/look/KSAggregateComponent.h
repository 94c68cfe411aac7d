#pragma once

#include "ui/look/TarnRelSize.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <tuple>

/**
    A row of owned controls side by side on a rounded background, sharing the row's width in
    the ratio of their flex weights, each followed by a spacer of its own weight (0 unless
    set). The style panel's key row is KSAggregateComponent<KSMultiToggle, juce::ComboBox,
    juce::Button> with weights 13, 23 and 70; the bend-shape selector uses it as well.

    The owner fills the row:
        row.setChild<0> (std::make_unique<KSMultiToggle>(), 13.0f);
        row.setChild<1> (std::make_unique<juce::ComboBox>(), 23.0f);
        row.setChild<2> (std::make_unique<juce::TextButton>(), 70.0f);
        row.backgroundColour = KSColours::controlBackground;
        row.cornerRadius = { tarn::RelSize::height, 10.0f };
    and reaches a child with row.get<1>(). Corner radius and inset are relative to the row
    (tarn::RelSize), so they follow its size. The children are deleted last to first.

    Message thread only.
*/
template <typename... Children>
class KSAggregateComponent : public juce::Component
{
public:
    static constexpr std::size_t numChildren = sizeof... (Children);

    KSAggregateComponent() = default;

    ~KSAggregateComponent() override
    {
        deleteChildrenFromLast (std::make_index_sequence<numChildren>());
    }

    /** The child at Index (null until set). */
    template <std::size_t Index>
    auto& get() noexcept { return std::get<Index> (children); }

    template <std::size_t Index>
    const auto& get() const noexcept { return std::get<Index> (children); }

    /** Makes the control the child at Index (replacing and deleting the previous one), sets
        its flex weight and that of the spacer after it, and adds it to the row, visible.
    */
    template <std::size_t Index, typename Child>
    void setChild (std::unique_ptr<Child> child, float weight, float spacerWeight = 0.0f)
    {
        auto& slot = std::get<Index> (children);

        if (slot != nullptr)
            removeChildComponent (slot.get());

        slot = std::move (child);
        weights[Index] = weight;
        spacerWeights[Index] = spacerWeight;

        if (slot != nullptr)
            addAndMakeVisible (*slot);

        resized();
    }

    /** Flex weight of each child, and of the spacer that follows it. */
    std::array<float, numChildren> weights {};
    std::array<float, numChildren> spacerWeights {};

    /** Fill of the rounded background; transparent by default. */
    juce::Colour backgroundColour;
    /** Corner radius of the background, relative to the row. */
    tarn::RelSize cornerRadius { tarn::RelSize::height, 0.0f };
    /** Margin around the children on every side, relative to the row (truncated to pixels). */
    tarn::RelSize inset { tarn::RelSize::height, 0.0f };

    void paint (juce::Graphics& g) override
    {
        g.setColour (backgroundColour);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), cornerRadius.of (getLocalBounds()));
    }

    void resized() override
    {
        const auto d = (int) inset.of (getLocalBounds());

        juce::FlexBox flex;
        flex.flexDirection = juce::FlexBox::Direction::row;
        flex.flexWrap = juce::FlexBox::Wrap::noWrap;
        flex.alignItems = juce::FlexBox::AlignItems::stretch;
        flex.alignContent = juce::FlexBox::AlignContent::stretch;
        flex.justifyContent = juce::FlexBox::JustifyContent::flexStart;

        addFlexItems (flex, std::make_index_sequence<numChildren>());

        flex.performLayout (juce::Rectangle<int> (d, d, juce::jmax (0, getWidth() - 2 * d), juce::jmax (0, getHeight() - 2 * d)).toFloat());
    }

private:
    template <std::size_t... Index>
    void addFlexItems (juce::FlexBox& flex, std::index_sequence<Index...>)
    {
        (addFlexItem (flex, std::get<Index> (children).get(), weights[Index], spacerWeights[Index]), ...);
    }

    static void addFlexItem (juce::FlexBox& flex, juce::Component* child, float weight, float spacerWeight)
    {
        juce::FlexItem item;

        if (child != nullptr)
            item = juce::FlexItem (*child);

        flex.items.add (item.withFlex (weight, 1.0f, 0.0f));
        flex.items.add (juce::FlexItem().withFlex (spacerWeight, 1.0f, 0.0f));
    }

    template <std::size_t... Index>
    void deleteChildrenFromLast (std::index_sequence<Index...>)
    {
        (std::get<numChildren - 1 - Index> (children).reset(), ...);
    }

    std::tuple<std::unique_ptr<Children>...> children;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSAggregateComponent)
};
