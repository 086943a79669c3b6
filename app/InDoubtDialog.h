#pragma once

#include "Prompts.h"
#include "host/local/Outbox.h"

#include <QDialog>

#include <functional>

class QListWidget;

namespace app {

// What a message in doubt is: handed to the server, no answer read.
extern const QString inDoubtWarning;

// Asks before messages in doubt are sent again (they may arrive twice); true when the user
// chose to send them. False at once when there are none.
bool confirmSendAgain(Prompts &prompts, QWidget *parent, int count);

// Lists the messages that were being handed to the server when the program last stopped:
// they may or may not have left. The user sends each again or discards it; nothing is
// resent without that. The Outbox must outlive the dialog.
class InDoubtDialog final : public QDialog
{
    Q_OBJECT

public:
    // deliver: starts delivering what waits in the Outbox.
    InDoubtDialog(host::local::Outbox &outbox, Prompts &prompts, std::function<void()> deliver,
                  QWidget *parent = nullptr);

    // Lists the messages in doubt now.
    void fill();

private:
    void sendAgain();
    void discard();
    QStringList selectedIds() const;

    host::local::Outbox &m_outbox;
    Prompts &m_prompts;
    std::function<void()> m_deliver;
    QListWidget *m_list = nullptr;
};

}   // namespace app
