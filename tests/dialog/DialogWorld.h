#pragma once

#include "ScriptedPrompts.h"
#include "dialog/DialogContext.h"
#include "dialog/DialogSettings.h"
#include "host/local/IniSettingsStore.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"
#include "log/ActivityLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Everything a sending dialog needs, in a temporary folder: a program folder with a copy of the
// built Languages folder (language and help files), a settings store, an activity log whose
// path holds a comma, recorded prompts, and recorded web and help-viewer starts. English is
// loaded, as the send command does before it creates the dialog.
struct DialogWorld {
    struct Start {
        QString program;
        QStringList arguments;
    };

    QTemporaryDir root;
    host::local::IniSettingsStore settings{root.filePath(QStringLiteral("config"))};
    ScriptedPrompts prompts;
    activitylog::ActivityLog log{root.filePath(QStringLiteral("state, with comma"))};
    QList<QUrl> openedUrls;
    bool urlOpens = true;
    QList<Start> starts;
    bool processStarts = true;
    dialog::DialogContext context{settings, prompts, log,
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
        for (const QString &name : built.entryList(QDir::Files))
            QFile::copy(built.filePath(name), QDir(languages()).filePath(name));
        language::setProgramFolder(root.filePath(QStringLiteral("program")));
        language::LoadLanguageFile(QStringLiteral("ENGLISH"));
    }
    ~DialogWorld() { language::setProgramFolder({}); }

    QString languages() const { return root.filePath(QStringLiteral("program/Languages")); }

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
};
