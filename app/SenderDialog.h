#pragma once

#include "Prompts.h"
#include "ServerLookup.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace app {

// The question at the first start: who sends, and through which server. Once the address is
// plausible its submission server is looked up off the window thread (as Tools > Settings's
// "Find the server" does) and proposed, for the user to accept, change or leave out.
class SenderDialog final : public QDialog
{
    Q_OBJECT

public:
    SenderDialog(const QString &suggestedName, ServerFinder finder, QWidget *parent = nullptr);

    // The answer; server is empty when the user did not choose one.
    Prompts::Sender sender() const;

private:
    void addressChanged(const QString &text);
    void lookUp();
    void found(const QString &address, const std::optional<host::signin::ServerProposal> &proposal);
    void updateOk();

    ServerFinder m_finder;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_address = nullptr;
    QLabel *m_found = nullptr;
    QCheckBox *m_useServer = nullptr;
    QLineEdit *m_host = nullptr;
    QSpinBox *m_port = nullptr;
    QComboBox *m_security = nullptr;
    QPushButton *m_ok = nullptr;
    QTimer *m_pause = nullptr;                 // the lookup waits until the typing pauses
    host::signin::ServerProposal m_proposal;   // the last one found, for its sign-in method
};

}   // namespace app
