#pragma once

#include "ItemWindow.h"
#include "host/local/LocalContactItem.h"

namespace app {

// A contact window: shows one card of a vCard file, read-only.
class ContactWindow final : public ItemWindow
{
    Q_OBJECT

public:
    ContactWindow(Host &host, std::shared_ptr<host::local::LocalContactItem> item);

    std::shared_ptr<host::Item> currentItem() override { return m_item; }

protected:
    void runHostControl(int id) override;

private:
    std::shared_ptr<host::local::LocalContactItem> m_item;
};

}   // namespace app
