// The library page's pack header: the pack's picture, name, author and description, edited
// in place, and the new-pack form.

#include "KSLibraryPanel.h"

#include "model/KSPopupType.h"
#include "ui/library/KSFileNameFilter.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLayout.h"
#include "ui/look/KSLook.h"

namespace
{
    const juce::Drawable* image (const char* name) { return KSImages::images().at (name).get(); }

    int px (float value) { return KSLayout::roundHalfEven (value); }

    void setEditorColours (juce::TextEditor& editor)
    {
        // The outline is transparent with and without focus, so an open editor shows as a plain
        // filled box.
        editor.setColour (juce::TextEditor::backgroundColourId, KSColours::controlBackground);
        editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        editor.setColour (juce::TextEditor::textColourId, KSLibraryColours::packHeaderWhiteTextColour);
        editor.setColour (juce::TextEditor::highlightColourId, KSLibraryColours::packHeaderMutedTextColour);
        editor.setColour (juce::CaretComponent::caretColourId, KSLibraryColours::packHeaderWhiteTextColour);
    }
}

//==============================================================================
void TextEditorLAF::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto* parent = editor.getParentComponent();
    // The corner radius is one percent of the parent's height, 2 pixels in a header 200 high, so
    // it scales with the page. Without a parent the corners are square.
    const auto corner = parent != nullptr ? static_cast<float> (parent->getHeight()) / 100.0f : 0.0f;
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height), corner);
}

std::unique_ptr<juce::Drawable> makePackHeaderPlusDrawable (const juce::String& imageName)
{
    const auto& images = KSImages::images();

    // Testing first makes a missing picture a null result instead of an error from at().
    if (! images.contains (imageName) || images.at (imageName) == nullptr)
        return nullptr;

    // The colours are changed on a copy that the caller owns; the shared picture in the image
    // table keeps its own colours.
    auto copy = images.at (imageName)->createCopy();

    // Only fills and strokes that match one of these colours exactly are changed, and all four end
    // up as the one muted colour.
    for (const auto colour : { 0xff9398b7U, 0xff656393U, 0xffeeeeeeU, 0xffffffffU })
        copy->replaceColour (juce::Colour (colour), KSLibraryColours::packHeaderMutedTextColour);

    return copy;
}

//==============================================================================
KSLibraryPanel::PackHeader::BackgroundImage::BackgroundImage (PackHeader& owner) : header (&owner)
{
}

void KSLibraryPanel::PackHeader::BackgroundImage::paint (juce::Graphics& g)
{
    // Draws the backdrop and the shadow only. The picture itself is drawn by packImage, which lies
    // above; this component holds the same image to learn its shape.
    g.fillAll (KSLibraryColours::packHeaderBackgroundColour);
    const auto picture = getImage();

    if (! picture.isValid() || header == nullptr || header->packImage == nullptr)
        return;

    // These bounds are in header coordinates. They fit here because resized() lays the background
    // over the whole header, so both share one origin.
    const auto area = header->packImage->getBounds().toFloat();
    // Repeats the centred fit packImage uses, so the shadow follows the visible picture and not
    // the whole area: a 400 by 200 picture in a 100 by 100 area covers 100 by 50, starting 25
    // down. The rectangle then grows on each side by 0.25 percent of the width, 2 pixels at 800.
    auto fitted = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                      .appliedTo (picture.getBounds().toFloat(), area)
                      .expanded (static_cast<float> (getWidth()) * 0.25f / 100.0f);

    // The offset scales with the active window, (1, 4) for one of 1000 by 800. With no active
    // window the last offset stays in use.
    if (const auto* window = juce::TopLevelWindow::getActiveTopLevelWindow())
        shadow.offset = { static_cast<int> (static_cast<float> (window->getWidth()) * 0.1f / 100.0f),
                          static_cast<int> (static_cast<float> (window->getHeight()) * 0.5f / 100.0f) };

    shadow.drawForRectangle (g, fitted.getSmallestIntegerContainer());
}

