// The window with the keyboard alone: Enter presses the focused button, and Update from the
// other controls; a run that starts leaves the focus where a key does it no harm.

#include "WindowFixture.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

namespace klx::test {
namespace {

class WindowKeyboardTest : public WindowTest {
protected:
    void ShowActive() {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // The key goes where a user's key goes: to the widget that has the focus.
    void Press(Qt::Key key) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key);
    }
};

struct EnterCase {
    const char* name;
    Qt::Key key;
    // The control that has the focus when the key is pressed.
    QWidget* (*focus)(const MainWindow&);
    bool startsRun; // else it closes the window
};

void PrintTo(const EnterCase& c, std::ostream* os) {
    *os << c.name;
}

class EnterTest : public WindowKeyboardTest, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterTest, PressesTheFocusedButtonElseUpdate) {
    const EnterCase& c = GetParam();
    CreateInternal();
    ShowActive();
    c.focus(*window)->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), c.focus(*window));
    Press(c.key);
    if (c.startsRun) {
        ASSERT_EQ(RunsStarted(1), 1u);
        ExpectBusy();
    } else {
        EXPECT_EQ(runs.Count(), 0u);
        EXPECT_FALSE(window->isVisible());
    }
}

QWidget* UpdateButton(const MainWindow& w) {
    return w.UpdateButton();
}
QWidget* CloseButton(const MainWindow& w) {
    return w.CloseButton();
}
QWidget* PortBox(const MainWindow& w) {
    return w.PortBox();
}
QWidget* ReadInfoOnlyBox(const MainWindow& w) {
    return w.ReadInfoOnlyBox();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EnterTest,
    ::testing::Values(EnterCase{"ReturnOnUpdate", Qt::Key_Return, UpdateButton, true},
                      EnterCase{"KeypadEnterOnUpdate", Qt::Key_Enter, UpdateButton, true},
                      EnterCase{"ReturnOnClose", Qt::Key_Return, CloseButton, false},
                      EnterCase{"KeypadEnterOnClose", Qt::Key_Enter, CloseButton, false},
                      EnterCase{"ReturnInThePortBox", Qt::Key_Return, PortBox, true},
                      EnterCase{"ReturnOnReadInfoOnly", Qt::Key_Return, ReadInfoOnlyBox, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowKeyboardTest, ARunStartedFromReadInfoOnlyTakesTheFocusWhereKeysDoNoHarm) {
    CreateInternal();
    ShowActive();
    window->ReadInfoOnlyBox()->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Return);
    ASSERT_EQ(RunsStarted(1), 1u);
    ASSERT_TRUE(runs.WaitPaused(0));
    ExpectBusy();

    // Nothing that stays enabled and changes the run has the focus, nor Cancel.
    QWidget* focus = QApplication::focusWidget();
    EXPECT_NE(focus, window->ReadInfoOnlyBox());
    EXPECT_NE(focus, window->CancelButton());
    EXPECT_FALSE(window->ReadInfoOnlyBox()->isChecked());

    // A second Enter and a Space change nothing; Tab then reaches Cancel, and Enter presses it.
    Press(Qt::Key_Return);
    Press(Qt::Key_Space);
    EXPECT_FALSE(window->ReadInfoOnlyBox()->isChecked());
    EXPECT_FALSE(runs.At(0).cancelled);
    EXPECT_EQ(runs.Count(), 1u);
    Press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->CancelButton());
    Press(Qt::Key_Return);
    EXPECT_TRUE(runs.WaitCancelled(0));
}

// The technician's menu without a mouse: Alt+I opens it also from the port box, which would
// otherwise take the letter; F10 opens it from anywhere; the item's letter chooses it.
struct MenuKeyCase {
    const char* name;
    QKeySequence open;
    QWidget* (*focus)(const MainWindow&);
};

void PrintTo(const MenuKeyCase& c, std::ostream* os) {
    *os << c.name;
}

class MenuKeyTest : public WindowKeyboardTest, public ::testing::WithParamInterface<MenuKeyCase> {};

TEST_P(MenuKeyTest, OpensTheInfoMenuAndChoosesByLetter) {
    const MenuKeyCase& c = GetParam();
    CreateInternal();
    ShowActive();
    bool stationAsked = false;
    QObject::connect(window.get(), &MainWindow::stationRequested, [&] { stationAsked = true; });
    c.focus(*window)->setFocus(Qt::TabFocusReason);
    const QString before = window->PortBox()->currentText();
    QTest::keySequence(QApplication::focusWidget(), c.open);
    QMenu* menu = window->FirmwareAction()->associatedObjects().isEmpty()
                      ? nullptr
                      : qobject_cast<QMenu*>(window->FirmwareAction()->associatedObjects().first());
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
    EXPECT_EQ(window->PortBox()->currentText(), before) << "the key went into the port box";
    QTest::keyClick(menu, Qt::Key_S);
    EXPECT_TRUE(stationAsked);
    EXPECT_FALSE(menu->isVisible());
}

QWidget* PortBoxFocus(const MainWindow& w) {
    return w.PortBox();
}
QWidget* UpdateFocus(const MainWindow& w) {
    return w.UpdateButton();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuKeyTest,
    ::testing::Values(MenuKeyCase{"AltIInThePortBox", QKeySequence(Qt::ALT | Qt::Key_I),
                                  PortBoxFocus},
                      MenuKeyCase{"AltIOnUpdate", QKeySequence(Qt::ALT | Qt::Key_I), UpdateFocus},
                      MenuKeyCase{"F10InThePortBox", QKeySequence(Qt::Key_F10), PortBoxFocus},
                      MenuKeyCase{"F10OnUpdate", QKeySequence(Qt::Key_F10), UpdateFocus}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowKeyboardTest, MenuItemsHaveTheirLetters) {
    CreateInternal();
    for (QAction* action : {window->FirmwareAction(), window->FileVersionAction(),
                            window->StationAction(), window->CheckPortAction()})
        EXPECT_TRUE(action->text().contains('&')) << action->text().toStdString();
}

} // namespace
} // namespace klx::test
