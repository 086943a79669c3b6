/*
 * Puts each question to the user in a modal Qt dialog and turns the outcome into a plain value, so
 * callers see no widget. A call returns once the user has answered. The file choosers pass on Qt's
 * empty string for a cancel, while the text and list questions go by Qt's ok flag, so that an
 * empty entry confirmed with OK stays different from a cancel. The address check at the end is
 * shared with the sender dialog, which enables OK by it.
 */
#include "Prompts.h"

#include "SenderDialog.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace app {

void WidgetPrompts::warning(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text);
}

Prompts::SaveAnswer WidgetPrompts::askSave(QWidget *parent, const QString &text)
{
    // Return picks Save, the default button. Escape or closing the box counts as Cancel and lands
    // in the default branch.
    switch (QMessageBox::question(parent, u"Corvane"_s, text,
                                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save)) {
    case QMessageBox::Save: return SaveAnswer::Save;
    case QMessageBox::Discard: return SaveAnswer::Discard;
    default: return SaveAnswer::Cancel;
    }
}

QString WidgetPrompts::openFile(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QString WidgetPrompts::chooseFolder(QWidget *parent, const QString &caption, const QString &folder)
{
    return QFileDialog::getExistingDirectory(parent, caption, folder);
}

QString WidgetPrompts::saveFile(QWidget *parent, const QString &caption, const QString &path, const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, path, filter);
}

std::optional<QString> WidgetPrompts::text(QWidget *parent, const QString &title, const QString &prompt)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, {}, &ok);
    return ok ? std::optional<QString>(text) : std::nullopt;
}

std::optional<QString> WidgetPrompts::password(QWidget *parent, const QString &prompt)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, u"Corvane"_s, prompt, QLineEdit::Password, {}, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

bool WidgetPrompts::confirm(QWidget *parent, const QString &title, const QString &text, const QString &action)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Cancel, parent);
    box.setObjectName(u"ConfirmBox"_s);
    QPushButton *yes = box.addButton(action, QMessageBox::AcceptRole);
    yes->setObjectName(u"Confirm"_s);
    // Return must not carry out the action by accident, so Cancel is the default.
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    // The action button is a custom one without a StandardButton value, so it is recognised by its
    // pointer. Escape gives the Cancel button and so false.
    return box.clickedButton() == yes;
}

std::optional<QString> WidgetPrompts::choose(QWidget *parent, const QString &title, const QString &label,
                                             const QStringList &items)
{
    bool ok = false;
    // The first item is preselected and the list is not editable.
    const QString chosen = QInputDialog::getItem(parent, title, label, items, 0, false, &ok);
    if (!ok)
        return std::nullopt;
    return chosen;
}

bool plausibleAddress(const QString &address)
{
    static const QRegularExpression pattern(u"^[^@\\s]+@[^@\\s.]+(\\.[^@\\s.]+)+$"_s);
    return pattern.match(address.trimmed()).hasMatch();
}

std::optional<Prompts::Sender> WidgetPrompts::sender(QWidget *parent, const QString &suggestedName)
{
    SenderDialog dialog(suggestedName, systemServerFinder(), parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.sender();
}

}   // namespace app
