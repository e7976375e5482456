/*
 * Shows one item of the image list at a time, drawn large, with its facts, its settings form, an
 * animation bar and a palette panel. refresh reads the item at index_ through item() and refills
 * each part from it; showPixels then decodes the picture into pixels_, and showCell cuts the
 * animation's current cell into shownPixels_ for the view. Edits from the form, the eyedropper,
 * the colour button and the palette go through applySetting or applyExtraSetting, which call the
 * command functions inside run_ and then refresh. filling_ is set while the form is filled from
 * the item, so the editors' change signals write nothing back. Keys reach pictureKey both from the
 * window and through an event filter on the view.
 */
#include "app/window/picture_window.h"

#include "app/commands/cell_animation.h"
#include "app/commands/document_history.h"
#include "app/commands/file_rules.h"
#include "app/commands/pattern_grid.h"
#include "app/commands/picture_edits.h"
#include "app/commands/workbench.h"
#include "app/window/animation_bar.h"
#include "app/window/file_dialogs.h"
#include "app/window/palette_panel.h"
#include "app/window/picture_view.h"
#include "base/name_text.h"
#include "imagelist/unknown_graphic.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace pixmend {

namespace {

// A spin box's property: the lowest value its setting may be given.
constexpr const char* kSettingMinimum = "settingMinimum";

// Passes the size explicitly, so the whole byte range is converted, including any zero bytes
// inside it.
QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The reverse of fromUtf8: line edits hand their text to the model as UTF-8 bytes.
std::string toUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// One line per fact that pictureFacts found, joined with newlines; the size line needs both width
// and height, e.g. "Kind: …\nSize: 32 × 16\nPayload: 1024 bytes".
QString factsText(const Picture& picture) {
    const std::optional<PictureFacts> facts = pictureFacts(picture);
    if (!facts)
        return QStringLiteral("No picture");
    QStringList lines;
    lines << QStringLiteral("Kind: %1").arg(fromUtf8(facts->kind));
    if (facts->width && facts->height)
        lines << QStringLiteral("Size: %1 \u00D7 %2").arg(*facts->width).arg(*facts->height);
    if (facts->bits)
        lines << QStringLiteral("Bits: %1").arg(*facts->bits);
    if (facts->compression)
        lines << QStringLiteral("Compression: %1")
                     .arg(fromUtf8(std::string(compressionName(*facts->compression))));
    lines << QStringLiteral("Payload: %1 bytes").arg(facts->bytes);
    return lines.join(QLatin1Char('\n'));
}

// A picture of a kind this program has no reader for: a PNG, JPEG or GIF
// inside is shown through Qt's readers; anything else is described.
PicturePixels unknownPicturePixels(const UnknownGraphic& unknown) {
    PicturePixels pixels;
    // Qt is asked to decode only when embeddedImage() is set; data it cannot read falls through to
    // the description below.
    if (unknown.embeddedImage()) {
        const SharedBytes bytes = unknown.embeddedBytes();
        // Converting to RGB32 makes each scan line an array of 32-bit QRgb values, whatever format
        // the data held, so rows can be read directly as QRgb.
        const QImage image = QImage::fromData(QByteArrayView(bytes.data(), qsizetype(bytes.size())))
                                 .convertToFormat(QImage::Format_RGB32);
        if (!image.isNull()) {
            pixels.width = image.width();
            pixels.height = image.height();
            pixels.colors.reserve(std::size_t(pixels.width) * std::size_t(pixels.height));
            // Colours go in row by row, left to right, so pixel (x, y) sits at y * width + x; the
            // mask drops the alpha byte, e.g. 0xFF336699 becomes 0x336699.
            for (int y = 0; y < image.height(); ++y) {
                const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    pixels.colors.push_back(row[x] & 0xFFFFFFu);
            }
            return pixels;
        }
    }
    // Here no pixels are filled, and the description becomes the problem text that showPixels
    // shows in place of the picture.
    pixels.problem = unknown.description();
    return pixels;
}

} // namespace

