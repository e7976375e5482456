// The picture window's animation preview: plays the pattern cells of the
// picture shown at a rate (1 to 60 frames a second), over a range of cells,
// round or back and forth; Space plays and pauses, the arrow keys step a
// cell. The rate, range and way of playing are kept per picture while the
// file is open.
#pragma once

#include "app/commands/cell_animation.h"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;

namespace pixmend {

class AnimationBar : public QWidget {
  public:
    explicit AnimationBar(QWidget* parent = nullptr);

    // The picture shown: key names it while the file is open (none: no
    // picture), with its number of whole cells and whether they cover it.
    // Stops playing and shows the whole picture.
    void setPicture(std::optional<int> key, int cellCount, bool cellsCover);
    // Another file: the settings kept for the last one go.
    void forgetSettings();

    AnimationSettings settings() const;
    // The cell the view shows; none while it shows the whole picture.
    std::optional<int> shownCell() const;
    // The cell before the one shown in the order played, drawn faint under it
    // while the onion skin is on; none otherwise.
    std::optional<int> onionSkinCell() const;
    bool playing() const;

    // Space: plays from the cell shown, or pauses on it.
    void togglePlay();
    // An arrow key: the next (+1) or previous (-1) cell of the range.
    void step(int delta);
    // The timer's tick: the next cell of the order.
    void advance();
    // Back to the whole picture.
    void showWholePicture();

    std::function<void()> onShownCellChanged;
    std::function<void()> onExportClicked;
    std::function<void()> onBackgroundClicked;

  private:
    void settingsChanged();
    void show(std::optional<std::size_t> position);
    void updateNote();

    QToolButton* play_ = nullptr;
    QSpinBox* rate_ = nullptr;
    QSpinBox* first_ = nullptr;
    QSpinBox* last_ = nullptr;
    QComboBox* mode_ = nullptr;
    QToolButton* whole_ = nullptr;
    QToolButton* background_ = nullptr;
    QCheckBox* onionSkin_ = nullptr;
    QPushButton* export_ = nullptr;
    QLabel* note_ = nullptr;
    QTimer* timer_ = nullptr;

    std::optional<int> key_;
    int cellCount_ = 0;
    bool cellsCover_ = true;
    bool filling_ = false;
    // The order of one round, and where in it the view is.
    std::vector<int> order_;
    std::optional<std::size_t> position_;
    std::map<int, AnimationSettings> kept_;
};

} // namespace pixmend
