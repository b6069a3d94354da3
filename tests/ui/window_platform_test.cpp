// The desktop's real dialogs on the offscreen platform: the question answers by its default
// button and by Escape as the Question says, the open dialog starts with no file chosen.

#include "ui/qt/WindowPlatform.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace klx::test {
namespace {

// Runs act on the dialog the platform call opens, once it is shown; a dialog still open after a
// few seconds is closed, so that a failing test does not hang in its modal loop.
template <class DialogType> void WhileOpen(const std::function<void(DialogType&)>& act) {
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<DialogType*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            ADD_FAILURE() << "no dialog open";
            return;
        }
        act(*dialog);
    });
    QTimer::singleShot(5000, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "the dialog stayed open";
            dialog->reject();
        }
    });
}

struct KeyCase {
    const char* what;
    bool noIsDefault;
    Qt::Key key;
    bool yes;
};

TEST(WindowPlatform, TheQuestionsDefaultAndEscapeAnswerAsTheQuestionSays) {
    const KeyCase cases[] = {
        {"Enter, Yes the default", false, Qt::Key_Return, true},
        {"Enter, No the default", true, Qt::Key_Return, false},
        {"Escape, Yes the default", false, Qt::Key_Escape, false},
        {"Escape, No the default", true, Qt::Key_Escape, false},
    };
    const WindowPlatform platform = WindowPlatform::System();
    for (const KeyCase& c : cases) {
        QString defaultCaption;
        QString text;
        WhileOpen<QMessageBox>([&](QMessageBox& box) {
            text = box.text();
            if (QPushButton* button = box.defaultButton())
                defaultCaption = button->text();
            // Where the user's key goes: the button that has the focus, else the box.
            QWidget* target = box.focusWidget() != nullptr ? box.focusWidget() : &box;
            QTest::keyClick(target, c.key);
        });
        const bool yes = platform.confirm(nullptr, {"Erase?\r\nReally ?", c.noIsDefault});
        EXPECT_EQ(yes, c.yes) << c.what;
        EXPECT_EQ(defaultCaption.toStdString(), c.noIsDefault ? "No" : "Yes") << c.what;
        EXPECT_EQ(text.toStdString(), "Erase?\nReally ?") << c.what;
    }
}

TEST(WindowPlatform, TheOpenDialogStartsInTheFolderWithNoFileAndTheFirstFilter) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString filter = QStringLiteral("Firmware files (*.klx);;All files (*)");
    bool seen = false;
    QString shownFolder;
    QString chosenFilter;
    QString nameText = QStringLiteral("not read");
    WhileOpen<QFileDialog>([&](QFileDialog& dialog) {
        seen = true;
        shownFolder = dialog.directory().absolutePath();
        chosenFilter = dialog.selectedNameFilter();
        if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            nameText = name->text();
        dialog.reject();
    });
    const QString chosen = WindowPlatform::System().openFile(nullptr, folder.path(), filter);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(shownFolder.toStdString(), QDir(folder.path()).absolutePath().toStdString());
    EXPECT_EQ(chosenFilter.toStdString(), "Firmware files (*.klx)");
    EXPECT_EQ(nameText.toStdString(), "");
}

} // namespace
} // namespace klx::test