// Builds every widget at once: the tool bar, the view inside a scroll area with a message label
// beside it, the animation bar and the settings panel. It ends by showing index -1, so the window
// starts empty until showPicture is given an index.
PictureWindow::PictureWindow(Workbench& bench, Dialogs& dialogs, const NameDecoder& names,
                             Runner run, QWidget* parent)
    : QWidget(parent, Qt::Window), bench_(bench), dialogs_(dialogs), names_(names),
      run_(std::move(run)) {
    setObjectName(QStringLiteral("pictureWindow"));
    setWindowTitle(QStringLiteral("Picture"));
    // A cancelled colour dialog returns an invalid colour, which becomes nullopt. The alpha byte
    // is masked off so the value matches the 0xRRGGBB form the model uses. Both askers are public
    // members, so other code can replace them.
    askColor = [this](std::uint32_t rgb) -> std::optional<std::uint32_t> {
        const QColor chosen = QColorDialog::getColor(QColor::fromRgb(rgb), this,
                                                     QStringLiteral("Transparent colour"));
        if (!chosen.isValid())
            return std::nullopt;
        return chosen.rgb() & 0xFFFFFFu;
    };
    askBackground = [this](std::uint32_t rgb) -> std::optional<std::uint32_t> {
        const QColor chosen =
            QColorDialog::getColor(QColor::fromRgb(rgb), this, QStringLiteral("Background colour"));
        if (!chosen.isValid())
            return std::nullopt;
        return chosen.rgb() & 0xFFFFFFu;
    };

    auto* bar = new QHBoxLayout;
    // Each call adds its button to the bar, so the call order below is the left-to-right order.
    const auto toolButton = [this, bar](const char* name, const QString& text) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(text);
        bar->addWidget(button);
        return button;
    };
    previous_ = toolButton("previous", QStringLiteral("\u25C0 Previous"));
    next_ = toolButton("next", QStringLiteral("Next \u25B6"));
    zoom_ = new QComboBox(this);
    zoom_->setObjectName(QStringLiteral("zoom"));
    zoom_->addItem(QStringLiteral("Fit"));
    // The combo's index equals the zoom: index 0 is Fit and index n is n×. setZoom and the
    // currentIndexChanged connection both depend on this.
    for (int factor = 1; factor <= PictureView::kMaxZoom; ++factor)
        zoom_->addItem(QStringLiteral("%1\u00D7").arg(factor));
    bar->addWidget(zoom_);
    checkerboard_ = new QCheckBox(QStringLiteral("Checkerboard"), this);
    checkerboard_->setObjectName(QStringLiteral("checkerboard"));
    checkerboard_->setChecked(true);
    bar->addWidget(checkerboard_);
    grid_ = new QCheckBox(QStringLiteral("Grid"), this);
    grid_->setObjectName(QStringLiteral("grid"));
    grid_->setChecked(true);
    bar->addWidget(grid_);
    eyedropper_ = toolButton("eyedropper", QStringLiteral("Eyedropper"));
    eyedropper_->setCheckable(true);
    eyedropper_->setToolTip(
        QStringLiteral("Click a pixel to take its colour as the transparent colour"));
    bar->addStretch(1);
    replace_ = new QPushButton(QStringLiteral("Replace picture\u2026"), this);
    replace_->setObjectName(QStringLiteral("replace"));
    bar->addWidget(replace_);
    export_ = new QPushButton(QStringLiteral("Export picture\u2026"), this);
    export_->setObjectName(QStringLiteral("export"));
    bar->addWidget(export_);

    // Created without a parent; setWidget hands it to the scroll area, which then owns it.
    view_ = new PictureView;
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("scroll"));
    scroll_->setWidget(view_);
    scroll_->setAlignment(Qt::AlignCenter);
    scroll_->setBackgroundRole(QPalette::Dark);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    // scroll_ and message_ share the body row; refresh and showPixels show exactly one of them.
    message_->hide();

    animation_ = new AnimationBar(this);
    // A change of cell redraws only the cell; the picture is not decoded again.
    animation_->onShownCellChanged = [this] { showCell(); };
    animation_->onExportClicked = [this] { exportAnimationClicked(); };
    animation_->onBackgroundClicked = [this] { backgroundClicked(); };
    palette_ = new PalettePanel(bench_, dialogs_, run_, this);
    palette_->askColor = [this](std::uint32_t rgb) -> std::optional<std::uint32_t> {
        const QColor chosen =
            QColorDialog::getColor(QColor::fromRgb(rgb), this, QStringLiteral("Palette colour"));
        if (!chosen.isValid())
            return std::nullopt;
        return chosen.rgb() & 0xFFFFFFu;
    };
    // Palette edits change the drawn colours, so the whole window refreshes.
    palette_->onChanged = [this] { refresh(); };

    auto* body = new QHBoxLayout;
    body->addWidget(scroll_, 1);
    body->addWidget(message_, 1);
    // buildForm must run after palette_ exists, because it puts palette_ on its own tab.
    body->addWidget(buildForm());
    auto* whole = new QVBoxLayout(this);
    whole->addLayout(bar);
    whole->addWidget(animation_);
    whole->addLayout(body, 1);
    resize(880, 520);

    connect(previous_, &QToolButton::clicked, this, &PictureWindow::previousClicked);
    connect(next_, &QToolButton::clicked, this, &PictureWindow::nextClicked);
    connect(replace_, &QPushButton::clicked, this, &PictureWindow::replaceClicked);
    connect(export_, &QPushButton::clicked, this, &PictureWindow::exportClicked);
    // The index the combo reports is the zoom itself.
    connect(zoom_, &QComboBox::currentIndexChanged, this, [this](int zoom) { setZoom(zoom); });
    connect(checkerboard_, &QCheckBox::toggled, this, [this] { showOverlays(); });
    connect(grid_, &QCheckBox::toggled, this, [this] { showOverlays(); });
    view_->onPixelClicked = [this](QPoint pixel) { pixelClicked(pixel); };
    // The viewport's resizes set the area that Fit fills; see eventFilter.
    scroll_->viewport()->installEventFilter(this);
    // The picture takes the keys when clicked or tabbed to, and has them
    // from the start, before the scroll area can take the arrows.
    view_->setFocusPolicy(Qt::StrongFocus);
    view_->installEventFilter(this);
    view_->setFocus();
    // Zoom steps from the view go through stepZoom, so the combo follows them.
    view_->onZoomStep = [this](int step) { stepZoom(step); };
    showPicture(-1);
}

