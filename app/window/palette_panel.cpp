/*
 * Shows the colour table of one picture from the workbench's list as a grid of swatches, with
 * buttons to change an entry, export, import, remap, or apply the table to other pictures.
 * showPicture only records the index and marks the table stale; the table is read when the panel
 * is visible, when it is shown, or when table() is asked for it. Each edit goes through
 * runOnPicture, which hands the command to the Runner, rereads the table and calls onChanged.
 * SwatchGrid reads the table through the panel and reports clicks back through selectEntry and
 * changeClicked. Colours come from askColor, files from Dialogs, and pictures from choosePictures.
 */
#include "app/window/palette_panel.h"

#include "app/commands/file_rules.h"
#include "app/commands/picture_pixels.h"
#include "app/commands/workbench.h"
#include "app/window/file_dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

namespace pixmend {

namespace {

// Sixteen swatches to a row, each 13 pixels square.
constexpr int kColumns = 16;
constexpr int kSwatch = 13;

QColor qColorOf(const Rgb& color) {
    return QColor(color.red, color.green, color.blue);
}

// The word is "pixel" only when exactly one pixel uses the entry.
QString entryText(const PictureColorTable& table, int entry) {
    const Rgb& color = table.colors[std::size_t(entry)];
    const std::uint64_t uses = table.uses[std::size_t(entry)];
    return QStringLiteral("Index %1: %2, %3 %4")
        .arg(entry)
        .arg(QString::fromStdString(hexColorText(color)))
        .arg(uses)
        .arg(uses == 1 ? QStringLiteral("pixel") : QStringLiteral("pixels"));
}

} // namespace

// The swatches, 16 a row; a click selects one, a double click changes it.
class SwatchGrid : public QWidget {
  public:
    explicit SwatchGrid(PalettePanel& panel) : QWidget(&panel), panel_(panel) {
        setObjectName(QStringLiteral("swatches"));
        // 16 × 13 + 1 = 209 pixels; the extra pixel leaves room for the right edge of the last
        // column's frame.
        setFixedWidth(kColumns * kSwatch + 1);
        setFixedHeight(kSwatch + 1);
    }
    void tableChanged() {
        const std::size_t count = panel_.table() ? panel_.table()->colors.size() : 0;
        // Rows are rounded up: 256 entries give 16 rows and a height of 209, and a 2-entry table
        // gives one row and a height of 14. With no table the height is 1.
        setFixedHeight(int((count + kColumns - 1) / kColumns) * kSwatch + 1);
        update();
    }
    // The entry under a point of the grid; -1 for none.
    int entryAt(QPoint point) const {
        if (!panel_.table() || point.x() < 0 || point.y() < 0)
            return -1;
        // For example, point (40, 14) gives column 3, row 1 and entry 19. A point at x 208 or
        // beyond lands in column 16 and gives -1, as does a point past the last entry of a partial
        // final row.
        const int column = point.x() / kSwatch, row = point.y() / kSwatch;
        const int entry = row * kColumns + column;
        return column < kColumns && entry < int(panel_.table()->colors.size()) ? entry : -1;
    }
    QRect swatchRect(int entry) const {
        return {(entry % kColumns) * kSwatch, (entry / kColumns) * kSwatch, kSwatch, kSwatch};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!panel_.table())
            return;
        QPainter painter(this);
        const PictureColorTable& table = *panel_.table();
        // uses is read at the same index as colors, so the two must be of equal length.
        for (int entry = 0; entry < int(table.colors.size()); ++entry) {
            const QRect rect = swatchRect(entry);
            painter.fillRect(rect, qColorOf(table.colors[std::size_t(entry)]));
            // Entries no pixel uses are crossed, so the used ones stand out.
            if (table.uses[std::size_t(entry)] == 0) {
                painter.setPen(QColor(128, 128, 128));
                painter.drawLine(rect.topLeft(), rect.bottomRight() - QPoint(1, 1));
            }
            painter.setPen(QColor(64, 64, 64));
            painter.drawRect(rect.adjusted(0, 0, 0, 0));
        }
        // The selection frame is drawn after every swatch so that its neighbours' borders do not
        // paint over it.
        if (panel_.selectedEntry() >= 0) {
            painter.setPen(QPen(Qt::white, 2));
            painter.drawRect(swatchRect(panel_.selectedEntry()).adjusted(1, 1, -1, -1));
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        const int entry = entryAt(event->position().toPoint());
        if (entry >= 0)
            panel_.selectEntry(entry);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (entryAt(event->position().toPoint()) >= 0)
            panel_.changeClicked();
    }
    // entryAt returns -1 without a table, so the table is dereferenced only when it exists. The
    // event is consumed in both branches, so moving off the swatches hides the tip.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            const int entry = entryAt(help->pos());
            if (entry >= 0)
                QToolTip::showText(help->globalPos(), entryText(*panel_.table(), entry), this);
            else
                QToolTip::hideText();
            return true;
        }
        return QWidget::event(event);
    }

  private:
    PalettePanel& panel_;
};

