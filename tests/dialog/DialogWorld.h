#pragma once

#include "../contacts/StoreApplication.h"
#include "InlineDelivery.h"
#include "ScriptedPrompts.h"
#include "dialog/DialogContext.h"
#include "dialog/DialogSettings.h"
#include "host/local/IniSettingsStore.h"
#include "host/local/LocalMailItem.h"
#include "host/local/LocalObjects.h"
#include "host/local/LocalStore.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"
#include "log/ActivityLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Everything a sending dialog needs, in a temporary folder: a program folder with the English
// and Turkish language and help files of the build, a settings store, an activity log whose
// path holds a comma, a mail store (empty contact folders until a test writes cards) with the
// host's object factory over it, an active message window with a plain "Hello" message that
// offers a way out ("#Unsubscribe#"), the account "Me <me@example.org>", recorded prompts, and
// recorded web and help-viewer starts.
// English is loaded, as the send command does before it creates the dialog.
struct DialogWorld {
    struct Start {
        QString program;
        QStringList arguments;
    };

    QTemporaryDir root;
    host::local::IniSettingsStore settings{root.filePath(QStringLiteral("config"))};
    ScriptedPrompts prompts;
    activitylog::ActivityLog log{root.filePath(QStringLiteral("state, with comma"))};
    std::unique_ptr<host::local::LocalStore> mailStore = openStore(root.filePath(QStringLiteral("store")));
    NoDelivery delivery;   // nothing is sent here
    std::shared_ptr<StoreApplication> application = std::make_shared<StoreApplication>(*mailStore);
    host::local::LocalObjectFactory factory{
        *mailStore, delivery, {QStringLiteral("Me"), QStringLiteral("me@example.org")}, application};
    QList<QUrl> openedUrls;
    bool urlOpens = true;
    QList<Start> starts;
    bool processStarts = true;
    dialog::DialogContext context{settings,
                                  prompts,
                                  log,
                                  factory,
                                  [this](const QUrl &url) {
                                      openedUrls.append(url);
                                      return urlOpens;
                                  },
                                  [this](const QString &program, const QStringList &arguments) {
                                      starts.append({program, arguments});
                                      return processStarts;
                                  }};

    DialogWorld()
    {
        const QDir built(QStringLiteral(MM_PROGRAM_DIR "/Languages"));
        QDir().mkpath(languages());
        for (const QString &name :
             built.entryList({QStringLiteral("ENGLISH.*"), QStringLiteral("TURKISH.*")}, QDir::Files))
            QFile::copy(built.filePath(name), QDir(languages()).filePath(name));
        language::setProgramFolder(root.filePath(QStringLiteral("program")));
        language::LoadLanguageFile(QStringLiteral("ENGLISH"));
        compose(QStringLiteral("Hello"), QStringLiteral("Hi there #Unsubscribe#"));
        application->account = {QStringLiteral("Me"), QStringLiteral("me@example.org"), 0};
    }
    ~DialogWorld() { language::setProgramFolder({}); }

    // Makes a new message the active message window's: HTML when html is set, else plain text.
    std::shared_ptr<host::local::LocalMailItem> compose(const QString &subject, const QString &body, bool html = false)
    {
        auto item = std::make_shared<host::local::LocalMailItem>();
        item->setSubject(subject);
        if (html)
            item->setHTMLBody(body);
        else
            item->setBody(body);
        application->active = std::make_shared<MessageWindow>(item, html ? host::olEditorHTML : host::olEditorText);
        return item;
    }

    QString languages() const { return root.filePath(QStringLiteral("program/Languages")); }
    // The default contacts folder of the mail store; its sub-folders are folders below it.
    QString contactsPath() const { return mailStore->contactsPath(); }

    bool store(const QString &key, const QString &value)
    {
        return settings.SaveSetting(dialog::settingsApplication(), dialog::settingsSection(), key, value).ok();
    }
    // The stored value, or "(missing)" for a key that was never written.
    QString stored(const QString &key) const
    {
        return settings.GetSetting(dialog::settingsApplication(), dialog::settingsSection(), key,
                                   QStringLiteral("(missing)"));
    }

private:
    static std::unique_ptr<host::local::LocalStore> openStore(const QString &path)
    {
        auto opened = host::local::LocalStore::open(path);
        if (!opened)
            qFatal("The mail store cannot be opened: %s", qPrintable(opened.error()));
        return std::move(opened).value();
    }
};
