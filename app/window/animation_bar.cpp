/*
 * Builds the strip of animation controls and drives the cell preview. setPicture fills the
 * controls from the settings kept under the picture's key, and later edits to rate, range or mode
 * go through settingsChanged, which stores them under that key and rebuilds order_ through
 * animationCells. Playback moves position_ through order_: advance does it on timer ticks and step
 * does it on arrow keys. show sets the position, refreshes the note and calls onShownCellChanged.
 * The filling_ flag keeps setPicture's own filling of the spin boxes from being stored as new
 * settings.
 */
#include "app/window/animation_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace pixmend {

namespace {

const QString kPlayText = QStringLiteral("\u25B6 Play");
const QString kPauseText = QStringLiteral("\u275A\u275A Pause");

} // namespace

AnimationBar::AnimationBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("animation"));
    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(0, 0, 0, 0);
    play_ = new QToolButton(this);
    play_->setObjectName(QStringLiteral("play"));
    play_->setText(kPlayText);
    play_->setToolTip(QStringLiteral("Play the pattern cells (Space); the arrow keys step a cell"));
    // As wide as its wider text, so that nothing beside it moves when Play
    // turns into Pause.
    play_->setText(kPauseText);
    // The Pause width is measured first and the Play width second, and the button is fixed at the
    // larger of the two.
    const int pauseWidth = play_->sizeHint().width();
    play_->setText(kPlayText);
    play_->setFixedWidth(std::max(pauseWidth, play_->sizeHint().width()));
    bar->addWidget(play_);
    rate_ = new QSpinBox(this);
    rate_->setObjectName(QStringLiteral("rate"));
    rate_->setRange(AnimationSettings::kMinRate, AnimationSettings::kMaxRate);
    rate_->setValue(AnimationSettings::kDefaultRate);
    rate_->setSuffix(QStringLiteral(" fps"));
    rate_->setToolTip(QStringLiteral("Frames a second"));
    bar->addWidget(rate_);
    bar->addWidget(new QLabel(QStringLiteral("Cells"), this));
    first_ = new QSpinBox(this);
    first_->setObjectName(QStringLiteral("firstCell"));
    bar->addWidget(first_);
    bar->addWidget(new QLabel(QStringLiteral("to"), this));
    last_ = new QSpinBox(this);
    last_->setObjectName(QStringLiteral("lastCell"));
    bar->addWidget(last_);
    mode_ = new QComboBox(this);
    mode_->setObjectName(QStringLiteral("playMode"));
    mode_->addItems({QStringLiteral("Loop"), QStringLiteral("Back and forth")});
    bar->addWidget(mode_);
    whole_ = new QToolButton(this);
    whole_->setObjectName(QStringLiteral("wholePicture"));
    whole_->setText(QStringLiteral("\u25A0 Stop"));
    whole_->setToolTip(QStringLiteral("Stop and show the whole picture"));
    bar->addWidget(whole_);
    background_ = new QToolButton(this);
    background_->setObjectName(QStringLiteral("background"));
    background_->setText(QStringLiteral("Background\u2026"));
    background_->setToolTip(
        QStringLiteral("The colour the transparent pixels show in, instead of the checkerboard"));
    bar->addWidget(background_);
    onionSkin_ = new QCheckBox(QStringLiteral("Onion skin"), this);
    onionSkin_->setObjectName(QStringLiteral("onionSkin"));
    onionSkin_->setToolTip(QStringLiteral("Show the cell before faint under the one shown"));
    bar->addWidget(onionSkin_);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("cellNote"));
    // The note gives way first when the window is narrow; its tooltip keeps it.
    note_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    note_->setMinimumWidth(60);
    // A stretch of 1 gives the note all spare width, and the Ignored policy lets it shrink to its
    // 60-pixel minimum.
    bar->addWidget(note_, 1);
    export_ = new QPushButton(QStringLiteral("Export animation\u2026"), this);
    export_->setObjectName(QStringLiteral("exportAnimation"));
    bar->addWidget(export_);
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("animationTimer"));

    connect(play_, &QToolButton::clicked, this, [this] { togglePlay(); });
    connect(whole_, &QToolButton::clicked, this, [this] { showWholePicture(); });
    connect(timer_, &QTimer::timeout, this, [this] { advance(); });
    connect(export_, &QPushButton::clicked, this, [this] {
        if (onExportClicked)
            onExportClicked();
    });
    connect(background_, &QToolButton::clicked, this, [this] {
        if (onBackgroundClicked)
            onBackgroundClicked();
    });
    // Any edit to rate, range or mode rebuilds the order. While filling_ is set, settingsChanged
    // ignores these signals.
    for (QSpinBox* box : {rate_, first_, last_})
        connect(box, &QSpinBox::valueChanged, this, [this] { settingsChanged(); });
    connect(mode_, &QComboBox::currentIndexChanged, this, [this] { settingsChanged(); });
    // onionSkinCell reads the check box, so the view is told to redraw when it is toggled.
    connect(onionSkin_, &QCheckBox::toggled, this, [this] {
        if (onShownCellChanged)
            onShownCellChanged();
    });
    // The bar starts with no picture, so every control is disabled until the first setPicture.
    setPicture(std::nullopt, 0, true);
}

