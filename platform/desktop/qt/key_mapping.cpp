/*
 * Sorts a Qt key event by tests that run from the most specific to the most general: navigation
 * keys, then keys with a fixed control character, then letters, digits and whatever text the event
 * carries. The paste and zoom tests are separate and pcKeyPress does not consult them. A caller
 * has to ask them first, since pcKeyPress would turn Ctrl+Shift+V into character 22.
 */
#include "platform/desktop/qt/key_mapping.h"

#include "platform/desktop/qt/code_page_437.h"
#include "platform/desktop_services.h"

namespace qtdesk {
namespace {

namespace vk = platform::vk;

// Keys that move or edit rather than type: the PC gives them a code and no character.
int navigationKey(int key) {
    switch (key) {
        case Qt::Key_Left:
            return vk::left;
        case Qt::Key_Up:
            return vk::up;
        case Qt::Key_Right:
            return vk::right;
        case Qt::Key_Down:
            return vk::down;
        case Qt::Key_Insert:
            return vk::insert;
        case Qt::Key_Delete:
            return vk::del;
        case Qt::Key_Home:
            return vk::home;
        case Qt::Key_End:
            return vk::end;
        case Qt::Key_PageUp:
            return vk::pageUp;
        case Qt::Key_PageDown:
            return vk::pageDown;
        case Qt::Key_Shift:
            return vk::shift;
        case Qt::Key_Control:
            return vk::control;
        default:
            break;
    }
    // Relies on both sets of codes being consecutive: F3 gives vk::f1 + 2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return vk::f1 + (key - Qt::Key_F1);
    return 0;
}

}  // namespace

PcKeyPress pcKeyPress(const QKeyEvent& event) {
    PcKeyPress press;
    const int key = event.key();
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    press.controlHeld = modifiers.testFlag(Qt::ControlModifier);
    // A keypad digit gets no virtual key below, yet still types its character through the event's
    // text.
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);

    if (int code = navigationKey(key); code != 0) {
        press.virtualKey = code;
        return press;
    }
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            press.virtualKey = vk::enter;
            press.character = 13;
            return press;
        case Qt::Key_Backspace:
            press.virtualKey = vk::back;
            press.character = 8;
            return press;
        case Qt::Key_Tab:
            press.virtualKey = vk::tab;
            press.character = 9;
            return press;
        case Qt::Key_Backtab:
            // No character: the keyboard decides what it sends by the terminal's mode.
            press.virtualKey = vk::backTab;
            return press;
        case Qt::Key_Escape:
            press.virtualKey = vk::escape;
            press.character = 27;
            return press;
        default:
            break;
    }
    // Letters, digits and the space bar have their ASCII capitals as codes.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) ||
        (key >= Qt::Key_0 && key <= Qt::Key_9 && !keypad) || key == Qt::Key_Space) {
        press.virtualKey = key;
    }
    // The virtual key is already set here, so Alt with a letter still reports which letter it was.
    if (modifiers.testFlag(Qt::AltModifier)) return press;  // menu accelerators, no character
    if (press.controlHeld) {
        // Ctrl+A to Ctrl+Z become 1 to 26: C is 67 - 65 + 1 = 3. Other keys that get this far with
        // Ctrl held give no character.
        if (key >= Qt::Key_A && key <= Qt::Key_Z) press.character = uint8_t(key - Qt::Key_A + 1);
        return press;
    }
    const QString text = event.text();
    if (!text.isEmpty()) {
        const std::string bytes = cp437FromText(text);
        // Text of several characters is dropped whole, and so is 127. A character the code page
        // lacks arrives as '?'.
        if (bytes.size() == 1 && uint8_t(bytes[0]) != 127) press.character = uint8_t(bytes[0]);
    }
    return press;
}

bool isPasteKey(const QKeyEvent& event) {
    // The keypad flag is masked out, so Shift with the keypad's Insert pastes too. The comparisons
    // are exact: Ctrl+Shift+Insert does not paste.
    const Qt::KeyboardModifiers held =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (event.key() == Qt::Key_Insert) return held == Qt::ShiftModifier;
    if (event.key() == Qt::Key_V) return held == (Qt::ShiftModifier | Qt::ControlModifier);
    return false;
}

std::optional<int> zoomStep(const QKeyEvent& event) {
    // Shift is left out of the test because many layouts need it to type a plus.
    const Qt::KeyboardModifiers held = event.modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    if (held != Qt::ControlModifier) return std::nullopt;
    switch (event.key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            return 1;
        case Qt::Key_Minus:
            return -1;
        case Qt::Key_0:
            // Zero is an answer here, so callers must test whether the optional holds a value, not
            // whether the step is nonzero.
            return 0;
        default:
            return std::nullopt;
    }
}

}  // namespace qtdesk
