// The picture window: one picture of the list drawn large, its facts, and its
// eight settings as a form. One window follows the list's selection.
#pragma once

#include "app/commands/picture_pixels.h"
#include "app/commands/picture_properties.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QVBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QToolButton;

namespace pixmend {

class AnimationBar;
class Dialogs;
enum class DialogKind;
class NameDecoder;
class PalettePanel;
class PictureItem;
class PictureView;
class Workbench;

class PictureWindow : public QWidget {
  public:
    // run carries out an action and shows the error box for what it throws.
    using Runner = std::function<void(const std::function<void()>&)>;

    // names: how stored names show as text.
    PictureWindow(Workbench& bench, Dialogs& dialogs, const NameDecoder& names, Runner run,
                  QWidget* parent = nullptr);
    ~PictureWindow() override;

    // Shows the picture at index; an index outside the list shows nothing.
    void showPicture(int index);
    int index() const { return index_; }
    // Draws the current picture again and refills the form from the item.
    void refresh();

    PictureView& view() { return *view_; }
    // Zoom: 0 fits, 1 to 16 multiplies.
    void setZoom(int zoom);
    // One factor in (+1) or out (-1); from Fit the nearest whole factor.
    void stepZoom(int step);

    void previousClicked();
    void nextClicked();
    void replaceClicked();
    void exportClicked();
    void chooseColorClicked();
    // Writes the animation of the cells to a GIF file asked for.
    void exportAnimationClicked();
    // Asks for the colour the transparent pixels show in; cancelled, they
    // show as the checkerboard again.
    void backgroundClicked();

    AnimationBar& animation() { return *animation_; }
    PalettePanel& palette() { return *palette_; }
    // The picture as the view shows it: the whole picture, or the cell the
    // animation shows.
    const PicturePixels& shownPixels() const { return shownPixels_; }

    // Asks for a colour, starting from the given one; none when cancelled.
    std::function<std::optional<std::uint32_t>(std::uint32_t rgb)> askColor;
    // Asks for the colour the transparent pixels show in.
    std::function<std::optional<std::uint32_t>(std::uint32_t rgb)> askBackground;
    // Another picture was chosen here (Previous/Next): the list follows.
    std::function<void(int index)> onPictureChosen;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The picture's keys (zoom, play, step), from the window or the picture;
    // false for any other key.
    bool pictureKey(int key);
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* buildForm();
    PictureItem* item() const;
    void fillForm();
    // Draws the current picture into the view, or shows why it cannot.
    void showPixels();
    // Gives the view the whole picture or the animation's cell.
    void showCell();
    void showOverlays();
    QWidget* editor(PictureSetting setting) const {
        return editors_[static_cast<std::size_t>(setting)];
    }
    // An editor for a setting of that kind: a spin box for integers it holds, a
    // check box for switches, a line for texts, colours, identifiers and wider
    // integers, a label for values that are shown only. apply gets the text a
    // change gives, never while the form is being filled.
    QWidget* makeEditor(SettingKind kind, IntegerRange range, QWidget* parent,
                        std::function<void(const std::string&)> apply);
    void fillEditor(QWidget* editor, const SettingValue& value);
    // Sets one setting from its text through the property model.
    void applySetting(PictureSetting setting, const std::string& text);
    void pixelClicked(QPoint pixel);
    // The settings other writers stored, under the eight: made anew for
    // each picture shown.
    void fillExtras();
    void applyExtraSetting(const std::string& name, const std::string& text);
    // Asks where the shown picture goes: remembered, the name the user gave
    // last, else the picture's name beside the list with extension. The
    // answer is remembered; none when the user cancels.
    std::optional<std::string> askSaveName(DialogKind kind, std::string& remembered,
                                           const PictureItem& shown, const char* extension);

    Workbench& bench_;
    Dialogs& dialogs_;
    const NameDecoder& names_;
    Runner run_;
    int index_ = -1;
    bool filling_ = false;
    std::string replaceName_;
    std::string exportName_;
    PicturePixels pixels_;
    PicturePixels shownPixels_;
    // Where the shown cell starts in the picture.
    QPoint cellOrigin_;
    // The colour transparent pixels show in; none: the checkerboard.
    std::optional<std::uint32_t> background_;
    // The animation's picture: its item, cells and whether they cover it.
    std::optional<int> animationKey_;
    std::int64_t animationCells_ = -1;
    bool animationCover_ = true;
    unsigned generation_ = 0;

    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QComboBox* zoom_ = nullptr;
    QCheckBox* checkerboard_ = nullptr;
    QCheckBox* grid_ = nullptr;
    QToolButton* eyedropper_ = nullptr;
    QPushButton* replace_ = nullptr;
    QPushButton* export_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    PictureView* view_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* facts_ = nullptr;
    // One editor a setting, in the model's order, named by the setting.
    std::array<QWidget*, kPictureSettings.size()> editors_{};
    QToolButton* chooseColor_ = nullptr;
    QVBoxLayout* formColumn_ = nullptr;
    QWidget* extras_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    AnimationBar* animation_ = nullptr;
    PalettePanel* palette_ = nullptr;
    std::string animationName_;
};

} // namespace pixmend
