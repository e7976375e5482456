#include "app/window/main_window.h"

#include "app/window/icons.h"
#include "app/window/picture_list_editor.h"
#include "app/window/qt_dialogs.h"
#include "base/errors.h"
#include "base/name_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStringDecoder>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <new>

namespace pixmend {
namespace {

constexpr QSize kClientSize(494, 319);
constexpr int kBarHeight = 30;

// Text is held as bytes; most of it is UTF-8, names from old files may be
// 8-bit Latin text.
QString toQString(const std::string& text) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString decoded = utf8(QByteArrayView(text.data(), qsizetype(text.size())));
    if (utf8.hasError())
        return QString::fromLatin1(text.data(), qsizetype(text.size()));
    return decoded;
}

// Names that are not UTF-8 are read in the code page the setting
// names/codepage gives (windows-1252 unless set).
const NameDecoder& nameDecoder() {
    static const NameDecoder decoder([] {
        const QSettings settings(QStringLiteral("Pixmend"), QStringLiteral("Pixmend"));
        const std::string codePage =
            settings.value(QStringLiteral("names/codepage"), QString::fromLatin1(kDefaultCodePage))
                .toString()
                .toStdString();
        return NameDecoder::knows(codePage) ? codePage : std::string(kDefaultCodePage);
    }());
    return decoder;
}

template <typename Widget> Widget* place(Widget* widget, const char* name, QRect geometry) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

QToolButton* toolButton(QWidget* toolbar, const char* name, int x, const QIcon& icon,
                        const QString& tooltip) {
    auto* button = place(new QToolButton(toolbar), name, QRect(x, 0, 23, 22));
    button->setAutoRaise(true);
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setToolTip(tooltip);
    return button;
}

QPlainTextEdit* logEdit(QWidget* page, const char* name, int height) {
    auto* edit = place(new QPlainTextEdit(page), name, QRect(7, 8, 336, height));
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return edit;
}

void sunkenRule(QWidget* page, const char* name) {
    auto* rule = place(new QFrame(page), name, QRect(7, 221, 338, 2));
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
}

QPushButton* pushButton(QWidget* page, const char* name, const QString& caption) {
    auto* button = place(new QPushButton(caption, page), name, QRect(268, 233, 75, 25));
    button->setAutoDefault(false);
    return button;
}

QCheckBox* checkBox(QWidget* page, const char* name, const QString& caption, QRect geometry,
                    bool checked, bool enabled) {
    auto* box = place(new QCheckBox(caption, page), name, geometry);
    // The captions must show whole in whatever font the desktop gives.
    box->resize(std::max(geometry.width(), box->sizeHint().width()), geometry.height());
    box->setChecked(checked);
    box->setEnabled(enabled);
    return box;
}

} // namespace

MainWindow::MainWindow(std::unique_ptr<Dialogs> dialogs) : dialogs_(std::move(dialogs)) {
    if (!dialogs_)
        dialogs_ = std::make_unique<QtDialogs>(this);
    setObjectName(QStringLiteral("dump"));
    setWindowTitle(QStringLiteral("Pixmend v" PIXMEND_VERSION));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kClientSize);
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);

    buildToolbar();
    names_ = place(new QListWidget(this), "names",
                   QRect(0, kBarHeight, 137, kClientSize.height() - kBarHeight));
    names_->setSelectionMode(QAbstractItemView::SingleSelection);
    names_->setSortingEnabled(false);
    buildPages();

    workbench_ = std::make_unique<Workbench>(*dialogs_, static_cast<LogSink&>(*this));
    showInitialLogs();
    showingLogs_ = true;
    listEditor_ = new PictureListEditor(
        *names_, *workbench_, *dialogs_, nameDecoder(),
        [this](const std::function<void()>& command) { runCommand(command); }, this);
}

MainWindow::~MainWindow() = default;

void MainWindow::showEvent(QShowEvent* event) {
    // Centred once, when the frame around the client area is known.
    if (!centred_) {
        centred_ = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(pos() + screen->availableGeometry().center() - frameGeometry().center());
    }
    QWidget::showEvent(event);
}

void MainWindow::buildToolbar() {
    auto* bar =
        place(new QFrame(this), "ControlBar1", QRect(0, 0, kClientSize.width(), kBarHeight));
    auto* toolbar = place(new QWidget(bar), "toolbar", QRect(11, 2, 477, 22));
    opendxg_ =
        toolButton(toolbar, "opendxg", 0, openFolderIcon(), QStringLiteral("Load DXG file."));
    savedxg_ = toolButton(toolbar, "savedxg", 23, diskIcon(), QStringLiteral("Save DXG file."));
    auto* separator = place(new QFrame(toolbar), "ToolButton1", QRect(46, 0, 8, 22));
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    about_ = toolButton(toolbar, "about", 54, infoIcon(), QString());

    connect(opendxg_, &QToolButton::clicked, this, &MainWindow::loadClicked);
    connect(savedxg_, &QToolButton::clicked, this, &MainWindow::saveClicked);
    connect(about_, &QToolButton::clicked, this, &MainWindow::aboutClicked);
}

