#pragma once

#include "Prompts.h"

namespace dialog {

// Prompts as real windows: QMessageBox and QFileDialog, owned by the active window.
class WidgetPrompts final : public Prompts
{
public:
    void message(Icon icon, const QString &title, const QString &text) override;
    int choice(Icon icon, const QString &title, const QString &text, const QStringList &buttons,
               const QString &checkLabel, bool *checked) override;
    QString openFile(const QString &caption, const QString &filter) override;
};

}   // namespace dialog
