#include "Prompts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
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
    QPushButton *yes = box.addButton(action, QMessageBox::AcceptRole);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == yes;
}

bool plausibleAddress(const QString &address)
{
    static const QRegularExpression pattern(u"^[^@\\s]+@[^@\\s.]+(\\.[^@\\s.]+)+$"_s);
    return pattern.match(address.trimmed()).hasMatch();
}

std::optional<Prompts::Sender> WidgetPrompts::sender(QWidget *parent, const QString &suggestedName)
{
    QDialog dialog(parent);
    dialog.setObjectName(u"SenderDialog"_s);
    dialog.setWindowTitle(u"Corvane: who sends?"_s);
    auto *name = new QLineEdit(suggestedName, &dialog);
    name->setObjectName(u"SenderName"_s);
    auto *address = new QLineEdit(&dialog);
    address->setObjectName(u"SenderAddress"_s);
    address->setPlaceholderText(u"you@example.org"_s);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    auto *layout = new QFormLayout(&dialog);
    auto *intro = new QLabel(u"Your name and address as recipients see them in From. Tools > Settings changes "
                             "them later."_s,
                             &dialog);
    intro->setWordWrap(true);
    layout->addRow(intro);
    layout->addRow(u"&Name:"_s, name);
    layout->addRow(u"&Address:"_s, address);
    layout->addRow(buttons);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    ok->setEnabled(false);
    QObject::connect(address, &QLineEdit::textChanged, ok,
                     [ok](const QString &text) { ok->setEnabled(plausibleAddress(text)); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return Sender{name->text().trimmed(), address->text().trimmed()};
}

}   // namespace app
