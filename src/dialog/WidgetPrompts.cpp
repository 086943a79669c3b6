#include "WidgetPrompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QFileDialog>
#include <QMessageBox>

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

QString WidgetPrompts::openFile(const QString &caption, const QString &filter)
{
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, QString(), filter);
}

int WidgetPrompts::ask(const QString &title, const QString &text, const QStringList &buttons,
                       const QString &checkLabel, bool *checked)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, QApplication::activeWindow());
    QList<QAbstractButton *> added;
    for (const QString &caption : buttons)
        added.append(box.addButton(caption, added.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::ActionRole));
    if (!added.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton *>(added.first()));
    if (!checkLabel.isEmpty()) {
        auto *check = new QCheckBox(checkLabel, &box);
        check->setChecked(checked && *checked);
        box.setCheckBox(check);
    }
    box.exec();
    if (checked && box.checkBox())
        *checked = box.checkBox()->isChecked();
    return int(added.indexOf(box.clickedButton()));
}

} // namespace dialog
