/*
 * Shows messages and questions in modal Qt boxes and waits for the answer, with the active window
 * as parent so that the box stays in front of it. message and choice turn CR LF into plain line
 * feeds first, and choice maps the pressed button back to its place in the caller's list.
 */
#include "WidgetPrompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace dialog {

void WidgetPrompts::message(Icon icon, const QString &title, const QString &text)
{
    // The texts break lines with CR LF; a label shows a lone CR as a stray character.
    QString shown = text;
    shown.replace(u"\r\n"_s, u"\n"_s);
    QMessageBox box(icon == Icon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon, title, shown,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

int WidgetPrompts::choice(Icon icon, const QString &title, const QString &text, const QStringList &buttons,
                          const QString &checkLabel, bool *checked)
{
    QString shown = text;
    shown.replace(u"\r\n"_s, u"\n"_s);
    QMessageBox box(icon == Icon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon, title, shown,
                    QMessageBox::NoButton, QApplication::activeWindow());
    QList<QAbstractButton *> added;
    // One role for all keeps Qt from regrouping the buttons by role.
    for (const QString &caption : buttons)
        added.append(box.addButton(caption, QMessageBox::ActionRole));
    if (!added.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton *>(added.last()));
        // With several ActionRole buttons Qt finds no escape button by itself and would ignore
        // Escape.
        box.setEscapeButton(added.last());
    }
    if (!checkLabel.isEmpty()) {
        auto *check = new QCheckBox(checkLabel, &box);
        check->setChecked(checked && *checked);
        box.setCheckBox(check);
    }
    box.exec();
    // Written back whichever button was pressed, Escape included.
    if (checked && box.checkBox())
        *checked = box.checkBox()->isChecked();
    const qsizetype pressed = added.indexOf(box.clickedButton());
    // No match counts as the last button, index 2 of three; an empty list gives -1.
    return int(pressed < 0 ? added.size() - 1 : pressed);
}

QString WidgetPrompts::openFile(const QString &caption, const QString &filter)
{
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, QString(), filter);
}

}   // namespace dialog
