#pragma once

#include "HostSettings.h"
#include "Prompts.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QStackedWidget;

namespace app {

// The host's settings: identity, mail store, transport. OK checks the fields first.
class SettingsDialog final : public QDialog
{
    Q_OBJECT

public:
    SettingsDialog(const HostSettings &settings, Prompts &prompts, QWidget *parent = nullptr);

    HostSettings settings() const;
    // The SMTP password typed; empty when the field was left blank.
    QString password() const;

    void accept() override;

private:
    QLineEdit *addLine(const QString &name, const QString &text);
    void browse(QLineEdit *edit, const QString &caption);
    void securityChanged(int index);

    Prompts &m_prompts;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_address = nullptr;
    QLineEdit *m_storeRoot = nullptr;
    QComboBox *m_kind = nullptr;
    QStackedWidget *m_pages = nullptr;
    QLineEdit *m_pickupFolder = nullptr;
    QLineEdit *m_smtpHost = nullptr;
    QSpinBox *m_smtpPort = nullptr;
    QComboBox *m_security = nullptr;
    QLineEdit *m_smtpUser = nullptr;
    QLineEdit *m_password = nullptr;
    QCheckBox *m_syncToDisk = nullptr;
    QSpinBox *m_connections = nullptr;
    QSpinBox *m_perMinute = nullptr;
    QSpinBox *m_perHour = nullptr;
    QSpinBox *m_perDay = nullptr;
    QSpinBox *m_recipients = nullptr;
    QSpinBox *m_pause = nullptr;
};

}   // namespace app
