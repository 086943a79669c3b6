/*
 * Shows the suppression list in a table and changes it from a dialog. The model holds a row count
 * and a cache of pages that it fills from the database as the view asks for cells; a refresh or a
 * new search drops both together. The dialog's actions ask through the prompts, change the
 * database, then refresh the model and the count line, in that order, since the count line reads
 * the model. Import and export do their file and database work on one worker thread and post their
 * closing words back to the window thread.
 */
#include "SuppressionWindow.h"

#include "host/Error.h"
#include "runs/RunTexts.h"
#include "runs/SuppressionCsv.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace app {
namespace {

// Entries read per query. Row 600 lies in page 2 (600 / 256), which starts at row 512, at offset
// 88 (600 % 256).
constexpr int pageSize = 256;
// The order must match the cases in SuppressionModel::data(); columnCount() follows the length of
// this list.
const QStringList columnTitles{u"Address"_s, u"Why"_s, u"Since"_s, u"Run"_s, u"Server's words"_s};
const QString title = u"Suppression List"_s;

}   // namespace

SuppressionModel::SuppressionModel(host::local::RunDatabase &database, QObject *parent)
    : QAbstractTableModel(parent), m_database(database)
{
    // Only the count is read here; entries wait until entry() needs them.
    m_count = m_database.suppressionCount({});
}

void SuppressionModel::setSearch(const QString &search)
{
    // Outer blanks are cut, so a search of blanks alone counts as no search and shows the whole
    // list.
    m_search = search.trimmed();
    refresh();
}

void SuppressionModel::refresh()
{
    // The reset makes attached views forget their indexes and ask again. Pages are keyed by page
    // number alone, not by search text, so they have to go whenever the search or the list
    // changes, or rows of the old result would show under the new count.
    beginResetModel();
    m_pages.clear();
    m_count = m_database.suppressionCount(m_search);
    endResetModel();
}

// The pointer leads into the page cache and holds only until the next refresh() or setSearch();
// copy what is needed beyond that.
const host::Suppression *SuppressionModel::entry(int row) const
{
    if (row < 0 || row >= m_count)
        return nullptr;
    const int page = row / pageSize;
    // Reading a missing page changes the cache inside a const method, which is why m_pages is
    // mutable.
    if (!m_pages.contains(page))
        m_pages.insert(page, m_database.suppressions(m_search, page * pageSize, pageSize));
    const QList<host::Suppression> &entries = m_pages[page];
    const int offset = row % pageSize;
    // A page can come back shorter than the count promised if entries were removed since it was
    // taken; such a row gives nullptr and data() leaves its cells blank.
    return offset < entries.size() ? &entries.at(offset) : nullptr;
}

int SuppressionModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : m_count;
}

int SuppressionModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columnTitles.size());
}

QVariant SuppressionModel::data(const QModelIndex &index, int role) const
{
    // The tooltip repeats the cell's text, so words cut off by a narrow column can be read by
    // hovering.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const host::Suppression *shown = entry(index.row());
    if (!shown)
        return {};
    switch (index.column()) {
    case 0: return shown->address;
    case 1: return runs::suppressionName(shown->reason);
    case 2: return shown->time.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s);
    case 3: return shown->runId;
    case 4: return shown->words;
    default: return {};
    }
}

QVariant SuppressionModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // value() gives an empty string for a section out of range, where at() would assert.
    return columnTitles.value(section);
}

