/*
 * Ties the contact lists of a dialog to their tree, the ticked count and the record of rejected
 * addresses. A list's number is its index in m_lists and links it to its tree node, so lists are
 * only appended. Ticks in any list made by newList reach the shared count through a signal, while
 * a node click chooses the list that Check All and Uncheck All act on.
 */
#include "ContactLists.h"

#include "host/Error.h"
#include "language/Language.h"

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace contacts {
namespace {

// The design-time titles of list 0, until the language's titles replace them.
const QStringList designHeaders{u"EMail"_s, u"Name"_s, u"Surname"_s, u"Company"_s, u"Title"_s, u"FullName"_s};

constexpr qint16 maxLists = 32767;

}   // namespace

ContactLists::ContactLists(LogInvalidAddressFn logInvalidAddress, QObject *parent)
    : QObject(parent), m_logInvalidAddress(std::move(logInvalidAddress))
{
    m_lists.push_back(new ContactListModel(designHeaders, this));
}

ContactListModel &ContactLists::list(qint16 number) const
{
    if (number < 0 || size_t(number) >= m_lists.size())
        throw mm::Error(u"There is no contact list %1."_s.arg(number), mm::ErrorKind::SubscriptOutOfRange);
    return *m_lists[size_t(number)];
}

qint16 ContactLists::newList()
{
    // Checked before anything is made. At 32,767 one more list would push the number past what
    // qint16 holds.
    if (FolderCount() == maxLists)
        throw mm::Error(u"There can be no more than %1 contact lists."_s.arg(maxLists), mm::ErrorKind::Overflow);
    // List 0 passes on its present titles, so lists made after setHeaders get the new ones.
    auto *made = new ContactListModel(m_lists.front()->headers(), this);
    connect(made, &ContactListModel::tickChanged, &m_checkCount,
            [this](bool ticked) { m_checkCount.countTick(ticked); });
    m_lists.push_back(made);
    return FolderCount();
}

qint16 ContactLists::addList(const QString &text, qint16 parentList)
{
    const qint16 number = newList();
    m_tree.addNode(number, text, parentList);
    return number;
}

void ContactLists::NodeClick(const QModelIndex &node)
{
    const qint16 number = m_tree.listNumber(node);
    if (number == 0)
        return;
    // Sorted before the signal, so listeners find the rows in order. From then on, added rows go
    // to their sorted place.
    list(number).enableSorting();
    m_activeFolder = number;
    emit activeFolderChanged(number);
}

void ContactLists::checkAll()
{
    activeList().setAllChecked(true);
}

void ContactLists::uncheckAll()
{
    activeList().setAllChecked(false);
}

void ContactLists::setHeaders(const QStringList &headers)
{
    for (ContactListModel *model : m_lists)
        model->setHeaders(headers);
}

void ContactLists::LogInvalidAddress(const QString &value, const QString &source)
{
    m_logInvalidAddress(value, source);
    // Set only once the log call has returned: if it throws, no report is due for this address.
    m_invalidLogged = true;
}

std::optional<QString> ContactLists::takeInvalidReport(const QString &logPath)
{
    // The count is kept here, so unlogged addresses are included in the next report.
    if (!m_invalidLogged)
        return std::nullopt;
    const QString report = LangText(Text::InvalidAddressesSkipped).replace(u"{0}"_s, logPath) + u"\r\n"_s
        + LangText(Text::InvalidAddressCount, QString::number(m_invalidCount));
    // Cleared after both texts were found: if a lookup throws, the report can still be taken
    // later.
    m_invalidCount = 0;
    m_invalidLogged = false;
    return report;
}

}   // namespace contacts
