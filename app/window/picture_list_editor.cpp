/*
 * Connects the main window's picture list widget to the workbench's image list: a context menu
 * built anew on each request, keys caught by an event filter, and one PictureWindow that follows
 * the current row. Each edit goes through edit(), which runs the command through the runner and
 * then selects the row the command answered, so the list and the window agree. Names are marked by
 * markNames, which a single-shot, zero-interval timer starts after the list model's rows or data
 * change; markingNow_ stops its own icon and tooltip changes from starting it again. askName,
 * confirmRemove and showCheckReport get default dialogs here and can be replaced.
 */
#include "app/window/picture_list_editor.h"

#include "app/commands/command_catalog.h"

#include "app/commands/list_checks.h"
#include "app/commands/picture_edits.h"
#include "app/commands/workbench.h"
#include "app/window/file_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>

namespace pixmend {

PictureListEditor::PictureListEditor(QListWidget& list, Workbench& bench, Dialogs& dialogs,
                                     const NameDecoder& names, PictureWindow::Runner run,
                                     QWidget* owner)
    : QObject(owner), list_(list), bench_(bench), dialogs_(dialogs), run_(std::move(run)),
      names_(names), window_(new PictureWindow(bench, dialogs, names, run_, owner)) {
    // The default asks with a text dialog over the list's window; cancelling gives none, while an
    // accepted empty text is returned as it is.
    askName = [this](const QString& current) -> std::optional<QString> {
        bool confirmed = false;
        const QString name =
            QInputDialog::getText(list_.window(), QStringLiteral("Rename"), QStringLiteral("Name:"),
                                  QLineEdit::Normal, current, &confirmed);
        if (!confirmed)
            return std::nullopt;
        return name;
    };
    confirmRemove = [this](const QString& name) {
        return QMessageBox::question(list_.window(), QStringLiteral("Remove"),
                                     QStringLiteral("Remove the picture \u201C%1\u201D?").arg(name),
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };

    list_.setContextMenuPolicy(Qt::CustomContextMenu);
    list_.installEventFilter(this);
    connect(&list_, &QListWidget::customContextMenuRequested, this,
            [this](QPoint at) { contextMenu()->exec(list_.viewport()->mapToGlobal(at)); });
    connect(&list_, &QListWidget::itemActivated, this, [this] { viewPicture(); });
    // A valid row is shown only while the window is open, so moving through the list never opens
    // it; a row of -1 while items remain leaves the window as it is.
    connect(&list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // An emptied list (a load, or names listed again) shows no picture;
        // the edits select their row again afterwards.
        if (row >= 0 ? window_->isVisible() : list_.count() == 0)
            window_->showPicture(row);
    });
    // Choosing a picture inside the window moves the list's selection with it.
    window_->onPictureChosen = [this](int row) { select(row); };
    showCheckReport = [this](const QString& report, bool found) {
        QMessageBox box(found ? QMessageBox::Warning : QMessageBox::Information,
                        QStringLiteral("Check pictures"), report, QMessageBox::Ok, list_.window());
        box.exec();
    };

    // A marked name keeps the height of a line.
    const int line = list_.fontMetrics().height();
    list_.setIconSize(QSize(line, line));
    // Names are listed again after every change: they are marked once the
    // list is complete.
    marking_.setSingleShot(true);
    // With an interval of 0 the timeout comes once control is back in the event loop, so a burst
    // of insertions while the list is refilled restarts the timer and ends in one marking.
    marking_.setInterval(0);
    connect(&marking_, &QTimer::timeout, this, &PictureListEditor::markNames);
    // markNames sets markingNow_ while it changes icons and tooltips, whose dataChanged would
    // otherwise start the timer again after every marking.
    const auto listChanged = [this] {
        if (!markingNow_)
            marking_.start();
    };
    connect(list_.model(), &QAbstractItemModel::rowsInserted, this, listChanged);
    connect(list_.model(), &QAbstractItemModel::rowsRemoved, this, listChanged);
    connect(list_.model(), &QAbstractItemModel::dataChanged, this, listChanged);
}

PictureListEditor::~PictureListEditor() = default;

// A negative row falls back to the window's picture; a row past the end is clamped, e.g. row 5
// with 3 items becomes 2, and an empty list gives -1, which shows nothing.
void PictureListEditor::showChanged(int row) {
    if (row < 0)
        row = window_->index();
    if (row >= list_.count())
        row = list_.count() - 1;
    if (row >= 0 && list_.currentRow() != row)
        list_.setCurrentRow(row);
    window_->showPicture(row);
}

// A list row counts only while the workbench holds that many pictures, so a widget not yet listed
// again after a change answers -1.
int PictureListEditor::current() const {
    const int row = list_.currentRow();
    return row >= 0 && row < bench_.imageList().items().count() ? row : -1;
}

// Clamps like showChanged but keeps -1; showPicture runs even when the row is unchanged, because
// currentRowChanged shows a row only while the window is visible.
void PictureListEditor::select(int row) {
    if (row >= list_.count())
        row = list_.count() - 1;
    if (list_.currentRow() != row)
        list_.setCurrentRow(row);
    window_->showPicture(row);
}

// The menu is parented to the list and handed back as a unique_ptr, so the connected lambda
// deletes it as soon as exec returns. Its shortcuts are WidgetShortcut and serve as labels;
// eventFilter handles the keys themselves.
std::unique_ptr<QMenu> PictureListEditor::contextMenu() {
    auto menu = std::make_unique<QMenu>(&list_);
    menu->setObjectName(QStringLiteral("pictureMenu"));
    const int row = current();
    const int count = bench_.imageList().items().count();
    // An edit is offered when its preconditions hold, as the command line
    // checks them.
    const DocumentState state{count, row >= 0};
    // An edit is enabled when the command's description accepts the current picture count and
    // whether a row is selected.
    const auto offered = [&state](CommandId id) {
        return preconditionsHold(describeCommand(id), state);
    };
    const auto add = [&](const QString& text, QKeySequence keys, bool enabled,
                         void (PictureListEditor::*slot)()) {
        QAction* action = menu->addAction(text, this, slot);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setEnabled(enabled);
    };
    if (!undoActions.isEmpty()) {
        menu->addActions(undoActions);
        menu->addSeparator();
    }
    add(QStringLiteral("View"), QKeySequence(Qt::Key_Return), row >= 0,
        &PictureListEditor::viewPicture);
    add(QStringLiteral("Rename"), QKeySequence(Qt::Key_F2), offered(CommandId::Rename),
        &PictureListEditor::renamePicture);
    menu->addSeparator();
    add(QStringLiteral("Add picture\u2026"), {}, offered(CommandId::Add),
        &PictureListEditor::addPicture);
    add(QStringLiteral("Replace picture\u2026"), {}, offered(CommandId::Replace),
        &PictureListEditor::replacePicture);
    add(QStringLiteral("Remove"), QKeySequence(Qt::Key_Delete), offered(CommandId::Remove),
        &PictureListEditor::removePicture);
    menu->addSeparator();
    // A move needs a place to go to besides.
    add(QStringLiteral("Move up"), QKeySequence(Qt::CTRL | Qt::Key_Up),
        offered(CommandId::Move) && row > 0, &PictureListEditor::moveUp);
    add(QStringLiteral("Move down"), QKeySequence(Qt::CTRL | Qt::Key_Down),
        offered(CommandId::Move) && row + 1 < count, &PictureListEditor::moveDown);
    menu->addSeparator();
    add(QStringLiteral("Check pictures\u2026"), {}, count > 0, &PictureListEditor::checkPictures);
    return menu;
}

// row starts as the current row and is captured by reference, so the action's answer replaces it
// only when the runner calls the action.
void PictureListEditor::edit(const std::function<int()>& action) {
    int row = current();
    run_([&] { row = action(); });
    select(row);
}

void PictureListEditor::viewPicture() {
    const int row = current();
    if (row < 0)
        return;
    window_->showPicture(row);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void PictureListEditor::renamePicture() {
    const int row = current();
    if (row < 0)
        return;
    const QString shown = list_.item(row)->text();
    const auto name = askName(shown);
    // An unchanged name keeps its stored bytes, whatever code page they are in.
    if (!name || *name == shown)
        return;
    edit([&] {
        // The new name is stored as UTF-8 bytes.
        pixmend::renamePicture(bench_, row, name->toUtf8().toStdString());
        return row;
    });
}

void PictureListEditor::addPicture() {
    // A cancelled dialog keeps the current row; a chosen file is remembered in addName_ as the
    // next starting point, and the row addPicture answers is selected.
    edit([this] {
        const auto chosen = dialogs_.execute(DialogKind::OpenBMP, addName_);
        if (!chosen)
            return current();
        addName_ = *chosen;
        return pixmend::addPicture(bench_, *chosen);
    });
}

void PictureListEditor::replacePicture() {
    // Replacing is done by the picture window's own replace step, after pointing it at the
    // selected picture.
    if (current() < 0)
        return;
    window_->showPicture(current());
    window_->replaceClicked();
}

void PictureListEditor::removePicture() {
    const int row = current();
    if (row < 0 || !confirmRemove(list_.item(row)->text()))
        return;
    edit([&] {
        pixmend::removePicture(bench_, row);
        // The next picture takes the removed one's place.
        return row;
    });
}

void PictureListEditor::moveUp() {
    move(-1);
}

void PictureListEditor::moveDown() {
    move(1);
}

// Moving down from row 2 of 3 pictures gives to = 3, out of range, so nothing runs; otherwise the
// moved picture stays selected at its new row.
void PictureListEditor::move(int step) {
    const int row = current();
    const int to = row + step;
    if (row < 0 || to < 0 || to >= bench_.imageList().items().count())
        return;
    edit([&] {
        movePicture(bench_, row, to);
        return to;
    });
}

void PictureListEditor::checkPictures() {
    const PictureCollection& pictures = bench_.imageList().items();
    std::string report;
    bool found = false;
    // Checking and writing the report both run through the runner; an empty report shows nothing,
    // and found picks a warning or an information box.
    run_([&] {
        const std::vector<PictureFindings> findings = checkList(pictures);
        report = checkReport(findings, pictures, names_);
        found = !findings.empty();
    });
    if (!report.empty())
        showCheckReport(QString::fromStdString(report).trimmed(), found);
}

// Skipping when the counts differ matters: nameFindings answers one entry per picture and is
// indexed here by list row.
void PictureListEditor::markNames() {
    // The list's pictures belong to the worker until its command ends.
    if (commandRunning && commandRunning())
        return;
    const PictureCollection& pictures = bench_.imageList().items();
    // The list is being filled: the last name added marks them all.
    if (list_.count() != pictures.count())
        return;
    markingNow_ = true;
    const std::vector<std::vector<Finding>> found = nameFindings(pictures);
    const QIcon warning = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (int row = 0; row < list_.count(); ++row) {
        QListWidgetItem* item = list_.item(row);
        const std::vector<Finding>& findings = found[static_cast<std::size_t>(row)];
        QStringList texts;
        for (const Finding& finding : findings)
            texts << QString::fromStdString(finding.text);
        const QString tip = texts.join(QLatin1Char('\n'));
        // Rows whose tooltip text is unchanged are left alone, and the icon follows the same
        // findings, so an unchanged row keeps its icon.
        if (item->toolTip() == tip)
            continue;
        item->setToolTip(tip);
        item->setIcon(findings.empty() ? QIcon() : warning);
    }
    markingNow_ = false;
}

bool PictureListEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &list_ || event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad modifier is masked so keypad Delete and arrows act as the plain keys.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier && key->key() == Qt::Key_F2) {
        renamePicture();
        // Returning true consumes the key, so the list does not act on it as well, for instance
        // moving its current item on Ctrl+Up.
        return true;
    }
    if (modifiers == Qt::NoModifier && key->key() == Qt::Key_Delete) {
        removePicture();
        return true;
    }
    if (modifiers == Qt::ControlModifier && key->key() == Qt::Key_Up) {
        moveUp();
        return true;
    }
    if (modifiers == Qt::ControlModifier && key->key() == Qt::Key_Down) {
        moveDown();
        return true;
    }
    return false;
}

} // namespace pixmend