PictureWindow::~PictureWindow() = default;

// Builds one form row for each entry of kPictureSettings, in that order. Each editor is stored at
// the setting's enum value in editors_, so editor() and refresh find it there; the colour setting
// also gets a "…" button. formColumn_ is kept so that fillExtras can insert rows later.
QWidget* PictureWindow::buildForm() {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("settings"));
    panel->setFixedWidth(240);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    facts_ = new QLabel(panel);
    facts_->setObjectName(QStringLiteral("facts"));
    facts_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(facts_);
    // The settings and the colour table, each on a page of its own.
    tabs_ = new QTabWidget(panel);
    tabs_->setObjectName(QStringLiteral("pages"));
    auto* settingsPage = new QWidget(tabs_);
    settingsPage->setObjectName(QStringLiteral("settingsPage"));
    auto* settingsColumn = new QVBoxLayout(settingsPage);
    settingsColumn->setContentsMargins(4, 4, 4, 4);
    tabs_->addTab(settingsPage, QStringLiteral("Settings"));
    tabs_->addTab(palette_, QStringLiteral("Palette"));
    column->addWidget(tabs_, 1);
    auto* form = new QFormLayout;
    for (PictureSetting setting : kPictureSettings) {
        const SettingRule& rule = settingRule(setting);
        QWidget* editor =
            makeEditor(rule.kind, rule.range, this,
                       [this, setting](const std::string& text) { applySetting(setting, text); });
        editor->setObjectName(fromUtf8(std::string(rule.name)));
        // editor() reads this slot with the same cast, so each setting's enum value must be below
        // kPictureSettings.size().
        editors_[static_cast<std::size_t>(setting)] = editor;
        QWidget* row = editor;
        if (rule.kind == SettingKind::Color) {
            row = new QWidget(panel);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(editor, 1);
            chooseColor_ = new QToolButton(row);
            chooseColor_->setObjectName(QStringLiteral("chooseColor"));
            chooseColor_->setText(QStringLiteral("\u2026"));
            chooseColor_->setToolTip(QStringLiteral("Choose the transparent colour"));
            line->addWidget(chooseColor_);
            connect(chooseColor_, &QToolButton::clicked, this, &PictureWindow::chooseColorClicked);
        }
        form->addRow(fromUtf8(std::string(rule.name)), row);
    }
    settingsColumn->addLayout(form);
    // The stretch added next must stay last, because fillExtras inserts at count() - 1.
    formColumn_ = settingsColumn;
    settingsColumn->addStretch(1);
    return panel;
}

