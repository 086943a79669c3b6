#pragma once

#include "dialog/Prompts.h"

#include <QString>
#include <QStringList>

#include <vector>

// Prompts for tests: records every box and file question, answers file questions with the
// prepared names in order (an empty name, or none left, means "cancelled") and boxes with
// buttons with the prepared button indexes in order (none left: the last button, as Escape).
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
    struct Choice {
        QString text;
        QStringList buttons;
        QString checkLabel;
    };

    std::vector<FileQuestion> fileQuestions;
    QStringList fileNames;
    std::vector<Choice> choices;
    QList<int> answers;   // the buttons pressed, in turn; none left: the last button
    QList<bool> checks;   // the check box states given, in turn, for choices with one

    void message(dialog::Icon icon, const QString &title, const QString &text) override
    {
        messages.push_back({icon, title, text});
    }
    int choice(dialog::Icon, const QString &, const QString &text, const QStringList &buttons,
               const QString &checkLabel, bool *checked) override
    {
        choices.push_back({text, buttons, checkLabel});
        if (checked && !checkLabel.isEmpty() && !checks.isEmpty())
            *checked = checks.takeFirst();
        return answers.isEmpty() ? int(buttons.size()) - 1 : answers.takeFirst();
    }
    QString openFile(const QString &caption, const QString &filter) override
    {
        fileQuestions.push_back({caption, filter});
        return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
    }
};