//==============================================================================
KSLibraryPanel::PackHeader::PackHeader (KSLibraryPanel& page)
    : owner (&page), presetManager (&page.presetManager)
{
    setOpaque (true);

    // Added first so that it lies behind the other children, and closed to the mouse since it
    // covers the whole header.
    background = std::make_unique<BackgroundImage> (*this);
    background->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*background);

    packImage = std::make_unique<juce::ImageComponent>();
    packImage->setImagePlacement (juce::RectanglePlacement::centred);
    // Clicks on the picture go to the image component, not the header; listening to it brings them
    // to mouseDown() below.
    packImage->addMouseListener (this, false);
    addAndMakeVisible (*packImage);

    plusDrawable = makePackHeaderPlusDrawable ("plus");
    plusDownDrawable = makePackHeaderPlusDrawable ("plusdown");
    addImageButton = std::make_unique<KSDrawableButton> ("", juce::DrawableButton::ImageFitted);
    addImageButton->setImages (plusDrawable.get(), nullptr, plusDownDrawable.get());
    addImageButton->imageMarginPercent = 36;
    addImageButton->onClick = [this] { chooseImage(); };
    addAndMakeVisible (*addImageButton);

    removeImageButton = std::make_unique<KSDrawableButton> ("", juce::DrawableButton::ImageFitted);
    removeImageButton->setImages (image ("close"), nullptr, image ("closedown"));
    removeImageButton->imageMarginPercent = 42;
    removeImageButton->onClick = [this] { removeImage(); };
    addAndMakeVisible (*removeImageButton);

    // Made before the editors, which all keep a plain pointer to it. The destructor detaches them
    // again.
    editorLook = std::make_unique<TextEditorLAF>();

    // Builds one editable field: a button that opens it and an editor that starts hidden. Return
    // and loss of focus both run commit, while Escape puts the stored value back.
    const auto makeEditor = [this] (std::unique_ptr<KSDrawableButton>& button, std::unique_ptr<juce::TextEditor>& editor,
                                    std::function<void()> commit) {
        button = std::make_unique<KSDrawableButton> ("", juce::DrawableButton::ImageFitted);
        button->setImages (image ("editinactive"), nullptr, image ("editactive"));
        button->imageMarginPercent = 35;
        addAndMakeVisible (*button);

        editor = std::make_unique<juce::TextEditor>();
        setEditorColours (*editor);
        editor->setLookAndFeel (editorLook.get());
        auto* e = editor.get();
        button->onClick = [this, e] { openEditor (*e); };
        editor->onReturnKey = commit;
        editor->onEscapeKey = [this, e] { cancelEditor (*e); };
        // Return and Escape hide the editor first, so the focus loss that follows is not a
        // second commit.
        editor->onFocusLost = [e, commit] {
            if (e->isVisible())
                commit();
        };
        // Added without being shown; until openEditor() runs, paintOverChildren() draws the value
        // in its place.
        addChildComponent (*editor);
    };

    makeEditor (nameEditButton, nameEditor, [this] { commitName(); });
    // The true hands the filter over to the editor, which deletes it.
    nameEditor->setInputFilter (new KSFileNameFilter (" -_()"), true);

    makeEditor (authorEditButton, authorEditor, [this] { commitAuthor(); });
    // The author is limited to 30 characters, and the description below to 120.
    authorEditor->setInputFilter (new juce::TextEditor::LengthAndCharacterRestriction (30, {}), true);

    makeEditor (descriptionEditButton, descriptionEditor, [this] { commitDescription(); });
    descriptionEditor->setMultiLine (true, true);
    // The text wraps over several lines, but Return must reach onReturnKey and commit instead of
    // adding a line break.
    descriptionEditor->setReturnKeyStartsNewLine (false);
    descriptionEditor->setInputFilter (new juce::TextEditor::LengthAndCharacterRestriction (120, {}), true);

    // Registered last, because the callbacks use the editors and image components made above.
    presetManager->getListeners().add (this);
}

KSLibraryPanel::PackHeader::~PackHeader()
{
    for (auto* editor : { nameEditor.get(), authorEditor.get(), descriptionEditor.get() })
    {
        // The editors must let go of the look before it is destroyed. Their handlers are cleared
        // as well, since an editor that loses focus while being torn down would otherwise commit
        // into a header that is going away.
        editor->setLookAndFeel (nullptr);
        editor->onReturnKey = nullptr;
        editor->onEscapeKey = nullptr;
        editor->onFocusLost = nullptr;
    }

    presetManager->getListeners().remove (this);
    packImage->removeMouseListener (this);
}