// A spin box is used only when the whole range fits in int; a wider range, such as a 64-bit one,
// gets a line edit instead.
QWidget* PictureWindow::makeEditor(SettingKind kind, IntegerRange range, QWidget* parent,
                                   std::function<void(const std::string&)> apply) {
    const bool spinBox =
        kind == SettingKind::Integer && range.minimum >= INT_MIN && range.maximum <= INT_MAX;
    if (spinBox) {
        auto* box = new QSpinBox(parent);
        box->setRange(int(range.minimum), int(range.maximum));
        // The rule's minimum is kept as a property because fillEditor may lower the box's own
        // minimum to show a file's value; the property still holds the lowest value an edit may
        // set.
        box->setProperty(kSettingMinimum, int(range.minimum));
        // With keyboard tracking off, valueChanged fires on steps or when typing ends, not on each
        // keystroke.
        box->setKeyboardTracking(false);
        connect(box, &QSpinBox::valueChanged, this, [this, apply, box](int value) {
            if (filling_)
                return;
            // From a value a file held below the lowest allowed, a step
            // goes to the lowest, which applies it.
            if (const int lowest = box->property(kSettingMinimum).toInt(); value < lowest) {
                box->setValue(lowest);
                return;
            }
            apply(std::to_string(value));
        });
        return box;
    }
    switch (kind) {
    case SettingKind::Switch: {
        auto* box = new QCheckBox(parent);
        connect(box, &QCheckBox::toggled, this, [this, apply](bool on) {
            // Switches reach the model as the text "true" or "false".
            if (!filling_)
                apply(on ? "true" : "false");
        });
        return box;
    }
    case SettingKind::Other:
        // Shown as it reads; values of these kinds are not edited here.
        return new QLabel(parent);
    default: {
        // Texts, colours, identifiers and integers wider than a spin box holds.
        auto* line = new QLineEdit(parent);
        connect(line, &QLineEdit::editingFinished, this, [this, line, apply] {
            // editingFinished also fires on focus loss with no change; only user edits made since
            // the last fill count. Clearing the flag before apply keeps a second signal, e.g.
            // Enter followed by focus loss, from applying twice.
            if (filling_ || !line->isModified())
                return;
            line->setModified(false);
            apply(toUtf8(line->text()));
        });
        return line;
    }
    }
}

