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

    struct Question {
        QString title;
        QString text;
        QStringList buttons;
        QString checkLabel;
    };

    std::vector<Message> messages;
    std::vector<FileQuestion> fileQuestions;
    QStringList fileNames;
    std::vector<Question> questions;
    QList<int> answers;   // the buttons pressed, in turn; none left: the box is closed (-1)
    QList<bool> checks;   // the check box states given, in turn, for questions with one

    void message(dialog::Icon icon, const QString &title, const QString &text) override
    {
        messages.push_back({icon, title, text});
    }
    QString openFile(const QString &caption, const QString &filter) override
    {
        fileQuestions.push_back({caption, filter});
        return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
    }
    int ask(const QString &title, const QString &text, const QStringList &buttons, const QString &checkLabel,
            bool *checked) override
    {
        questions.push_back({title, text, buttons, checkLabel});
        if (checked && !checkLabel.isEmpty() && !checks.isEmpty())
            *checked = checks.takeFirst();
        return answers.isEmpty() ? -1 : answers.takeFirst();
    }
};