//==============================================================================
KSPresetManager::Pack* KSLibraryPanel::PackHeader::currentPack() const
{
    // The result is null when no pack is selected, which the rest of the class treats as the
    // new-pack form. The pointer is borrowed from the manager's list, so fetch it again after the
    // list may have changed.
    const auto index = presetManager->getBrowserPackIndex();
    const auto& packs = presetManager->getPacks();

    // The negative case is tested before the cast, which would turn -1 into a huge index.
    if (index < 0 || static_cast<std::size_t> (index) >= packs.size())
        return nullptr;

    return packs[static_cast<std::size_t> (index)].get();
}

juce::String KSLibraryPanel::PackHeader::storedValue (const juce::TextEditor& editor) const
{
    const auto* pack = currentPack();

    // The field is recognised by the editor's address. Without a pack, the name and description
    // are empty and the author starts as the user's full name from the system.
    if (&editor == nameEditor.get())
        return pack != nullptr ? pack->name : juce::String();

    if (&editor == authorEditor.get())
        return pack != nullptr ? pack->author : juce::SystemStats::getFullUserName();

    return pack != nullptr ? pack->description : juce::String();
}

void KSLibraryPanel::PackHeader::showImage (const juce::Image& picture)
{
    // Both components must hold the same picture, or the shadow would be drawn for the wrong
    // shape.
    packImage->setImage (picture);
    background->setImage (picture);
}

void KSLibraryPanel::PackHeader::refreshImageButtons()
{
    const auto picture = packImage->getImage();
    // One of the two buttons is visible at a time: add when there is no picture, remove when there
    // is one. Call this after each change of the picture.
    addImageButton->setVisible (! picture.isValid() || picture.getWidth() == 0);
    removeImageButton->setVisible (! addImageButton->isVisible());
}

void KSLibraryPanel::PackHeader::presetsFolderChanged()
{
    // The header only follows the pack view; changes to other folders leave its fields as they
    // are.
    if (presetManager->getBrowserFolder() != KSPresetManager::FolderId::Pack)
        return;

    // Replaces whatever the fields hold, including text still being typed. The false keeps the
    // editors from sending a change message for it.
    for (auto* editor : { nameEditor.get(), authorEditor.get(), descriptionEditor.get() })
        editor->setText (storedValue (*editor), false);

    if (const auto* pack = currentPack())
    {
        showImage (pack->imageData);
    }
    else
    {
        // No pack is selected, so the form for a new one starts clean: a picture chosen earlier
        // but not saved with a pack is dropped.
        showImage ({});
        presetManager->pendingPackImage.clear();
        presetManager->pendingPackImageData = {};
    }

    refreshImageButtons();
    repaint();
}

void KSLibraryPanel::PackHeader::packImageUpdated (std::int16_t packIndex)
{
    // An update for a pack that is not on show is ignored. A negative index stands for the
    // new-pack form, whose picture is kept in the pending fields until the pack is added.
    if (packIndex != presetManager->getBrowserPackIndex())
        return;

    if (packIndex < 0)
        showImage (presetManager->pendingPackImageData);
    else if (const auto* pack = currentPack())
        showImage (pack->imageData);

    refreshImageButtons();
    repaint();
}

