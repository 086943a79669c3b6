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
    // filter in QFileDialog's form: "Text Files (*.txt);;All Files (*)". Empty: cancelled.
    virtual QString openFile(const QString &caption, const QString &filter) = 0;
    // A question with the given buttons, the first the default, and, when checkLabel is not
    // empty, a check box whose state *checked gives and takes. The index of the button pressed;
    // -1 when the box was closed without one.
    virtual int ask(const QString &title, const QString &text, const QStringList &buttons,
                    const QString &checkLabel = {}, bool *checked = nullptr) = 0;
};

} // namespace dialog