void AnimationBar::setPicture(std::optional<int> key, int cellCount, bool cellsCover) {
    timer_->stop();
    key_ = key;
    cellCount_ = std::max(cellCount, 0);
    cellsCover_ = cellsCover;
    // These are default settings, used when there is no key or nothing has been kept for it yet.
    AnimationSettings kept;
    if (key)
        if (const auto found = kept_.find(*key); found != kept_.end())
            kept = found->second;
    // setRange and setValue below can emit valueChanged. filling_ keeps those signals from storing
    // half-filled settings under the new key.
    filling_ = true;
    // With 8 cells the range is 0 to 7, so a kept first of 10 shows as 7. With no cells it is 0 to
    // 0.
    const int lastCell = std::max(cellCount_ - 1, 0);
    first_->setRange(0, lastCell);
    last_->setRange(0, lastCell);
    rate_->setValue(kept.rate);
    first_->setValue(std::min(kept.first, lastCell));
    // An unset last means the final cell. A kept last of 9 on a 5-cell picture becomes 4.
    last_->setValue(std::min(kept.last.value_or(lastCell), lastCell));
    mode_->setCurrentIndex(kept.backAndForth ? 1 : 0);
    filling_ = false;
    // The playing controls need cells, but the background button only needs a picture.
    const bool cells = key.has_value() && cellCount_ > 0;
    for (QWidget* widget : std::initializer_list<QWidget*>{play_, rate_, first_, last_, mode_,
                                                           whole_, onionSkin_, export_})
        widget->setEnabled(cells);
    background_->setEnabled(key.has_value());
    // settingsChanged was suppressed above, so the order is built here. A reset position means the
    // whole picture is shown.
    order_ = animationCells(cellCount_, settings());
    position_.reset();
    play_->setText(kPlayText);
    updateNote();
}

void AnimationBar::forgetSettings() {
    kept_.clear();
}

AnimationSettings AnimationBar::settings() const {
    AnimationSettings settings;
    settings.rate = rate_->value();
    settings.first = first_->value();
    // last is never below first: first 5 with last 2 gives 5 to 5.
    settings.last = std::max(first_->value(), last_->value());
    settings.backAndForth = mode_->currentIndex() == 1;
    return settings;
}

std::optional<int> AnimationBar::shownCell() const {
    // position_ can lie beyond an order that has since shrunk, and then no cell is shown.
    if (!position_ || *position_ >= order_.size())
        return std::nullopt;
    return order_[*position_];
}

