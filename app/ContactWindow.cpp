#include "ContactWindow.h"

#include <QFormLayout>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace app {

ContactWindow::ContactWindow(Host &host, std::shared_ptr<host::local::LocalContactItem> item)
    : ItemWindow(host), m_item(std::move(item))
{
    const host::local::VCard &card = m_item->card();
    auto *central = new QWidget(this);
    auto *fields = new QFormLayout(central);
    const std::pair<QString, QString> rows[] = {
        {u"Full name:"_s, card.formattedName}, {u"First name:"_s, card.givenName},
        {u"Last name:"_s, card.familyName},    {u"E-mail:"_s, card.email},
        {u"Company:"_s, card.organization},    {u"Job title:"_s, card.title},
    };
    for (const auto &[label, value] : rows) {
        auto *field = new QLineEdit(value, central);
        field->setReadOnly(true);
        fields->addRow(label, field);
    }
    setCentralWidget(central);
    setUpCommandBars({idClose});
    const QString name = card.formattedName.isEmpty() ? card.email : card.formattedName;
    setWindowTitle(u"%1 - Contact"_s.arg(name.isEmpty() ? u"Untitled"_s : name));
    resize(520, 320);
}

void ContactWindow::runHostControl(int id)
{
    if (id == idClose)
        close();
}

}   // namespace app