//==============================================================================
void KSLibraryPanel::PackHeader::chooseImage()
{
    KSFileChooser::Request request;
    request.title = "Load image for pack [" + nameEditor->getText() + "]..";
    request.initialFileOrDirectory = owner->lastImageFolder;
    request.filePatterns = "*.jpg;*.jpeg;*.gif;*.png";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    // The chooser answers later, when the page may already be gone; the safe pointer is then null
    // and the result is dropped.
    juce::Component::SafePointer<KSLibraryPanel> page (owner);
    owner->fileChooser->launch (request, [page] (const juce::URL& result) {
        if (page == nullptr || result.isEmpty() || ! result.isLocalFile())
            return;

        const auto file = result.getLocalFile();

        if (! file.existsAsFile())
            return;

        auto& presets = page->presetManager;
        // Looked up when the answer arrives, so the picture goes to the pack shown at that moment,
        // even if another was shown when the chooser opened.
        auto* pack = page->packHeader->currentPack();
        // The destination points straight at the fields to fill, in the pack itself or in the
        // pending picture. The index passed below must name the same target: the browser's index
        // for a pack, -1 for a pending one.
        const auto target = pack != nullptr ? KSPresetManager::PackImageDestination { &pack->image, &pack->imageData }
                                            : presets.getPendingPackImage();
        page->lastImageFolder = file.getParentDirectory();
        presets.setPackImage (pack != nullptr ? presets.getBrowserPackIndex() : std::int16_t (-1), file, {}, target);
    });
}

void KSLibraryPanel::PackHeader::removeImage()
{
    auto* pack = currentPack();
    const auto target = pack != nullptr ? KSPresetManager::PackImageDestination { &pack->image, &pack->imageData }
                                        : presetManager->getPendingPackImage();
    // The empty file in place of a chosen one asks for removal. The index and destination are
    // paired as in chooseImage(), and the header then shows what the destination holds after the
    // call.
    presetManager->setPackImage (pack != nullptr ? presetManager->getBrowserPackIndex() : std::int16_t (-1), {}, {}, target);
    showImage (pack != nullptr ? pack->imageData : presetManager->pendingPackImageData);
    refreshImageButtons();
    repaint();
}

void KSLibraryPanel::PackHeader::openEditor (juce::TextEditor& editor)
{
    // The order matters: an editor can take the keyboard only once it is visible on screen, which
    // the isShowing() test confirms.
    editor.setVisible (true);
    editor.toFront (false);

    if (editor.isShowing())
        editor.grabKeyboardFocus();

    // With everything selected, the first key typed replaces the old value.
    editor.selectAll();
    repaint();
}

void KSLibraryPanel::PackHeader::cancelEditor (juce::TextEditor& editor)
{
    // Hidden before anything else, so the focus loss this causes finds an invisible editor and
    // does not commit the text being given up.
    editor.setVisible (false);
    editor.setText (storedValue (editor), true);
    repaint();
}

void KSLibraryPanel::PackHeader::commitName()
{
    // Hiding comes first here too, so Return does not commit a second time through the focus loss.
    // What follows depends on the selection: with a pack this is a rename, without one it creates
    // a pack.
    nameEditor->setVisible (false);
    repaint();

    const auto typed = nameEditor->getText().trim();
    auto& popups = owner->manager.getPopupController();

    if (auto* pack = currentPack())
    {
        // An empty or unchanged name counts as no edit: the stored name returns, and neither the
        // manager nor the page is told.
        if (typed.isEmpty() || typed == pack->name)
        {
            nameEditor->setText (pack->name, true);
            return;
        }

        // A refusal is reported as a name already in use, and the field goes back to the old name.
        if (! presetManager->setCurrentPackName (typed))
        {
            popups.addPopupMessage (KSPopupType::packAlreadyExists, typed, {});
            nameEditor->setText (pack->name, true);
            return;
        }

        // The name as stored, without the spaces the trim took away.
        nameEditor->setText (typed, true);
        owner->packsUpdated(); // rebuilds the rows: last
        return;
    }

    // Leaving the form without a name creates nothing, so clicking in and out of the field has no
    // effect.
    if (typed.isEmpty())
        return;

    // A new pack's name is trimmed like a rename's, so the two never disagree.
    auto pack = std::make_unique<KSPresetManager::Pack>();
    pack->name = typed;
    // The author and description are read from their editors, because until now there was no pack
    // to store them in.
    pack->author = authorEditor->getText();
    pack->description = descriptionEditor->getText();
    pack->image = presetManager->pendingPackImage;
    pack->imageData = presetManager->pendingPackImageData;

    // On refusal only the name is emptied; the author, description and pending picture stay for
    // another try. The call gets the pointer itself and may take the pack over, so pack is not
    // used after it.
    if (! presetManager->addNewPack (pack))
    {
        popups.addPopupMessage (KSPopupType::packAlreadyExists, typed, {});
        nameEditor->setText ({}, true);
        return;
    }

    // Cleared once the pack has its copy, so the next new pack does not start with this picture.
    presetManager->pendingPackImage.clear();
    presetManager->pendingPackImageData = {};

    // The library made the new pack the shown one; the page follows it (rows, list, header).
    const auto index = presetManager->getBrowserPackIndex();
    // The index is read before this call, so the rebuild cannot change which pack is opened
    // afterwards.
    owner->packsUpdated();
    presetManager->setBrowserFolder (KSPresetManager::FolderId::Pack, index);
}