std::optional<int> AnimationBar::onionSkinCell() const {
    if (!onionSkin_->isChecked() || !position_ || *position_ >= order_.size() || order_.size() < 2)
        return std::nullopt;
    // The position before wraps round: at position 0 of 4 it is (0 + 4 - 1) % 4 = 3, the last
    // entry. A single-cell order has no other cell.
    return order_[(*position_ + order_.size() - 1) % order_.size()];
}

bool AnimationBar::playing() const {
    return timer_->isActive();
}

void AnimationBar::settingsChanged() {
    if (filling_)
        return;
    const AnimationSettings now = settings();
    if (key_)
        kept_[*key_] = now;
    // This is integer division: 60 fps gives 16 ms and 1 fps gives 1000 ms.
    timer_->setInterval(1000 / now.rate);
    // The cell shown stays when the new order has it.
    const std::optional<int> cell = shownCell();
    order_ = animationCells(cellCount_, now);
    if (cell) {
        const auto at = std::find(order_.begin(), order_.end(), *cell);
        // If the new range drops the cell, the view goes to the order's start. If the whole
        // picture was shown, it stays shown.
        show(at != order_.end() ? std::size_t(at - order_.begin()) : 0);
    }
}

void AnimationBar::togglePlay() {
    if (order_.empty())
        return;
    // Pausing keeps position_, so the cell shown stays and Play resumes from it.
    if (timer_->isActive()) {
        timer_->stop();
        play_->setText(kPlayText);
        return;
    }
    if (!position_)
        show(0);
    timer_->start(1000 / settings().rate);
    play_->setText(kPauseText);
}

void AnimationBar::step(int delta) {
    if (order_.empty())
        return;
    // Steps walk the range in order, whatever way it plays.
    const AnimationSettings now = settings();
    // This is the plain range, not order_. In a back-and-forth order a cell appears twice, which
    // would make steps uneven.
    const int first = std::min(now.first, cellCount_ - 1);
    const int last = std::min(now.last.value_or(cellCount_ - 1), cellCount_ - 1);
    const int count = last - first + 1;
    // With no cell shown, +1 starts from last and so lands on first, and -1 lands on last.
    int cell = shownCell().value_or(delta > 0 ? last : first);
    // For range 2 to 5 (count 4), +1 from 5 gives 2 + (4 % 4) = 2. -1 from 2 gives ((-1 % 4) + 4)
    // % 4 = 3, so 5. Adding count keeps C++'s negative remainder in range.
    cell = first + ((cell - first + delta) % count + count) % count;
    // The stepped cell is shown at its first place in order_, so later ticks continue from there.
    const auto at = std::find(order_.begin(), order_.end(), cell);
    show(std::size_t(at - order_.begin()));
}

void AnimationBar::advance() {
    if (order_.empty())
        return;
    // The order repeats: after its last entry comes position 0. From the whole picture it starts
    // at 0.
    show(position_ ? (*position_ + 1) % order_.size() : 0);
}

void AnimationBar::showWholePicture() {
    timer_->stop();
    play_->setText(kPlayText);
    position_.reset();
    updateNote();
    if (onShownCellChanged)
        onShownCellChanged();
}

void AnimationBar::show(std::optional<std::size_t> position) {
    position_ = position;
    updateNote();
    if (onShownCellChanged)
        onShownCellChanged();
}

void AnimationBar::updateNote() {
    QString note;
    if (const std::optional<int> cell = shownCell())
        note = QStringLiteral("Cell %1 of %2").arg(*cell + 1).arg(cellCount_);
    // Example text: "Cell 3 of 8; the cells do not divide the picture evenly: its 8 whole cells
    // play". The tooltip keeps it whole when the label is cut short.
    if (key_ && cellCount_ > 0 && !cellsCover_)
        note += (note.isEmpty() ? QString() : QStringLiteral("; ")) +
                QStringLiteral("the cells do not divide the picture evenly: its %1 whole "
                               "cells play")
                    .arg(cellCount_);
    note_->setText(note);
    note_->setToolTip(note);
}

} // namespace pixmend