SuppressionWindow::SuppressionWindow(host::local::RunDatabase &database, Prompts &prompts, QWidget *parent)
    : QDialog(parent), m_database(database), m_prompts(prompts), m_model(database)
{
    setWindowTitle(title);
    setObjectName(u"SuppressionWindow"_s);
    resize(760, 460);
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(u"No mailing sends to these addresses: they unsubscribed, bounced for good, bounced for "
                             "now again and again, reported a copy as spam, or were added by hand."_s,
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    m_search = new QLineEdit(this);
    m_search->setObjectName(u"Search"_s);
    m_search->setPlaceholderText(u"Search addresses"_s);
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search);
    // Runs at each change of the text, so every keystroke counts anew in the database. The model
    // takes the search first because showCount() reads both the text and the count from it.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_model.setSearch(text);
        showCount();
    });
    m_view = new QTableView(this);
    m_view->setModel(&m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->setColumnWidth(0, 240);
    layout->addWidget(m_view, 1);
    m_count = new QLabel(this);
    m_count->setObjectName(u"Count"_s);
    m_count->setWordWrap(true);
    layout->addWidget(m_count);

    auto *buttons = new QHBoxLayout;
    // Makes a button, wires it to a member function and records it in m_buttons, the list that
    // inBackground() disables while work is going on.
    const auto button = [&](const QString &text, const QString &name, void (SuppressionWindow::*slot)()) {
        auto *pushButton = new QPushButton(text, this);
        pushButton->setObjectName(name);
        connect(pushButton, &QPushButton::clicked, this, slot);
        buttons->addWidget(pushButton);
        m_buttons.append(pushButton);
    };
    button(u"&Add..."_s, u"Add"_s, &SuppressionWindow::add);
    button(u"&Remove"_s, u"Remove"_s, &SuppressionWindow::removeSelected);
    button(u"&Import CSV..."_s, u"Import"_s, &SuppressionWindow::importCsv);
    button(u"&Export CSV..."_s, u"Export"_s, &SuppressionWindow::exportCsv);
    buttons->addStretch(1);
    // Left out of m_buttons, so the window can still be closed during an import or export.
    auto *close = new QPushButton(u"Close"_s, this);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    showCount();
}

SuppressionWindow::~SuppressionWindow()
{
    // The worker uses this object, and destroying a std::thread that is still joinable ends the
    // program, so it is joined before the members go. Its queued closing call is dropped by Qt
    // along with the window.
    waitForWork();
}

void SuppressionWindow::refresh()
{
    m_model.refresh();
    showCount();
}

void SuppressionWindow::showCount(const QString &note)
{
    // The search text is put in last, so a "%1" typed there is not taken for a placeholder. With a
    // note, the line reads like: 12 addresses hold "bob". 3 addresses exported to ...
    const QString count = m_model.search().isEmpty()
        ? u"%1 addresses"_s.arg(m_model.rowCount())
        : u"%1 addresses hold \"%2\""_s.arg(m_model.rowCount()).arg(m_model.search());
    m_count->setText(note.isEmpty() ? count : count + u". "_s + note);
}

void SuppressionWindow::add()
{
    const std::optional<QString> typed = m_prompts.text(this, title, u"Address to add to the suppression list:"_s);
    // A cancelled question and a blank answer both end quietly.
    if (!typed || typed->trimmed().isEmpty())
        return;
    const QString address = typed->trimmed();
    if (!plausibleAddress(address)) {
        m_prompts.warning(this, title, u"\"%1\" is no e-mail address; nothing was added."_s.arg(*typed));
        return;
    }
    try {
        // suppress() returns how many entries were new, so 0 for this one address means it was
        // there before.
        if (m_database.suppress({{address, host::SuppressionReason::ByHand, {}, {}, {}}}) == 0)
            m_prompts.warning(this, title, u"%1 is on the list already."_s.arg(address));
    } catch (const mm::Error &error) {
        m_prompts.warning(this, title, error.description());
    }
    refresh();
}

void SuppressionWindow::removeSelected()
{
    const QModelIndexList selected = m_view->selectionModel()->selectedRows();
    const host::Suppression *shown = selected.isEmpty() ? nullptr : m_model.entry(selected.first().row());
    if (!shown) {
        m_prompts.warning(this, title, u"Select the address to remove first."_s);
        return;
    }
    // Copied before the question, since the entry sits in the page cache and a refresh while the
    // question is open would clear it.
    const QString address = shown->address;
    if (!m_prompts.confirm(this, title,
                           u"Take %1 off the suppression list? Mailings send to it again; if it unsubscribed or "
                           "complained, do so only with its owner's consent."_s.arg(address),
                           u"Remove"_s))
        return;
    try {
        m_database.unsuppress(address);
    } catch (const mm::Error &error) {
        m_prompts.warning(this, title, error.description());
    }
    refresh();
}