// Picks the fill by the widget's actual type, so it relies on makeEditor having built the matching
// widget for the value's kind.
void PictureWindow::fillEditor(QWidget* editor, const SettingValue& value) {
    const std::string text = valueText(value);
    if (auto* box = qobject_cast<QSpinBox*>(editor)) {
        // A value below what an edit may set (a negative size a file holds)
        // shows as it is; the box then takes no value lower than it.
        box->setMinimum(std::min(box->property(kSettingMinimum).toInt(), int(value.integer)));
        box->setValue(int(value.integer));
    } else if (auto* check = qobject_cast<QCheckBox*>(editor)) {
        check->setChecked(value.on);
    } else if (auto* label = qobject_cast<QLabel*>(editor)) {
        // Read-only values show through the name decoder, like stored texts.
        label->setText(fromUtf8(names_.text(text)));
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // Texts from the file show as text; the model's own texts are ASCII.
        const bool stored =
            value.kind == SettingKind::Text || value.kind == SettingKind::Identifier;
        line->setText(fromUtf8(stored ? names_.text(text) : text));
        line->setModified(false);
    }
}

// Returns null for any index outside the list. Handlers check through it, because the list can
// change while index_ stays the same.
PictureItem* PictureWindow::item() const {
    PictureCollection& pictures = bench_.imageList().items();
    if (index_ < 0 || index_ >= pictures.count())
        return nullptr;
    return &pictures.items(index_);
}

void PictureWindow::showPicture(int index) {
    index_ = index;
    refresh();
}

void PictureWindow::refresh() {
    const PictureItem* shown = item();
    const int count = bench_.imageList().items().count();
    // Previous needs an item before this one, and Next one after it; with nothing shown, both are
    // off.
    previous_->setEnabled(shown != nullptr && index_ > 0);
    next_->setEnabled(shown != nullptr && index_ + 1 < count);
    for (QWidget* widget : std::initializer_list<QWidget*>{replace_, export_, eyedropper_})
        widget->setEnabled(shown != nullptr);
    for (QWidget* editor : editors_)
        editor->setEnabled(shown != nullptr);
    chooseColor_->setEnabled(shown != nullptr);
    // Another file keeps none of the animation settings of the last.
    if (bench_.history().generation() != generation_) {
        generation_ = bench_.history().generation();
        animation_->forgetSettings();
    }
    // The palette panel gets -1 when nothing is shown.
    palette_->showPicture(shown != nullptr ? index_ : -1);
    if (shown == nullptr) {
        // Resetting the key makes the next picture restart the animation, even if it has the same
        // id as the last one.
        animationKey_.reset();
        animation_->setPicture(std::nullopt, 0, true);
        fillExtras();
        setWindowTitle(QStringLiteral("Picture"));
        pixels_ = {};
        view_->setPicture(pixels_);
        facts_->setText(QStringLiteral("No picture chosen"));
        message_->setText(QStringLiteral("Choose a picture in the list."));
        scroll_->hide();
        message_->show();
        return;
    }
    setWindowTitle(QStringLiteral("%1 (%2 of %3) \u2013 Picture")
                       .arg(fromUtf8(names_.text(shown->name())))
                       .arg(index_ + 1)
                       .arg(count));
    facts_->setText(factsText(shown->picture()));
    fillForm();
    // The animation starts again only when the picture or its cells changed.
    const PatternGrid grid = patternGrid(*shown);
    const bool cover = cellsCoverPicture(grid, shown->picture().width(), shown->picture().height());
    // Any change in the item, the cell count or the cover flag restarts the animation; a plain
    // settings edit keeps it where it is.
    if (animationKey_ != shown->id() || animationCells_ != grid.count() ||
        animationCover_ != cover) {
        animationKey_ = shown->id();
        animationCells_ = grid.count();
        animationCover_ = cover;
        // The bar takes an int, so a larger cell count is clamped to INT_MAX.
        animation_->setPicture(shown->id(), int(std::min<std::int64_t>(grid.count(), INT_MAX)),
                               cover);
    }
    showPixels();
}

// filling_ stays true for the whole fill, including fillExtras, so the setValue and setChecked
// calls do not apply what they set.
void PictureWindow::fillForm() {
    const PictureItem* shown = item();
    if (shown == nullptr)
        return;
    filling_ = true;
    for (PictureSetting setting : kPictureSettings)
        fillEditor(editor(setting), settingValue(*shown, setting));
    fillExtras();
    filling_ = false;
}

