// The picture window's palette panel: the colour table of a 1-, 4- or 8-bit
// picture as a grid of swatches (each with its index, colour and how many
// pixels use it), an entry changed through a colour dialog, and the table
// exported, imported or remapped through palette files. Every change is one
// step of the document's history.
#pragma once

#include "app/commands/picture_palette.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;

namespace pixmend {

class Dialogs;
class SwatchGrid;
class Workbench;

class PalettePanel : public QWidget {
  public:
    using Runner = std::function<void(const std::function<void()>&)>;

    PalettePanel(Workbench& bench, Dialogs& dialogs, Runner run, QWidget* parent = nullptr);

    // Shows the table of the picture at index (none for a picture without).
    // Counting the pixels of each entry reads every pixel, so that waits
    // until the panel shows or the table is asked for.
    void showPicture(int index);
    const std::optional<PictureColorTable>& table();
    int selectedEntry() const { return selected_; }
    void selectEntry(int entry);

    // Gives the selected entry a colour asked for with askColor.
    void changeClicked();
    void exportClicked();
    void importClicked();
    void remapClicked();
    // Remaps other indexed pictures, chosen with choosePictures, to this
    // table, as one step.
    void applyClicked();

    // Asks for a colour, starting from the given one; none when cancelled.
    std::function<std::optional<std::uint32_t>(std::uint32_t rgb)> askColor;
    // Asks which of the candidates (index and name) take the table; none
    // when cancelled.
    std::function<std::optional<std::vector<int>>(const std::vector<std::pair<int, QString>>&)>
        choosePictures;
    // The picture changed here.
    std::function<void()> onChanged;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void readTable();
    // Asks for a palette file and runs the command (import or remap) with it.
    void readPaletteWith(void (*command)(Workbench&, int, const std::string&, int selected));
    void runOnPicture(const std::function<void(int index)>& action);
    void showSelection();

    Workbench& bench_;
    Dialogs& dialogs_;
    Runner run_;
    int index_ = -1;
    int selected_ = -1;
    bool stale_ = true;
    std::optional<PictureColorTable> table_;
    std::string paletteName_;
    SwatchGrid* swatches_ = nullptr;
    QLabel* entry_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* change_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* remap_ = nullptr;
    QPushButton* apply_ = nullptr;
};

} // namespace pixmend
