#include "WidgetPrompts.h"

#include <QApplication>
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

} // namespace dialog
