/*
 * Shows one compiled help file as a topic tree beside a text browser that takes its pages, style
 * sheets and pictures from that file. Pages are addressed by chm URLs built in pageUrl(). A chosen
 * topic or a followed chm link becomes setSource(), the browser then asks loadResource() for the
 * content, and sourceChanged moves the tree selection to match. setHelp() has to run before a page
 * can be shown, since it gives the browser its file, fills the tree and opens the start page.
 * Links with another scheme leave through the openExternal callback.
 */
#include "HelpWindow.h"

#include "ChmFile.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLineEdit>
#include <QSplitter>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace dialog {
namespace {

const QString helpScheme = u"chm"_s;
constexpr int pathRole = Qt::UserRole;

}   // namespace

HelpBrowser::HelpBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);   // HelpWindow decides where a link goes
}

QUrl HelpBrowser::pageUrl(const QString &path)
{
    QUrl url;
    url.setScheme(helpScheme);
    // "/recipients.html#bcc" becomes path "/recipients.html" and fragment "bcc". Left in the path,
    // the "#" would be encoded as part of the file name and the lookup would fail.
    const qsizetype hash = path.indexOf(u'#');
    url.setPath(hash < 0 ? path : path.left(hash));
    if (hash >= 0)
        url.setFragment(path.mid(hash + 1));
    return url;
}

QVariant HelpBrowser::loadResource(int type, const QUrl &name)
{
    // On chm:/html/a.html the name "help.css" resolves to chm:/html/help.css.
    const QUrl url = name.isRelative() ? source().resolved(name) : name;
    if (!m_help || url.scheme() != helpScheme)
        return {};   // nothing is fetched from outside the help file
    switch (type) {
    // Pages are returned as text, already decoded by ChmFile, so the browser does not have to
    // guess the character set.
    case QTextDocument::HtmlResource:
    case QTextDocument::MarkdownResource:
        if (std::optional<QString> page = m_help->readPage(url.path()))
            return *page;
        return {};
    case QTextDocument::StyleSheetResource:
        // A style sheet without a charset declaration is decoded in the code page of the help
        // file.
        if (std::optional<QByteArray> bytes = m_help->read(url.path()))
            return ChmFile::decodeHtml(*bytes, m_help->codePage());
        return {};
    // Pictures and other resources go back as raw bytes for the browser to interpret.
    default:
        if (std::optional<QByteArray> bytes = m_help->read(url.path()))
            return *bytes;
        return {};
    }
}

// Qt::Window keeps this a separate top-level window even when it has a parent.
HelpWindow::HelpWindow(std::function<bool(const QUrl &)> openExternal, QWidget *parent)
    : QWidget(parent, Qt::Window),
      m_openExternal(std::move(openExternal)),
      tvwTopics(new QTreeWidget(this)),
      brwPage(new HelpBrowser(this)),
      btnBack(new QToolButton(this)),
      btnForward(new QToolButton(this)),
      txtFind(new QLineEdit(this))
{
    setObjectName(u"HelpWindow"_s);
    tvwTopics->setObjectName(u"tvwTopics"_s);
    brwPage->setObjectName(u"brwPage"_s);
    btnBack->setObjectName(u"btnBack"_s);
    btnForward->setObjectName(u"btnForward"_s);
    txtFind->setObjectName(u"txtFind"_s);

    // Pictures and keys rather than words: the language files have no texts for these.
    btnBack->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    btnBack->setShortcut(QKeySequence::Back);
    btnBack->setToolTip(QKeySequence(QKeySequence::Back).toString(QKeySequence::NativeText));
    btnForward->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    btnForward->setShortcut(QKeySequence::Forward);
    btnForward->setToolTip(QKeySequence(QKeySequence::Forward).toString(QKeySequence::NativeText));
    txtFind->setClearButtonEnabled(true);
    txtFind->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    txtFind->setPlaceholderText(QKeySequence(QKeySequence::Find).toString(QKeySequence::NativeText));
    txtFind->setMaximumWidth(260);
    // A QAction's shortcut works only once the action belongs to a widget, so each of these three
    // is added to the window itself.
    auto *find = new QAction(this);
    find->setShortcuts(QKeySequence::Find);
    connect(find, &QAction::triggered, txtFind, [this] {
        txtFind->setFocus();
        txtFind->selectAll();
    });
    addAction(find);
    auto *findAgain = new QAction(this);
    findAgain->setShortcuts(QKeySequence::FindNext);
    connect(findAgain, &QAction::triggered, this, &HelpWindow::findNext);
    addAction(findAgain);
    auto *closeWindow = new QAction(this);
    closeWindow->setShortcut(Qt::Key_Escape);
    connect(closeWindow, &QAction::triggered, this, &QWidget::close);
    addAction(closeWindow);

    tvwTopics->setHeaderHidden(true);
    tvwTopics->setRootIsDecorated(true);

    auto *bar = new QHBoxLayout;
    bar->addWidget(btnBack);
    bar->addWidget(btnForward);
    bar->addStretch();
    bar->addWidget(txtFind);
    auto *splitter = new QSplitter(this);
    splitter->addWidget(tvwTopics);
    splitter->addWidget(brwPage);
    // Only the page pane takes up extra width when the window grows; the tree keeps its size.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 620});
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(splitter, 1);
    resize(880, 620);

    connect(btnBack, &QToolButton::clicked, brwPage, &QTextBrowser::backward);
    connect(btnForward, &QToolButton::clicked, brwPage, &QTextBrowser::forward);
    connect(brwPage, &QTextBrowser::historyChanged, this, &HelpWindow::updateHistoryButtons);
    // With automatic link opening off, this signal is the only way a clicked link leads anywhere.
    connect(brwPage, &QTextBrowser::anchorClicked, this, &HelpWindow::followLink);
    connect(brwPage, &QTextBrowser::sourceChanged, this, &HelpWindow::selectTopicOf);
    // itemActivated brings in the keyboard, itemClicked a single mouse click.
    connect(tvwTopics, &QTreeWidget::itemActivated, this, &HelpWindow::showTopic);
    connect(tvwTopics, &QTreeWidget::itemClicked, this, &HelpWindow::showTopic);
    connect(txtFind, &QLineEdit::returnPressed, this, &HelpWindow::findNext);
    // Any edit takes back the red text that findNext() sets after a failed search.
    connect(txtFind, &QLineEdit::textChanged, this, [this] { txtFind->setPalette(QPalette()); });
    updateHistoryButtons();
}

