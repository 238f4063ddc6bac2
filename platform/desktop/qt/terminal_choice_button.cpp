/*
 * Builds a text-only tool button whose menu holds two exclusive pairs of choices, one for the mode
 * and one for the character set. The button itself carries the current choice, packed into a
 * dynamic property: showTerminalChoice writes it and a picked menu item reads it back. A pick
 * changes one half of that choice and hands the result to the callback; the property and the
 * button's text change only through showTerminalChoice.
 */
#include "platform/desktop/qt/terminal_choice_button.h"

#include <QActionGroup>
#include <QMenu>

namespace qtdesk {
namespace {

using platform::CharacterSet;
using platform::TerminalChoice;
using platform::TerminalMode;

constexpr const char* choiceProperty = "zarnTerminalChoice";

// The mode is the lowest bit and the character set the bits above it, so a packed 3 gives mode 1
// and character set 1. A third mode value would spill into the character set.
TerminalChoice shownChoice(const QToolButton* button) {
    const int packed = button->property(choiceProperty).toInt();
    return {static_cast<TerminalMode>(packed & 1), static_cast<CharacterSet>(packed >> 1)};
}

}  // namespace

QString terminalChoiceText(const TerminalChoice& choice) {
    return QString(choice.mode == TerminalMode::Ansi ? "ANSI" : "Classic") +
           (choice.characters == CharacterSet::Utf8 ? " UTF-8" : " CP437");
}

QString terminalChoiceButtonText(const TerminalChoice& choice) {
    return QString(choice.mode == TerminalMode::Ansi ? "AN&SI" : "Cla&ssic") +
           (choice.characters == CharacterSet::Utf8 ? " UTF-8" : " CP437");
}

QToolButton* addTerminalChoiceButton(QMenuBar* bar, std::function<void(TerminalChoice)> chosen) {
    // Measured before the button joins the bar, so the button cannot influence the limit it is
    // given.
    const int barHeight = bar->sizeHint().height();
    auto* button = new QToolButton(bar);
    button->setAutoRaise(true);
    // The keyboard reaches it as it reaches the menus, by its access key (Alt+S opens its menu);
    // a click leaves the keyboard with the terminal, whose Tab goes to the board.
    button->setFocusPolicy(Qt::NoFocus);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setMaximumHeight(barHeight);
    button->setToolTip("How the terminal reads this call: its mode and character set (Alt+S)");
    auto* menu = new QMenu(button);
    auto* modes = new QActionGroup(menu);
    auto* characters = new QActionGroup(menu);
    auto add = [&](QActionGroup* group, const char* text, auto change) {
        QAction* action = menu->addAction(text);
        action->setCheckable(true);
        group->addAction(action);
        // The handler outlives this function, so it captures copies. It reads the stored choice
        // when triggered, which keeps the half it does not change current. An empty callback would
        // throw here.
        QObject::connect(action, &QAction::triggered, button, [button, chosen, change] {
            TerminalChoice choice = shownChoice(button);
            change(choice);
            chosen(choice);
        });
        return action;
    };
    add(modes, "&ANSI Terminal", [](TerminalChoice& c) { c.mode = TerminalMode::Ansi; });
    add(modes, "&Classic Terminal (zarnhost)",
        [](TerminalChoice& c) { c.mode = TerminalMode::Classic; });
    menu->addSeparator();
    add(characters, "Code &Page 437",
        [](TerminalChoice& c) { c.characters = CharacterSet::Cp437; });
    add(characters, "&UTF-8", [](TerminalChoice& c) { c.characters = CharacterSet::Utf8; });
    button->setMenu(menu);
    bar->setCornerWidget(button, Qt::TopRightCorner);
    // Must follow setMenu and the adding of the items, because showTerminalChoice reaches them
    // through the button's menu.
    showTerminalChoice(button, {});
    return button;
}

void showTerminalChoice(QToolButton* button, const TerminalChoice& choice) {
    if (button == nullptr) return;
    button->setProperty(choiceProperty,
                        static_cast<int>(choice.mode) | static_cast<int>(choice.characters) << 1);
    button->setText(terminalChoiceButtonText(choice));
    // The items are found by position, so this must keep step with the order in which they were
    // added; the separator takes index 2. setChecked does not emit triggered, so showing a choice
    // does not report it as a pick.
    const QList<QAction*> actions = button->menu()->actions();
    // ANSI, Classic, the separator, Code Page 437, UTF-8.
    actions[0]->setChecked(choice.mode == TerminalMode::Ansi);
    actions[1]->setChecked(choice.mode == TerminalMode::Classic);
    actions[3]->setChecked(choice.characters == CharacterSet::Cp437);
    actions[4]->setChecked(choice.characters == CharacterSet::Utf8);
}

}  // namespace qtdesk