void PictureWindow::fillExtras() {
    // The old rows may be the ones whose signal brought us here: they leave
    // the window now and are deleted once that signal is done.
    if (extras_ != nullptr) {
        extras_->hide();
        // Clearing the parent takes the old rows out of the layout at once, so the new rows do not
        // sit beside them until the deferred deletion.
        extras_->setParent(nullptr);
        extras_->deleteLater();
    }
    extras_ = nullptr;
    const PictureItem* shown = item();
    if (shown == nullptr || shown->extras().empty())
        return;
    extras_ = new QWidget(this);
    extras_->setObjectName(QStringLiteral("extras"));
    auto* form = new QFormLayout(extras_);
    form->setContentsMargins(0, 0, 0, 0);
    for (const ExtraProperty& extra : shown->extras()) {
        const QString name = fromUtf8(names_.text(extra.name));
        // The raw stored name is captured, not the decoded text, so the model finds the property
        // under the name it holds.
        const std::string stored = extra.name;
        const SettingValue value = extraSettingValue(extra.value);
        QWidget* editor =
            makeEditor(value.kind, kInt64Range, extras_, [this, stored](const std::string& text) {
                applyExtraSetting(stored, text);
            });
        fillEditor(editor, value);
        editor->setObjectName(QStringLiteral("extra:") + name);
        form->addRow(name, editor);
    }
    // Under the eight settings, above the stretch.
    formColumn_->insertWidget(formColumn_->count() - 1, extras_);
}

// Sets a property the eight settings do not cover, by its stored name. The index is copied before
// the call, and refresh afterwards shows what the item now holds, also when the model refused the
// text.
void PictureWindow::applyExtraSetting(const std::string& name, const std::string& text) {
    if (item() == nullptr)
        return;
    const int index = index_;
    run_([&] { setPictureExtraSetting(bench_, index, name, text); });
    refresh();
}

// Graphics of an unknown kind go through Qt's decoders, and every other kind through drawPicture.
// Whether the scroll area or the message shows depends on pixels_.shown().
void PictureWindow::showPixels() {
    const PictureItem* shown = item();
    if (const auto* unknown = dynamic_cast<const UnknownGraphic*>(shown->picture().graphic()))
        pixels_ = unknownPicturePixels(*unknown);
    else
        pixels_ = drawPicture(shown->picture());
    showCell();
    if (pixels_.shown()) {
        message_->hide();
        scroll_->show();
    } else {
        message_->setText(fromUtf8(pixels_.problem));
        scroll_->hide();
        message_->show();
    }
    showOverlays();
}

// Example: a grid with 4 columns and cell 6 takes column 2, row 1. The cell's pixels are copied
// from pixels_ row by row, and cellOrigin_ records where the cell starts so that pixelClicked can
// map clicks back into the picture.
void PictureWindow::showCell() {
    const PictureItem* shown = item();
    const std::optional<int> cell = animation_->shownCell();
    cellOrigin_ = {};
    if (shown == nullptr || !cell || !pixels_.shown()) {
        shownPixels_ = pixels_;
    } else {
        const PatternGrid grid = patternGrid(*shown);
        const Rect rect = grid.cell(*cell % grid.columns, *cell / grid.columns);
        shownPixels_ = {};
        shownPixels_.width = rect.width();
        shownPixels_.height = rect.height();
        shownPixels_.colors.reserve(std::size_t(rect.width()) * std::size_t(rect.height()));
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                shownPixels_.colors.push_back(pixels_.at(x, y));
        cellOrigin_ = QPoint(rect.left, rect.top);
    }
    view_->setPicture(shownPixels_);
    PicturePixels underlay;
    // The onion-skin cell is drawn under the shown one only when the two have the same size;
    // otherwise the empty underlay clears any earlier one.
    if (const std::optional<int> before = animation_->onionSkinCell(); before && shown != nullptr) {
        const PatternGrid grid = patternGrid(*shown);
        const Rect rect = grid.cell(*before % grid.columns, *before / grid.columns);
        if (rect.width() == shownPixels_.width && rect.height() == shownPixels_.height) {
            underlay.width = rect.width();
            underlay.height = rect.height();
            underlay.colors.reserve(std::size_t(rect.width()) * std::size_t(rect.height()));
            for (int y = rect.top; y < rect.bottom; ++y)
                for (int x = rect.left; x < rect.right; ++x)
                    underlay.colors.push_back(pixels_.at(x, y));
        }
    }
    view_->setUnderlay(underlay);
    showOverlays();
}

