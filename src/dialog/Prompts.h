#pragma once

#include <QString>
#include <QStringList>

namespace dialog {

// The icon of a message box: Exclamation for the add-in's warnings (style 48), None for plain boxes.
enum class Icon { None, Exclamation };

// Every message box and open-file question the add-in shows. Real: WidgetPrompts.
// Tests: ScriptedPrompts, which records what was said and hands out prepared file names.
struct Prompts {
    virtual ~Prompts() = default;
    // A box with one OK button. An empty title leaves the platform's default title.
    virtual void message(Icon icon, const QString &title, const QString &text) = 0;
    // A box with these buttons, left to right; returns the index of the one pressed. The last
    // button is the default, and closing the box (Escape) counts as pressing it. With a
    // checkLabel, the box has a check box whose state *checked gives and takes.
    virtual int choice(Icon icon, const QString &title, const QString &text, const QStringList &buttons,
                       const QString &checkLabel = {}, bool *checked = nullptr) = 0;
    // filter in QFileDialog's form: "Text Files (*.txt);;All Files (*)". Empty: cancelled.
    virtual QString openFile(const QString &caption, const QString &filter) = 0;
};

}   // namespace dialog
