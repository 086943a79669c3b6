#pragma once

#include "sending/Progress.h"

#include <QStringList>

// Keeps everything the engine shows.
struct RecordingProgress final : sending::Progress {
    QStringList texts;
    QString detail;
    int max = 100;
    QList<int> values;

    void setText(const QString &text) override { texts.append(text); }
    void setDetail(const QString &d) override { detail = d; }
    void setMaximum(int m) override { max = m; }
    int maximum() const override { return max; }
    void setValue(int value) override { values.append(value); }
    // Asks for a stop once the bar has been set this many times; 0: never.
    int stopAfterValues = 0;
    bool stopRequested() const override { return stopAfterValues > 0 && values.size() >= stopAfterValues; }
};