void SuppressionWindow::importCsv()
{
    const QString path = m_prompts.openFile(this, u"Import CSV"_s, QDir::homePath(),
                                            u"CSV files (*.csv *.txt);;All files (*)"_s);
    if (path.isEmpty())
        return;
    // The path is captured by value because this method returns while the worker is still reading.
    // The text returned becomes the note in the count line, for failures as well.
    inBackground([this, path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return u"%1 cannot be read: %2"_s.arg(QDir::toNativeSeparators(path), file.errorString());
        const runs::SuppressionImport import = runs::readSuppressionCsv(file.readAll(),
                                                                        host::SuppressionReason::ByHand);
        const int added = m_database.suppress(import.entries);
        // Entries that were not new are reported as on the list already: 10 entries with 7 added
        // gives 3.
        QString text = u"Imported from %1: %2 added, %3 on the list already"_s.arg(QFileInfo(path).fileName())
                           .arg(added)
                           .arg(import.entries.size() - added);
        // At most three problems are quoted: five give "5 lines left out (a; b; c; …)", and
        // exactly three give no ellipsis.
        if (!import.problems.isEmpty()) {
            text += u"; %1 lines left out (%2%3)"_s.arg(import.problems.size())
                        .arg(import.problems.mid(0, 3).join(u"; "_s))
                        .arg(import.problems.size() > 3 ? u"; …"_s : QString());
        }
        return text;
    });
}

void SuppressionWindow::exportCsv()
{
    const QString path = m_prompts.saveFile(this, u"Export CSV"_s, QDir::home().filePath(u"suppression-list.csv"_s),
                                            u"CSV files (*.csv)"_s);
    if (path.isEmpty())
        return;
    inBackground([this, path] {
        int offset = 0;
        // Hands out the list in pieces of up to 4096 entries, so it is never held in memory whole:
        // 5000 entries come as 4096, then 904. The empty search exports the full list whatever the
        // window is searching for, and offset ends up as the number handed out.
        const auto next = [&] {
            QList<host::Suppression> page = m_database.suppressions({}, offset, 4096);
            offset += int(page.size());
            return page;
        };
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
        // failed export leaves an existing file as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !runs::writeSuppressionCsv(file, next) || !file.commit())
            return u"The list cannot be written to %1: %2"_s.arg(QDir::toNativeSeparators(path), file.errorString());
        return u"%1 addresses exported to %2"_s.arg(offset).arg(QDir::toNativeSeparators(path));
    });
}

void SuppressionWindow::inBackground(std::function<QString()> work)
{
    // A finished thread stays joinable until joined, and assigning to a joinable std::thread ends
    // the program, so the previous one is joined first.
    waitForWork();
    for (QPushButton *button : std::as_const(m_buttons))
        button->setEnabled(false);
    m_count->setText(u"Working..."_s);
    m_done = false;
    m_thread = std::thread([this, work = std::move(work)] {
        QString text;
        try {
            text = work();
        } catch (const mm::Error &error) {
            text = error.description();
        }
        // Widgets and the model may be touched only on the window thread, so the end of the work
        // is queued there. m_done is also written only on that thread and can be a plain bool.
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                // Cleared up before workDone() is emitted, so a listener finds busy() false, the
                // buttons enabled and the new count shown.
                m_done = true;
                for (QPushButton *button : std::as_const(m_buttons))
                    button->setEnabled(true);
                m_model.refresh();
                showCount(text);
                emit workDone();
            },
            Qt::QueuedConnection);
    });
}

// Joins the worker only. The closing call it queued still needs the event loop, so on return the
// buttons and the count line may not be updated yet, though busy() is already false.
void SuppressionWindow::waitForWork()
{
    if (m_thread.joinable())
        m_thread.join();
}

}   // namespace app
