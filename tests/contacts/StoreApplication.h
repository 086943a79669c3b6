#pragma once

#include "host/Application.h"
#include "host/Error.h"
#include "host/local/LocalObjects.h"
#include "host/local/LocalStore.h"

// A message window that shows one mail item, as the sending dialog reads it.
class MessageWindow final : public host::Inspector
{
public:
    MessageWindow(std::shared_ptr<host::MailItem> item, int editorType) : item(std::move(item)), editor(editorType) {}
    std::shared_ptr<host::Item> CurrentItem() override { return item; }
    int EditorType() const override { return editor; }
    host::CommandBars &commandBars() override { return m_bars; }

    std::shared_ptr<host::MailItem> item;
    int editor;

private:
    host::CommandBars m_bars;
};

// The host application over a local store, as far as the contact reading and the sending
// dialog use it: the "MAPI" name space, the message window a test sets as the active one (none
// at first) and the account a test sets.
class StoreApplication final : public host::Application
{
public:
    explicit StoreApplication(host::local::LocalStore &store) : m_mapi(store), m_runs(store.runs()) {}
    host::Inspectors &Inspectors() override { return m_inspectors; }
    std::shared_ptr<host::Inspector> ActiveInspector() override { return active; }
    host::NameSpace &GetNamespace(const QString &type) override
    {
        if (type != QStringLiteral("MAPI"))
            throw mm::Error(QStringLiteral("There is no name space %1.").arg(type));
        return m_mapi;
    }
    std::shared_ptr<host::MailItem> CreateItemFromTemplate(const QString &) override
    {
        throw mm::Error(QStringLiteral("Contact reading opens no messages."));
    }
    // The store's runs: the sending dialog's check reads the suppression list there.
    host::RunStore &Runs() override { return m_runs; }

    host::SendingAccountInfo SendingAccount() const override { return account; }

    std::shared_ptr<host::Inspector> active;
    host::SendingAccountInfo account;

private:
    struct NoWindows final : host::Inspectors {
        int Count() override { return 0; }
        std::shared_ptr<host::Inspector> Item(int index) override
        {
            throw mm::Error(QStringLiteral("There is no window %1.").arg(index));
        }
    };
    NoWindows m_inspectors;
    host::local::LocalNameSpace m_mapi;
    host::RunStore &m_runs;
};