void KSLibraryPanel::PackHeader::commitAuthor()
{
    authorEditor->setVisible (false);
    // Unlike the name, the author is passed on as typed, without trimming, and an empty text is
    // passed on too. The description below is handled the same way.
    presetManager->setCurrentPackAuthor (authorEditor->getText());
    repaint();
}

void KSLibraryPanel::PackHeader::commitDescription()
{
    descriptionEditor->setVisible (false);
    presetManager->setCurrentPackDescription (descriptionEditor->getText());
    repaint();
}

//==============================================================================
void KSLibraryPanel::PackHeader::mouseDown (const juce::MouseEvent& e)
{
    // A click on the picture chooses a new one, also while the add button is hidden.
    if (e.eventComponent == packImage.get())
        addImageButton->triggerClick();
}

void KSLibraryPanel::PackHeader::paint (juce::Graphics& g)
{
    g.fillAll (KSLibraryColours::packHeaderBackgroundColour);
}

void KSLibraryPanel::PackHeader::paintOverChildren (juce::Graphics& g)
{
    if (! isShowing())
        return;

    const auto H = static_cast<float> (getHeight());
    const auto L = static_cast<float> (labelHeight);
    const auto muted = KSLibraryColours::packHeaderMutedTextColour;

    const auto picture = packImage->getImage();

    if (! picture.isValid() || picture.getWidth() == 0)
    {
        g.setColour (muted);
        g.drawRoundedRectangle (packImage->getBounds().toFloat().expanded (H / 100.0f), H * 2.5f / 100.0f, H * 0.8f / 100.0f);
    }

    // The same font as resized() gives the editors, so the text keeps its size when a field opens
    // or closes.
    const auto font = KSFonts::semibold (0.9f * L, 0.1f);
    g.setFont (font);
    g.setColour (muted);

    const auto name = nameEditor->getBounds().toFloat();
    const auto author = authorEditor->getBounds().toFloat();
    const auto description = descriptionEditor->getBounds().toFloat();
    g.drawText ("Pack Name", name.translated (0.0f, -L), juce::Justification::centredLeft, false);
    g.drawText ("Author", author.translated (0.0f, -L), juce::Justification::centredLeft, false);
    // The description editor is much taller than the others, so its label gets a box just one
    // label high; text centred in a box of the editor's height would sit too low.
    g.drawText ("Description", juce::Rectangle<float> (description.getX(), description.getY() - L, description.getWidth(), juce::jmax (0.0f, L)),
                juce::Justification::centredLeft, false);

    // An empty field shows its placeholder in the muted colour. Callers use this only while the
    // editor is hidden, otherwise the text would be drawn over the one being edited.
    const auto drawValue = [&] (const juce::TextEditor& editor, const char* placeholder, juce::Rectangle<float> area) {
        const auto text = editor.getText();
        g.setColour (text.isEmpty() ? muted : KSLibraryColours::packHeaderWhiteTextColour);
        g.drawText (text.isEmpty() ? juce::String (placeholder) : text, area, juce::Justification::centredLeft, true);
    };

    if (! nameEditor->isVisible())
        drawValue (*nameEditor, "Enter new pack name to save it", name.translated (0.0f, 0.1f * L));

    if (! authorEditor->isVisible())
        drawValue (*authorEditor, "Your name", author.translated (0.0f, 0.1f * L));

    if (! descriptionEditor->isVisible())
    {
        const auto text = descriptionEditor->getText();
        g.setColour (text.isEmpty() ? muted : KSLibraryColours::packHeaderWhiteTextColour);
        // Allows up to six lines, and the scale of 1.0 keeps the letters from being squeezed to
        // fit.
        g.drawFittedText (text.isEmpty() ? juce::String ("Short description goes here") : text,
                          descriptionEditor->getBounds().translated (0, px (0.3f * L)), juce::Justification::topLeft, 6, 1.0f);
    }
}

