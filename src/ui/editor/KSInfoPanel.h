#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    The editor's about-and-help page: a window-tall gradient with the product title and
    version, a short help text, a row of six help links with icons, the development credits,
    the logo and the notice line.

    The panel is itself a button: a click on it beside the links goes to its button listener
    (the editor), which runs its common click steps; the page does not close on it. A click on
    a link opens the link's address in the system's browser and does not reach that listener.

    The addresses, credits, notice and logo key below are neutral placeholders until the
    project's own are settled; a link with an empty address does nothing when clicked. The
    icons come from the shared image store, which the editor holds while the panel lives.

    Every paint and layout is computed from the current size. Message thread only.
*/
class KSInfoPanel : public juce::Button
{
public:
    /** One help link: an icon above its label, recoloured while the mouse is over it. */
    class KSHyperlinkButton : public juce::Button
    {
    public:
        KSHyperlinkButton (juce::String label, juce::URL address, const juce::Drawable* normalIcon, const juce::Drawable* overIcon);
        ~KSHyperlinkButton() override;

        /** Opens url in the default browser; nothing when url is empty. */
        void clicked() override;

        /** The rectangles paintButton draws into (icon, label), for a link of that size. */
        static juce::Rectangle<float> getIconArea (float width, float height) noexcept;
        static juce::Rectangle<int> getLabelArea (int width, int height) noexcept;
        /** The label's font height before the global font scale. */
        static float getLabelFontHeight (float height) noexcept { return height * 6.0f / 100.0f; }

        /** The icon paintButton draws in its state: overIcon under the mouse when it is set. */
        const juce::Drawable* getIconToDraw (bool isMouseOver) const noexcept;
        static juce::Colour getColour (bool isMouseOver) noexcept;

        const juce::String text;
        const juce::URL url;
        const juce::Drawable* const normalIcon;
        const juce::Drawable* const overIcon;

    protected:
        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSHyperlinkButton)
    };

    /** Placeholder addresses; Manual and Support open the same one. */
    static constexpr const char* helpCentreUrl = "https://example.com/ostrel/help";
    static constexpr const char* videosUrl = "https://example.com/ostrel/videos";
    static constexpr const char* websiteUrl = "https://example.com/ostrel";
    static constexpr const char* forumUrl = "https://example.com/ostrel/forum";
    static constexpr const char* newsletterUrl = "https://example.com/ostrel/newsletter";

    /** Placeholder texts and the image-store key of the logo. */
    static constexpr const char* creditsText = "The Ostrel team";
    static constexpr const char* noticeText = "Ostrel 4. All rights reserved by its authors.";
    static constexpr const char* logoImageKey = "OSTREL_4_New_Logo";

    KSInfoPanel();
    ~KSInfoPanel() override;

    void resized() override;

    /** The link row's rectangles for a panel of that size, in member order. */
    static std::array<juce::Rectangle<int>, 6> getLinkBounds (int width, int height) noexcept;
    /** The five separator x positions, and their top and bottom, for a panel of that size. */
    static std::array<int, 5> getSeparatorXs (int width) noexcept;
    static juce::Range<float> getSeparatorYRange (int height) noexcept;
    static juce::Rectangle<float> getTitleArea (float width, float height) noexcept;
    static juce::Rectangle<int> getHelpTextArea (int width, int height) noexcept;
    /** The version shown in the title: the project's own, from the generated project information. */
    static juce::String getVersionText();

    /** Draws a copy of the icon with its light colours replaced by colour, fitted and centred
        into the area. A null icon draws nothing.
    */
    static void drawInfoIcon (juce::Graphics&, const juce::Drawable* icon, juce::Rectangle<float> area, juce::Colour colour);

    std::unique_ptr<KSHyperlinkButton> manualButton, videosButton, supportButton, websiteButton, forumButton, joinUsButton;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    std::array<KSHyperlinkButton*, 6> getLinks() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSInfoPanel)
};