PalettePanel::PalettePanel(Workbench& bench, Dialogs& dialogs, Runner run, QWidget* parent)
    : QWidget(parent), bench_(bench), dialogs_(dialogs), run_(std::move(run)) {
    setObjectName(QStringLiteral("palette"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // A table of 256 entries is taller than a small window: the swatches
    // scroll, and the buttons under them stay in sight.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("paletteScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* table = new QWidget(scroll);
    auto* tableColumn = new QVBoxLayout(table);
    // Parented to the panel here; the layout below moves it into the scrolled table widget.
    swatches_ = new SwatchGrid(*this);
    tableColumn->addWidget(swatches_);
    entry_ = new QLabel(table);
    entry_->setObjectName(QStringLiteral("paletteEntry"));
    tableColumn->addWidget(entry_);
    message_ = new QLabel(table);
    message_->setObjectName(QStringLiteral("paletteMessage"));
    message_->setWordWrap(true);
    tableColumn->addWidget(message_);
    tableColumn->addStretch(1);
    scroll->setWidget(table);
    column->addWidget(scroll, 1);
    auto* buttons = new QGridLayout;
    buttons->setContentsMargins(4, 0, 4, 4);
    const auto button = [this](const char* name, const QString& text) {
        auto* made = new QPushButton(text, this);
        made->setObjectName(QString::fromLatin1(name));
        return made;
    };
    change_ = button("changeColor", QStringLiteral("Change colour\u2026"));
    export_ = button("exportPalette", QStringLiteral("Export\u2026"));
    import_ = button("importPalette", QStringLiteral("Import\u2026"));
    remap_ = button("remapPalette", QStringLiteral("Remap to\u2026"));
    apply_ = button("applyPalette", QStringLiteral("Apply to\u2026"));
    apply_->setToolTip(QStringLiteral(
        "Remap other pictures to this table: each pixel takes the nearest of its colours"));
    export_->setToolTip(
        QStringLiteral("Write the table as a GIMP, JASC, Adobe, RIFF, hex or PNG palette"));
    import_->setToolTip(QStringLiteral("Read a table of the same length, or a shorter one into the "
                                       "entries from the selected one on: every pixel keeps its "
                                       "index"));
    remap_->setToolTip(
        QStringLiteral("Read a table of any length: every pixel takes the nearest of its colours"));
    // The Change button spans both columns; the other four buttons sit in pairs beneath it.
    buttons->addWidget(change_, 0, 0, 1, 2);
    buttons->addWidget(export_, 1, 0);
    buttons->addWidget(import_, 1, 1);
    buttons->addWidget(remap_, 2, 0);
    buttons->addWidget(apply_, 2, 1);
    column->addLayout(buttons);
    connect(change_, &QPushButton::clicked, this, &PalettePanel::changeClicked);
    connect(export_, &QPushButton::clicked, this, &PalettePanel::exportClicked);
    connect(import_, &QPushButton::clicked, this, &PalettePanel::importClicked);
    connect(remap_, &QPushButton::clicked, this, &PalettePanel::remapClicked);
    connect(apply_, &QPushButton::clicked, this, &PalettePanel::applyClicked);
    // The default picker is a modal checklist with every picture unchecked. Cancel gives nothing,
    // while OK with none checked gives an empty list, which applyClicked also ignores.
    choosePictures = [this](const std::vector<std::pair<int, QString>>& candidates)
        -> std::optional<std::vector<int>> {
        QDialog dialog(this);
        dialog.setWindowTitle(QStringLiteral("Apply palette"));
        auto* column = new QVBoxLayout(&dialog);
        column->addWidget(new QLabel(QStringLiteral("Remap these pictures to this table:")));
        auto* list = new QListWidget(&dialog);
        for (const auto& [index, name] : candidates) {
            auto* item = new QListWidgetItem(QStringLiteral("%1  %2").arg(index).arg(name), list);
            item->setData(Qt::UserRole, index);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
        column->addWidget(list);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        column->addWidget(buttons);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        std::vector<int> chosen;
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->checkState() == Qt::Checked)
                chosen.push_back(list->item(row)->data(Qt::UserRole).toInt());
        return chosen;
    };
    // Starts on no picture. The empty table is read at the first show, which disables the table
    // buttons.
    showPicture(-1);
}

// While the panel is hidden, the read is deferred to showEvent or to the next call to table().
void PalettePanel::showPicture(int index) {
    index_ = index;
    stale_ = true;
    if (isVisible())
        readTable();
}

// Not const because it may reread. Several methods call it only for that side effect, so that
// table_ and selected_ are current before they are used.
const std::optional<PictureColorTable>& PalettePanel::table() {
    if (stale_)
        readTable();
    return table_;
}

void PalettePanel::showEvent(QShowEvent* event) {
    if (stale_)
        readTable();
    QWidget::showEvent(event);
}

void PalettePanel::readTable() {
    stale_ = false;
    const int index = index_;
    PictureCollection& pictures = bench_.imageList().items();
    // Cleared first, so that an index out of range or a picture that throws leaves no table.
    table_.reset();
    if (index >= 0 && index < pictures.count()) {
        try {
            table_ = colorTableOf(pictures.items(index).picture().graphic());
        } catch (const std::exception&) {
            // A picture whose pixels cannot be read shows no table.
        }
    }
    // A selection survives only while it is still in range: entry 200 selected before switching to
    // a 4-bit picture of 16 colours becomes -1.
    if (!table_ || selected_ >= int(table_->colors.size()))
        selected_ = -1;
    swatches_->tableChanged();
    message_->setText(table_ ? QStringLiteral("%1 colours, %2 bits a pixel")
                                   .arg(table_->colors.size())
                                   .arg(table_->bitCount)
                             : QStringLiteral("Only 1-, 4- and 8-bit pictures have a colour "
                                              "table."));
    // Change is not in this list, because its state follows the selection in showSelection.
    for (QWidget* widget : std::initializer_list<QWidget*>{export_, import_, remap_, apply_})
        widget->setEnabled(table_.has_value());
    showSelection();
}

void PalettePanel::selectEntry(int entry) {
    // Reads a stale table first so the entry is checked against the current length.
    table();
    selected_ = table_ && entry >= 0 && entry < int(table_->colors.size()) ? entry : -1;
    showSelection();
}

void PalettePanel::showSelection() {
    change_->setEnabled(selected_ >= 0);
    entry_->setText(selected_ >= 0 ? entryText(*table_, selected_) : QString());
    swatches_->update();
}

// The command runs first; then the table is reread and onChanged is called, even when the command
// was cancelled or failed.
void PalettePanel::runOnPicture(const std::function<void(int index)>& action) {
    table();
    if (!table_)
        return;
    const int index = index_;
    // The lambda refers to locals of this call, so run_ must finish calling it before it returns.
    run_([&] { action(index); });
    showPicture(index);
    if (onChanged)
        onChanged();
}

void PalettePanel::changeClicked() {
    table();
    if (!table_ || selected_ < 0 || !askColor)
        return;
    const Rgb& was = table_->colors[std::size_t(selected_)];
    // Packs the entry as 0xRRGGBB: red 255, green 128 and blue 0 give 0xFF8000.
    const auto chosen =
        askColor(std::uint32_t{was.red} << 16 | std::uint32_t{was.green} << 8 | was.blue);
    if (!chosen)
        return;
    const int entry = selected_;
    runOnPicture([&](int index) {
        // The four bytes passed go low byte first: for 0xFF8000 they are 0x00, 0x80, 0xFF and 0.
        setPaletteEntry(
            bench_, index, entry,
            {std::uint8_t(*chosen), std::uint8_t(*chosen >> 8), std::uint8_t(*chosen >> 16), 0});
    });
}

// Export leaves the picture unchanged, so it runs directly through run_ rather than runOnPicture,
// with no reread and no onChanged.
void PalettePanel::exportClicked() {
    table();
    if (!table_)
        return;
    const int index = index_;
    run_([&] {
        // The offer is the palette file last used, or else a .gpl file named after the picture and
        // placed beside the loaded file.
        std::string offered = paletteName_;
        if (offered.empty())
            offered = pictureFileNameBeside(
                bench_.loadName(),
                bench_.nameDecoder().text(bench_.imageList().items().items(index).name()), ".gpl");
        const auto chosen = dialogs_.execute(DialogKind::SavePalette, offered);
        if (!chosen)
            return;
        // A "riff:" prefix is dropped from the remembered name but passed whole to exportPalette.
        paletteName_ = chosen->starts_with("riff:") ? chosen->substr(5) : *chosen;
        exportPalette(bench_, index, *chosen);
    });
}

void PalettePanel::importClicked() {
    readPaletteWith([](Workbench& bench, int index, const std::string& fileName, int selected) {
        // A shorter table goes into the entries from the selected one on
        // (from the first when none is selected), the rest kept.
        std::optional<int> at;
        const std::optional<PictureColorTable> table =
            colorTableOf(bench.imageList().items().items(index).picture().graphic());
        // For example, a 16-entry file read into a 256-entry table with entry 32 selected gives an
        // offset of 32, or 0 with no selection. A file that is as long or longer, or a picture
        // with no table, leaves the offset empty.
        if (table && readPaletteFile(fileName).size() < table->colors.size())
            at = std::max(selected, 0);
        importPalette(bench, index, fileName, at);
    });
}

void PalettePanel::remapClicked() {
    readPaletteWith([](Workbench& bench, int index, const std::string& fileName, int) {
        remapPalette(bench, index, fileName);
    });
}

// The file is chosen inside the run, and selected_ is read there. A cancelled dialog still goes
// through runOnPicture's reread and onChanged.
void PalettePanel::readPaletteWith(void (*command)(Workbench&, int, const std::string&, int)) {
    runOnPicture([this, command](int index) {
        const auto chosen = dialogs_.execute(DialogKind::OpenPalette, paletteName_);
        if (!chosen)
            return;
        paletteName_ = *chosen;
        command(bench_, index, *chosen, selected_);
    });
}

} // namespace pixmend

namespace pixmend {

void PalettePanel::applyClicked() {
    table();
    if (!table_ || !choosePictures)
        return;
    // The other pictures that have a table to remap.
    std::vector<std::pair<int, QString>> candidates;
    PictureCollection& pictures = bench_.imageList().items();
    for (int i = 0; i < pictures.count(); ++i) {
        // The shown picture and pictures for which colorsOf yields nothing are left out of the
        // candidates.
        if (i == index_ || !colorsOf(pictures.items(i).picture().graphic()))
            continue;
        const std::string name = bench_.nameDecoder().text(pictures.items(i).name());
        candidates.emplace_back(i, QString::fromUtf8(name.data(), qsizetype(name.size())));
    }
    const auto chosen = choosePictures(candidates);
    if (!chosen || chosen->empty())
        return;
    // The chosen indices are captured by reference, which relies on run_ finishing before this
    // call returns.
    runOnPicture([&](int index) { applyPictureColors(bench_, index, *chosen); });
}

} // namespace pixmend
