#include "FileFilter.h"
#include "FittedListView.h"
#include "ImageListProxy.h"
#include "SplashForm.h"
#include "contacts/AddressImport.h"
#include "contacts/ContactLoader.h"
#include "dlgSend.h"
#include "dlgSendUi.h"
#include "language/Language.h"
#include "log/ActivityLog.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace dialog {

void dlgSend::connectContacts()
{
    // Connections that reach into the contacts without a user's action have m_contacts or one of
    // its parts as sender or context, so none of them runs while the contacts are torn down.
    auto *tree = new ImageListProxy(ui->TreeView1);
    tree->setSourceModel(&m_contacts.tree());
    ui->TreeView1->setModel(tree);
    ui->TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A click on a node, or the keyboard moving to one, brings its list to the front.
    connect(ui->TreeView1->selectionModel(), &QItemSelectionModel::currentChanged, &m_contacts,
            [this, tree](const QModelIndex &current) {
                const QModelIndex node = tree->mapToSource(current);
                if (m_contacts.tree().listNumber(node) != m_contacts.ActiveFolder())
                    m_contacts.NodeClick(node);
            });

    // One view shows the list in front; the others keep their rows, ticks and sort state.
    auto *list = new ImageListProxy(ui->ListView1);
    list->setSourceModel(&m_contacts.activeList());
    ui->ListView1->setModel(list);
    ui->ListView1->setSortingEnabled(false);   // each list sorts itself by the rule of the header clicks
    ui->ListView1->rememberWidths(m_context.settings, u"ContactColumnWidths"_s);
    QHeaderView *header = ui->ListView1->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    const auto showSortState = [this, header] {
        const contacts::ContactListModel &shown = m_contacts.activeList();
        header->setSortIndicatorShown(shown.isSorted());
        header->setSortIndicator(shown.sortColumn(), shown.sortOrder());
    };
    connect(&m_contacts, &contacts::ContactLists::activeFolderChanged, list,
            [this, tree, list, header, showSortState](qint16 number) {
                list->setSourceModel(&m_contacts.list(number));   // the view keeps the widths the user set
                showSortState();
                ui->TreeView1->setCurrentIndex(tree->mapFromSource(m_contacts.tree().node(number)));
            });
    connect(header, &QHeaderView::sectionClicked, &m_contacts, [this, showSortState](int column) {
        m_contacts.activeList().headerClick(column);
        showSortState();
    });

    // The labels follow the count from the first change on; the count starts with the send
    // mode and pack size the controls show.
    contacts::CheckedCount &count = m_contacts.checkCount();
    count.setSendSeparately(ui->Option1->isChecked());
    count.setPackSizeText(ui->Text2->text());
    connect(&count, &contacts::CheckedCount::textsChanged, this,
            [this] { handleEvent([this] { showCheckedCount(); }); });
    const auto chooseSendMode = [this](bool separately) {
        ui->Text2->setEnabled(!separately);
        ui->Text3->setEnabled(!separately);
        m_contacts.checkCount().setSendSeparately(separately);
    };
    connect(ui->Option1, &QRadioButton::clicked, &m_contacts, [chooseSendMode] { chooseSendMode(true); });
    connect(ui->Option2, &QRadioButton::clicked, &m_contacts, [chooseSendMode] { chooseSendMode(false); });
    connect(ui->Text2, &QLineEdit::textChanged, &count, &contacts::CheckedCount::setPackSizeText);

    connect(ui->Command4, &QPushButton::clicked, &m_contacts, &contacts::ContactLists::checkAll);
    for (QPushButton *uncheck : {ui->Command8, ui->Command5})
        connect(uncheck, &QPushButton::clicked, &m_contacts, &contacts::ContactLists::uncheckAll);
    connect(ui->Command1, &QPushButton::clicked, this, [this] { handleEvent([this] { Command1_Click(); }); });
    connect(ui->ListView2, &QTreeView::clicked, this, [this] { handleEvent([this] { ListView2_Click(); }); });
}

bool dlgSend::StartProcedure()
{
    ui->Picture3->show();
    ui->Picture3->repaint();   // painted before the long work starts
    const contacts::LoadPorts ports{m_context.factory,
                                    [this](int maximum) {
                                        if (m_splash)
                                            m_splash->PB1->setMaximum(maximum);
                                    },
                                    [this] {
                                        if (m_splash)
                                            m_splash->PB1->setValue(m_splash->PB1->value() + 1);
                                    }};
    contacts::ContactLoader loader(ports, m_contacts, setLogging);
    loader.CheckForFolder();
    loader.LoadContacts();
    ui->Picture3->hide();
    m_contacts.NodeClick(m_contacts.tree().index(0, 0));   // no node: nothing happens
    return true;
}

void dlgSend::logRejectedAddress(const QString &value, const QString &source)
{
    m_context.log.LogInvalidAddress(value, source);
}

void dlgSend::showCheckedCount()
{
    const contacts::CheckedCount &count = m_contacts.checkCount();
    ui->Label5->setText(count.checkedText());
    ui->Label17->setText(count.messagesText());
}

void dlgSend::Command1_Click()
{
    try {
        const QString path = m_context.prompts.openFile(QString(), qtFileFilter(contacts::addressFileFilter()));
        if (path.isEmpty())
            return;   // cancelled: nothing has changed
        const contacts::ImportedList imported = contacts::ImportAddressFile(m_contacts, path, m_context.log.path());
        if (imported.report)
            m_context.prompts.message(Icon::Exclamation, QString(), *imported.report);
        m_contacts.NodeClick(m_contacts.tree().node(imported.list));
    } catch (const std::exception &) {
        // The node, the list and the rows added so far stay; the report and the node click do not happen.
        m_context.prompts.message(Icon::Exclamation, LangText(Text::WarningTitle), LangText(Text::ImportFailed));
    }
}

void dlgSend::ListView2_Click()
{
    m_context.prompts.message(Icon::None, QString(), QString::number(ui->ListView2->model()->rowCount()));
}

}   // namespace dialog
