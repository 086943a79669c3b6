#pragma once

#include "Prompts.h"

#include <QStringList>

#include <functional>

// Records what the host tells the user and answers its questions as prepared.
class RecordingPrompts final : public app::Prompts
{
public:
    void warning(QWidget *, const QString &title, const QString &text) override
    {
        // One entry per warning, in the form "title: text".
        warnings += title + QStringLiteral(": ") + text;
    }
    SaveAnswer askSave(QWidget *, const QString &) override
    {
        ++saveQuestions;
        return saveAnswer;
    }
    QString openFile(QWidget *, const QString &, const QString &, const QString &) override { return fileToOpen; }
    QString chooseFolder(QWidget *, const QString &, const QString &) override { return {}; }
    QString saveFile(QWidget *, const QString &, const QString &, const QString &) override { return fileToSave; }
    std::optional<QString> text(QWidget *, const QString &title, const QString &) override
    {
        textQuestions += title;
        return textAnswer;
    }
    std::optional<QString> password(QWidget *, const QString &) override { return std::nullopt; }
    bool confirm(QWidget *parent, const QString &title, const QString &text, const QString &action) override
    {
        confirmations += title;
        // The title is recorded either way; in this mode confirmAnswer is ignored and the result
        // is that of the real box, so something has to press a button in it.
        if (realConfirmBox)
            return app::WidgetPrompts().confirm(parent, title, text, action);
        return confirmAnswer;
    }
    std::optional<QString> choose(QWidget *, const QString &title, const QString &, const QStringList &items) override
    {
        choices += title;
        // Replaced on each call, while the titles in `choices` add up.
        offered = items;
        return choiceAnswer;
    }

    std::optional<Sender> sender(QWidget *, const QString &suggestedName) override
    {
        senderQuestions += suggestedName;
        if (whileSenderAsked)
            whileSenderAsked();
        return senderAnswer;
    }

    QStringList warnings;
    QStringList senderQuestions;   // the names suggested
    std::optional<Sender> senderAnswer;
    std::function<void()> whileSenderAsked;   // runs while the question is open, as the user thinks
    int saveQuestions = 0;
    SaveAnswer saveAnswer = SaveAnswer::Discard;
    QString fileToOpen;
    QString fileToSave;
    std::optional<QString> textAnswer;
    QStringList confirmations;
    bool confirmAnswer = true;
    QStringList choices;   // the titles of the lists offered
    QStringList offered;   // the items of the last list
    std::optional<QString> choiceAnswer;
    QStringList textQuestions;
    bool realConfirmBox = false;   // questions are asked in the real box, for a test to press
};