// Defined here, where ChmFile is a complete type, so that the owned file can be deleted.
HelpWindow::~HelpWindow() = default;

void HelpWindow::setHelp(std::unique_ptr<ChmFile> help)
{
    // The help must not be null, as it is used right away. Assigning it destroys the previous file
    // while the browser still points to that one, so the browser must get the new pointer before
    // anything loads.
    m_help = std::move(help);
    brwPage->setHelp(m_help.get());
    setWindowTitle(m_help->title().isEmpty() ? m_help->fileName() : m_help->title());

    tvwTopics->clear();
    QList<QTreeWidgetItem *> parents;   // the last item of each level
    for (const ChmFile::Topic &topic : m_help->topics()) {
        // A level that skips ahead is pulled back to one below the last item: with one parent
        // held, level 3 becomes 1. Cutting the list to that length then leaves the new item's
        // parent last.
        const int level = std::min(topic.level, int(parents.size()));
        parents.resize(level);
        auto *item = level == 0 ? new QTreeWidgetItem(tvwTopics) : new QTreeWidgetItem(parents.last());
        item->setText(0, topic.name);
        item->setData(0, pathRole, topic.path);
        parents.append(item);
    }
    tvwTopics->expandAll();

    const QUrl start = HelpBrowser::pageUrl(m_help->defaultTopic());
    if (brwPage->source() == start)
        brwPage->reload();   // the same address in another help file: setSource would keep the old page
    else
        brwPage->setSource(start);
    // Older entries would name pages of the previous file but be looked up in this one.
    brwPage->clearHistory();
    selectTopicOf(brwPage->source());
}

// Searches on from the cursor and, at the end of the page, once more from the top. A sole match
// that is already selected is therefore found again. After a failure the cursor stays at the start
// of the page.
bool HelpWindow::findNext()
{
    const QString text = txtFind->text();
    if (text.isEmpty())
        return false;
    if (brwPage->find(text))
        return true;
    QTextCursor top = brwPage->textCursor();
    top.movePosition(QTextCursor::Start);
    brwPage->setTextCursor(top);
    if (brwPage->find(text))
        return true;
    QPalette notFound = txtFind->palette();
    notFound.setColor(QPalette::Text, Qt::red);
    txtFind->setPalette(notFound);
    return false;
}

// Without a callback, links that leave the help file do nothing.
void HelpWindow::followLink(const QUrl &url)
{
    if (url.scheme() == helpScheme)
        brwPage->setSource(url);
    else if (m_openExternal)
        m_openExternal(url);
}

void HelpWindow::showTopic(QTreeWidgetItem *item)
{
    // A heading without a page, or no item at all, leaves the current page in place.
    const QString path = item ? item->data(0, pathRole).toString() : QString();
    if (!path.isEmpty())
        brwPage->setSource(HelpBrowser::pageUrl(path));
}

// Keeps the topic of the shown page selected, when the page has one.
void HelpWindow::selectTopicOf(const QUrl &page)
{
    for (QTreeWidgetItemIterator it(tvwTopics); *it; ++it) {
        // Only paths are compared, not fragments, so of several entries for one page the first in
        // tree order is selected. When none matches, the selection stays as it was.
        const QString path = HelpBrowser::pageUrl((*it)->data(0, pathRole).toString()).path();
        if (path.compare(page.path(), Qt::CaseInsensitive) == 0) {   // names in a help file ignore case
            // The tree's signals are held back while its selection merely follows the page.
            const QSignalBlocker blocker(tvwTopics);
            tvwTopics->setCurrentItem(*it);
            return;
        }
    }
}

// Runs on each history change and once from the constructor, where the history is empty and both
// buttons start disabled.
void HelpWindow::updateHistoryButtons()
{
    btnBack->setEnabled(brwPage->isBackwardAvailable());
    btnForward->setEnabled(brwPage->isForwardAvailable());
}

}   // namespace dialog
