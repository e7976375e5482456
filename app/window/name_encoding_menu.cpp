/*
 * Builds the menu as one exclusive group of checkable actions, each carrying its choice string as
 * data: triggering one passes that string to onChosen, and showChoice ticks whichever action's
 * data matches and relabels Auto with the detected code page. The Other submenu lists only the
 * code pages NameDecoder::knows accepts. buttonText shows the detected page under Auto and the
 * chosen one otherwise.
 */
#include "app/window/name_encoding_menu.h"

#include "app/commands/code_pages.h"

#include "base/name_text.h"

#include <QActionGroup>

namespace pixmend {
namespace {

// Converts using the string's own length, so no terminator is needed.
QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

NameEncodingMenu::NameEncodingMenu(QWidget* parent)
    : QMenu(QStringLiteral("Name encoding"), parent) {
    setObjectName(QStringLiteral("nameEncodingMenu"));
    group_ = new QActionGroup(this);
    group_->setExclusive(true);
    // Kept so that showChoice can relabel Auto with the detected code page.
    auto_ = addChoice(this, QStringLiteral("Auto"), kAutoCodePage);
    addSeparator();
    addChoice(this, QStringLiteral("UTF-8"), kUtf8CodePage);
    addChoice(this, QStringLiteral("Shift-JIS"), kShiftJisCodePage);
    addChoice(this, QStringLiteral("Windows-1252"), kWindows1252CodePage);
    others_ = addMenu(QStringLiteral("Other code pages"));
    others_->setObjectName(QStringLiteral("otherCodePages"));
    for (const char* codePage : kOtherCodePages)
        if (NameDecoder::knows(codePage))
            addChoice(others_, QString::fromLatin1(codePage), codePage);
    // Starts on Auto with the default code page until a file's names are detected.
    showChoice(kAutoCodePage, kDefaultCodePage);
}

QAction* NameEncodingMenu::addChoice(QMenu* menu, const QString& text, const std::string& choice) {
    QAction* action = menu->addAction(text);
    action->setCheckable(true);
    action->setData(fromUtf8(choice));
    group_->addAction(action);
    connect(action, &QAction::triggered, this, [this, choice] {
        if (onChosen)
            onChosen(choice);
    });
    return action;
}

void NameEncodingMenu::showChoice(const std::string& choice, const std::string& detected) {
    choice_ = choice;
    detected_ = detected;
    auto_->setText(QStringLiteral("Auto (%1)").arg(fromUtf8(detected)));
    const QString wanted = fromUtf8(choice);
    // Matching on the data strings reaches the actions in the Other submenu too; a choice that no
    // action carries leaves every action unticked.
    for (QAction* action : group_->actions())
        action->setChecked(action->data().toString() == wanted);
}

QString NameEncodingMenu::buttonText(const std::string& choice, const std::string& detected) {
    // For example, Auto with Shift-JIS detected reads "Names: Shift-JIS", and a chosen UTF-8 reads
    // "Names: UTF-8".
    return choice == kAutoCodePage ? QStringLiteral("Names: %1").arg(fromUtf8(detected))
                                   : QStringLiteral("Names: %1").arg(fromUtf8(choice));
}

} // namespace pixmend
