#pragma once

#include "dialog/Prompts.h"

#include <QString>
#include <QStringList>

#include <vector>

// Prompts for tests: records every box and file question, and answers file questions with the
// prepared names in order (an empty name, or none left, means "cancelled").
struct ScriptedPrompts final : dialog::Prompts {
    struct Message {
        dialog::Icon icon;
        QString title;
        QString text;
    };
    struct FileQuestion {
        QString caption;
        QString filter;
    };

    std::vector<Message> messages;
    std::vector<FileQuestion> fileQuestions;
    QStringList fileNames;

    void message(dialog::Icon icon, const QString &title, const QString &text) override
    {
        messages.push_back({icon, title, text});
    }
    QString openFile(const QString &caption, const QString &filter) override
    {
        fileQuestions.push_back({caption, filter});
        return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
    }
};