// Transparent-colour pixels are cut out only when the item's transparent setting is on and either
// the checkerboard is ticked or a background colour is chosen; otherwise they draw in their own
// colour.
void PictureWindow::showOverlays() {
    const PictureItem* shown = item();
    if (shown == nullptr)
        return;
    std::optional<std::uint32_t> cut;
    if ((checkerboard_->isChecked() || background_) && shown->settings().transparent)
        cut = colorAsRgb(shown->settings().transparentColor);
    view_->setTransparentColor(cut);
    view_->setBackground(background_);
    // A cell shown alone has no grid over it.
    view_->setGrid(animation_->shownCell() ? PatternGrid{} : patternGrid(*shown));
    view_->setGridShown(grid_->isChecked());
}

// The name given here is remembered in animationName_, apart from the single-picture export name.
void PictureWindow::exportAnimationClicked() {
    const PictureItem* shown = item();
    if (shown == nullptr)
        return;
    run_([this, shown] {
        if (const auto chosen =
                askSaveName(DialogKind::SaveAnimation, animationName_, *shown, ".gif"))
            exportAnimation(bench_, index_, *chosen, animation_->settings());
    });
}

// The dialog starts from the last background, else the transparent colour, else 0. Cancelling
// stores nullopt, which brings the checkerboard back.
void PictureWindow::backgroundClicked() {
    if (!askBackground)
        return;
    const PictureItem* shown = item();
    const std::uint32_t start = background_.value_or(
        shown ? colorAsRgb(shown->settings().transparentColor).value_or(0) : 0);
    background_ = askBackground(start);
    showOverlays();
}

// The index is taken before run_, so the same item is shown again and reported to the list after a
// rename.
void PictureWindow::applySetting(PictureSetting setting, const std::string& text) {
    if (item() == nullptr)
        return;
    const int index = index_;
    run_([&] { setPictureSetting(bench_, index, setting, text); });
    if (setting == PictureSetting::Name) {
        // Listing the names again cleared the list's selection; it comes back here.
        showPicture(index);
        if (onPictureChosen)
            onPictureChosen(index);
    }
    // The form shows what the item now holds, also after a value it refused.
    refresh();
}

// Out-of-range zooms are clamped, e.g. -1 becomes Fit. Setting the combo fires
// currentIndexChanged, which calls here again with the same value; the index then matches, so the
// loop stops.
void PictureWindow::setZoom(int zoom) {
    zoom = std::clamp(zoom, 0, PictureView::kMaxZoom);
    view_->setZoom(zoom);
    if (zoom_->currentIndex() != zoom)
        zoom_->setCurrentIndex(zoom);
}

// onPictureChosen receives the new index after it is shown, so the list can select the same item.
void PictureWindow::previousClicked() {
    if (index_ > 0) {
        showPicture(index_ - 1);
        if (onPictureChosen)
            onPictureChosen(index_);
    }
}

void PictureWindow::nextClicked() {
    if (index_ + 1 < bench_.imageList().items().count()) {
        showPicture(index_ + 1);
        if (onPictureChosen)
            onPictureChosen(index_);
    }
}

// The chosen path is remembered only when the dialog is not cancelled. refresh runs either way, so
// a replaced picture is decoded and drawn again.
void PictureWindow::replaceClicked() {
    if (item() == nullptr)
        return;
    run_([this] {
        const auto chosen = dialogs_.execute(DialogKind::OpenBMP, replaceName_);
        if (!chosen)
            return;
        replaceName_ = *chosen;
        replacePicture(bench_, index_, *chosen);
    });
    refresh();
}

