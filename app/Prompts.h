#pragma once

#include "host/signin/AccountSetup.h"

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace app {

// Every message and question the host puts to the user. The program uses WidgetPrompts
// (Qt dialogs); tests record what was said and give prepared answers.
class Prompts
{
public:
    enum class SaveAnswer { Save, Discard, Cancel };

    virtual ~Prompts() = default;
    // A warning with an OK button. parent may be null.
    virtual void warning(QWidget *parent, const QString &title, const QString &text) = 0;
    // Asks whether changes are to be saved before a window closes.
    virtual SaveAnswer askSave(QWidget *parent, const QString &text) = 0;
    // A file to open; empty when cancelled.
    virtual QString openFile(QWidget *parent, const QString &caption, const QString &folder, const QString &filter) = 0;
    // A folder to use; empty when cancelled.
    virtual QString chooseFolder(QWidget *parent, const QString &caption, const QString &folder) = 0;
    // A file to write; empty when cancelled.
    virtual QString saveFile(QWidget *parent, const QString &caption, const QString &path, const QString &filter) = 0;
    // A line of text; nullopt when cancelled.
    virtual std::optional<QString> text(QWidget *parent, const QString &title, const QString &prompt) = 0;
    // A password typed into a hidden field; nullopt when cancelled.
    virtual std::optional<QString> password(QWidget *parent, const QString &prompt) = 0;
    // A question with a button named for the action and Cancel; true when the action is chosen.
    virtual bool confirm(QWidget *parent, const QString &title, const QString &text, const QString &action) = 0;
    // One of `items`, offered in a list; nullopt when cancelled.
    virtual std::optional<QString> choose(QWidget *parent, const QString &title, const QString &label,
                                          const QStringList &items) = 0;
    // The sender's name and address, asked at the first start with a suggested name; OK only
    // with a plausible address. The server proposed for the address, as the user accepted or
    // changed it; empty when left out. nullopt when cancelled.
    struct Sender {
        QString name;
        QString address;
        std::optional<host::signin::ServerProposal> server;
    };
    virtual std::optional<Sender> sender(QWidget *parent, const QString &suggestedName) = 0;
};

// "local@domain.tld" without spaces: what the sender dialog accepts as an address.
bool plausibleAddress(const QString &address);

class WidgetPrompts final : public Prompts
{
public:
    void warning(QWidget *parent, const QString &title, const QString &text) override;
    SaveAnswer askSave(QWidget *parent, const QString &text) override;
    QString openFile(QWidget *parent, const QString &caption, const QString &folder, const QString &filter) override;
    QString chooseFolder(QWidget *parent, const QString &caption, const QString &folder) override;
    QString saveFile(QWidget *parent, const QString &caption, const QString &path, const QString &filter) override;
    std::optional<QString> text(QWidget *parent, const QString &title, const QString &prompt) override;
    std::optional<QString> password(QWidget *parent, const QString &prompt) override;
    bool confirm(QWidget *parent, const QString &title, const QString &text, const QString &action) override;
    std::optional<QString> choose(QWidget *parent, const QString &title, const QString &label,
                                  const QStringList &items) override;
    std::optional<Sender> sender(QWidget *parent, const QString &suggestedName) override;
};

}   // namespace app