void KSLibraryPanel::PackHeader::resized()
{
    const auto W = static_cast<float> (getWidth());
    const auto H = static_cast<float> (getHeight());
    background->setBounds (getLocalBounds());

    // The margin is 15 percent of the height on all sides. In a header of 800 by 200, e is 30 and
    // Hc 140, so the picture area is 142.8 by 140 and R leaves 597.2 for the gap and the fields.
    const auto e = 0.15f * H;
    const auto Wc = juce::jmax (0.0f, W - 2.0f * e);
    const auto Hc = juce::jmax (0.0f, H - 2.0f * e);
    const auto iw = juce::jmin (Wc, 1.02f * Hc);
    const auto R = Wc - iw;
    packImage->setBounds (KSLayout::toPixels ({ e, e, iw, Hc }));

    const auto side = 0.6f * H;
    const auto imageCentre = juce::Rectangle<float> (e, e, iw, Hc).getCentre();
    addImageButton->setBounds (KSLayout::toPixels (juce::Rectangle<float> (side, side).withCentre (imageCentre)));

    const auto q = 0.1f * H;
    const auto qw = juce::jmin (iw, q), qh = juce::jmin (Hc, q);
    // A square of q at the picture's top right corner, widened by q on every side for an easier
    // target. At a height of 200, q is 20 and the button is 60 by 60, starting at (132.8, 10).
    removeImageButton->setBounds (KSLayout::toPixels ({ e + iw - qw - q, e - q, qw + 2.0f * q, qh + 2.0f * q }));

    const auto gap = juce::jmin (R, 0.05f * W);
    const auto x0 = e + iw + gap;
    const auto wc = R - gap;
    const auto rowHeight = Hc / 3.0f;
    // Kept as a member because paintOverChildren() places the labels and sizes its font with it.
    // Continuing the 800 by 200 example, a row is 46.67 high and the label 15.
    labelHeight = px (0.32f * rowHeight);
    const auto L = static_cast<float> (labelHeight);
    const auto font = KSFonts::semibold (0.9f * L, 0.1f);

    struct Row
    {
        juce::TextEditor* editor;
        KSDrawableButton* button;
        // A fraction of the header's width, measured from the left edge of the fields, that places
        // the button beside its label.
        float buttonOffset;
    };

    const Row rows[] = { { nameEditor.get(), nameEditButton.get(), 0.18f },
                         { authorEditor.get(), authorEditButton.get(), 0.11f },
                         { descriptionEditor.get(), descriptionEditButton.get(), 0.18f } };

    for (int i = 0; i < 3; ++i)
    {
        const auto top = e + static_cast<float> (i) * rowHeight;
        const auto below = juce::jmin (rowHeight, L);
        const auto y = top + below;
        // The first two editors are 1.2 labels high, or what the row has left. The description
        // runs on to 97 percent of the header's height, past the lower margin: at a height of 200
        // it starts at 138.3 and ends at 194.
        const auto height = i < 2 ? juce::jmin (1.2f * L, rowHeight - below) : juce::jmax (0.0f, 0.97f * H - y);
        auto& editor = *rows[i].editor;
        editor.setBounds (KSLayout::toPixels ({ x0, y, wc, height }));
        editor.applyFontToAllText (font, true);

        const auto bx = x0 + rows[i].buttonOffset * W;
        // Keeps the button's inner square inside the field column; it shrinks to nothing when the
        // column is too narrow.
        const auto s = juce::jmax (0.0f, juce::jmin (L, x0 + wc - bx));
        // The bounds reach one label height beyond the square on every side, so a 15 pixel square
        // gives a button of 45 by 45.
        rows[i].button->setBounds (KSLayout::toPixels ({ bx - L, top - L, s + 2.0f * L, L + 2.0f * L }));
    }
}
