#pragma once

#include <QTextBrowser>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace dialog {

class ChmFile;

// Shows the pages of a compiled help file: links inside it ("chm:/page.html") are read from
// the file, other links go to `openExternal`. Does not own the help file; null shows nothing.
class HelpBrowser final : public QTextBrowser
{
    Q_OBJECT

public:
    explicit HelpBrowser(QWidget *parent = nullptr);

    void setHelp(const ChmFile *help) { m_help = help; }
    QVariant loadResource(int type, const QUrl &name) override;

    // The address of a page of the help ("/index.html" -> "chm:/index.html").
    static QUrl pageUrl(const QString &path);

private:
    const ChmFile *m_help = nullptr;
};

// The built-in help window: the topics of one help file beside the page, with back and
// forward, and a search in the open page. A window of its own, not modal; owns the open help
// file. `openExternal` takes web and mail links; false when nothing took one.
class HelpWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit HelpWindow(std::function<bool(const QUrl &)> openExternal, QWidget *parent = nullptr);
    ~HelpWindow() override;

    // Shows `help` from its start page, with a new history.
    void setHelp(std::unique_ptr<ChmFile> help);
    const ChmFile *help() const { return m_help.get(); }

    // Selects the next occurrence of the search text after the selection, from the top again
    // at the end; false (and the field marked) when the page does not hold it.
    bool findNext();

private:
    void followLink(const QUrl &url);
    void showTopic(QTreeWidgetItem *item);
    void selectTopicOf(const QUrl &page);
    void updateHistoryButtons();

    std::function<bool(const QUrl &)> m_openExternal;
    std::unique_ptr<ChmFile> m_help;
    QTreeWidget *tvwTopics;
    HelpBrowser *brwPage;
    QToolButton *btnBack;
    QToolButton *btnForward;
    QLineEdit *txtFind;
};

}   // namespace dialog