void PictureWindow::exportClicked() {
    const PictureItem* shown = item();
    if (shown == nullptr)
        return;
    run_([this, shown] {
        if (const auto chosen = askSaveName(DialogKind::SaveBMP, exportName_, *shown, ".bmp"))
            exportPicture(bench_, index_, *chosen);
    });
}

// An empty remembered name offers a name built from the list's load name, the picture's decoded
// name and the extension.
std::optional<std::string> PictureWindow::askSaveName(DialogKind kind, std::string& remembered,
                                                      const PictureItem& shown,
                                                      const char* extension) {
    std::string offered = remembered;
    if (offered.empty())
        offered = pictureFileNameBeside(bench_.loadName(), names_.text(shown.name()), extension);
    auto chosen = dialogs_.execute(kind, offered);
    if (chosen)
        remembered = *chosen;
    return chosen;
}

// The dialog starts from the current transparent colour, or 0 when that colour has no RGB form.
void PictureWindow::chooseColorClicked() {
    const PictureItem* shown = item();
    if (shown == nullptr || !askColor)
        return;
    const auto chosen = askColor(colorAsRgb(shown->settings().transparentColor).value_or(0));
    if (chosen)
        applySetting(PictureSetting::TransparentColor, colorText(colorFromRgb(*chosen)));
}

// The view reports pixels in shownPixels_ coordinates. Adding cellOrigin_ maps them into pixels_,
// e.g. a cell at (32, 16) clicked at (3, 4) gives (35, 20). The eyedropper turns itself off after
// one pick.
void PictureWindow::pixelClicked(QPoint pixel) {
    if (!eyedropper_->isChecked() || !pixels_.shown())
        return;
    pixel += cellOrigin_;
    eyedropper_->setChecked(false);
    applySetting(PictureSetting::TransparentColor,
                 colorText(colorFromRgb(pixels_.at(pixel.x(), pixel.y()))));
}

// The result is always clamped to 1 or more, so a step always leaves Fit. Example: Fit at scale
// 2.5 with +1 gives floor 2, then 3; with -1 gives ceil 3, then 2. Scale 0.4 with -1 gives 0,
// which clamps to 1.
void PictureWindow::stepZoom(int step) {
    int from = view_->zoom();
    if (from == 0) {
        // From Fit, the nearest whole factor in the step's direction.
        const double scale = view_->scale();
        from = step > 0 ? int(std::floor(scale)) : int(std::ceil(scale));
    }
    setZoom(std::clamp(from + step, 1, PictureView::kMaxZoom));
}

// Plus and Equal both zoom in, and 0 returns to Fit. Space and the arrows drive the animation bar.
// A false result leaves the key to the default handling.
bool PictureWindow::pictureKey(int key) {
    switch (key) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        stepZoom(1);
        return true;
    case Qt::Key_Minus:
        stepZoom(-1);
        return true;
    case Qt::Key_0:
        setZoom(0);
        return true;
    case Qt::Key_Space:
        animation_->togglePlay();
        return true;
    case Qt::Key_Left:
        animation_->step(-1);
        return true;
    case Qt::Key_Right:
        animation_->step(1);
        return true;
    default:
        return false;
    }
}

void PictureWindow::keyPressEvent(QKeyEvent* event) {
    if (!pictureKey(event->key()))
        QWidget::keyPressEvent(event);
}

// Key presses on the view are taken here before the view handles them, so the arrows step the
// animation rather than scroll. The Fit area is the viewport size less 4 pixels in each direction.
bool PictureWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress &&
        pictureKey(static_cast<QKeyEvent*>(event)->key()))
        return true;
    // Fit follows the room the scroll area gives.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
        view_->setFitArea(scroll_->viewport()->size() - QSize(4, 4));
    return QWidget::eventFilter(watched, event);
}

} // namespace pixmend