void MainWindow::buildPages() {
    pagecontrol_ =
        place(new QTabWidget(this), "pagecontrol",
              QRect(137, kBarHeight, kClientSize.width() - 137, kClientSize.height() - kBarHeight));
    pagecontrol_->setIconSize(QSize(16, 16));
    pagecontrol_->addTab(buildDumperPage(), downArrowIcon(), QStringLiteral("Dumper"));
    pagecontrol_->addTab(buildUnDumperPage(), upArrowIcon(), QStringLiteral("unDumper"));
    pagecontrol_->addTab(buildCompressorPage(), gaugeIcon(), QStringLiteral("Compressor"));
    pagecontrol_->setCurrentIndex(0);
}

QWidget* MainWindow::buildDumperPage() {
    auto* page = new QWidget(pagecontrol_);
    page->setObjectName(QStringLiteral("Dumper"));
    stats_ = logEdit(page, "stats", 201);
    sunkenRule(page, "Bevel1");
    auto* url =
        place(new QLabel(QString::fromLatin1(kWebAddress), page), "url", QRect(23, 236, 137, 13));
    QFont underlined = url->font();
    underlined.setUnderline(true);
    url->setFont(underlined);
    QPalette blue = url->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    url->setPalette(blue);
    // The label takes the size of its text, as the address is wider in some fonts.
    url->adjustSize();
    dump_ = pushButton(page, "dump", QStringLiteral("Dump"));
    connect(dump_, &QPushButton::clicked, this, &MainWindow::dumpClicked);
    return page;
}

QWidget* MainWindow::buildUnDumperPage() {
    auto* page = new QWidget(pagecontrol_);
    page->setObjectName(QStringLiteral("unDumper"));
    unStats_ = logEdit(page, "unStats", 201);
    sunkenRule(page, "Bevel2");
    undump_ = pushButton(page, "undump", QStringLiteral("unDump"));
    connect(undump_, &QPushButton::clicked, this, &MainWindow::undumpClicked);
    return page;
}

QWidget* MainWindow::buildCompressorPage() {
    auto* page = new QWidget(pagecontrol_);
    page->setObjectName(QStringLiteral("compressor"));
    compstats_ = logEdit(page, "compstats", 161);
    make8_ = checkBox(page, "make8", QStringLiteral("Convert to 8-bit before compress"),
                      QRect(24, 178, 177, 17), false, true);
    connect(make8_, &QCheckBox::toggled, this,
            [this](bool checked) { workbench_->setConvertTo8Bit(checked); });
    // Compress always keeps every item's transparency settings.
    checkBox(page, "keeptrans", QStringLiteral("Keep same transparency info"),
             QRect(24, 197, 169, 17), true, false);
    sunkenRule(page, "Bevel3");
    compress_ = pushButton(page, "compress", QStringLiteral("Compress"));
    connect(compress_, &QPushButton::clicked, this, &MainWindow::compressClicked);
    return page;
}

void MainWindow::showInitialLogs() {
    for (LogKind kind : {LogKind::Stats, LogKind::UnStats, LogKind::CompStats}) {
        QStringList lines;
        for (const std::string& line : workbench_->log(kind))
            lines << toQString(line);
        logBox(kind)->setPlainText(lines.join(QLatin1Char('\n')));
    }
    for (const std::string& name : workbench_->names())
        addName(name);
}

QPlainTextEdit* MainWindow::logBox(LogKind kind) const {
    switch (kind) {
    case LogKind::Stats:
        return stats_;
    case LogKind::UnStats:
        return unStats_;
    case LogKind::CompStats:
        break;
    }
    return compstats_;
}

void MainWindow::loadClicked() {
    runCommand([this] { workbench_->load(); });
}
void MainWindow::saveClicked() {
    runCommand([this] { workbench_->save(); });
}
void MainWindow::dumpClicked() {
    runCommand([this] { workbench_->dump(); });
}
void MainWindow::undumpClicked() {
    runCommand([this] { workbench_->undump(); });
}
void MainWindow::compressClicked() {
    runCommand([this] { workbench_->compress(); });
}

void MainWindow::aboutClicked() {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("About"), toQString(Workbench::aboutText()),
                    QMessageBox::Ok, this);
    box.exec();
}

void MainWindow::runCommand(const std::function<void()>& command) {
    try {
        command();
    } catch (const Exception& error) {
        showErrorBox(error.message());
    } catch (const std::bad_alloc&) {
        showErrorBox(kOutOfMemory);
    } catch (const std::exception& error) {
        showErrorBox(error.what());
    }
}

void MainWindow::showErrorBox(const std::string& message) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Pixmend"),
                    toQString(errorBoxText(message)), QMessageBox::Ok, this);
    box.exec();
}

void MainWindow::lineAppended(LogKind log, const std::string& line) {
    if (showingLogs_)
        logBox(log)->appendPlainText(toQString(line));
}

void MainWindow::namesCleared() {
    if (showingLogs_)
        names_->clear();
}

void MainWindow::nameAdded(const std::string& name) {
    if (showingLogs_)
        addName(name);
}

void MainWindow::addName(const std::string& name) {
    auto* item = new QListWidgetItem(QString::fromStdString(nameDecoder().line(name)), names_);
    item->setSizeHint(QSize(0, 13));
}

} // namespace pixmend
