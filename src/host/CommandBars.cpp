/*
 * Stores each change first and raises Changed afterwards, even when a setter receives the value
 * already held, so handlers read the new state. New controls take their identifiers from the
 * owning set of bars, whose single counter serves all its bars. Lookups by name or caption ignore
 * case and return the first match.
 */
#include "CommandBars.h"

#include "Error.h"

namespace host {

CommandBarControl::CommandBarControl(int type, int id, bool temporary) : m_type(type), m_id(id), m_temporary(temporary)
{
}

void CommandBarControl::setCaption(const QString &caption)
{
    m_caption = caption;
    Changed.raise();
}

void CommandBarControl::setStyle(int style)
{
    m_style = style;
    Changed.raise();
}

void CommandBarControl::setFaceId(int faceId)
{
    m_faceId = faceId;
    Changed.raise();
}

void CommandBarControl::setVisible(bool visible)
{
    m_visible = visible;
    Changed.raise();
}

CommandBar::CommandBar(CommandBars &owner, QString name) : m_owner(owner), m_name(std::move(name)) {}

std::shared_ptr<CommandBarControl> CommandBar::Item(int index) const
{
    if (index < 1 || index > Count())
        throw mm::Error(QStringLiteral("The bar \"%1\" has no control number %2.").arg(m_name).arg(index));
    return m_controls.at(size_t(index - 1));
}

std::shared_ptr<CommandBarControl> CommandBar::Controls(const QString &caption) const
{
    for (const auto &control : m_controls) {
        if (control->Caption().compare(caption, Qt::CaseInsensitive) == 0)
            return control;
    }
    throw mm::Error(QStringLiteral("The bar \"%1\" has no control \"%2\".").arg(m_name, caption));
}

std::shared_ptr<CommandBarControl> CommandBar::Add(int type, bool temporary)
{
    // The counter already stands at this new identifier, so the reservation inside append changes
    // nothing here.
    auto control = std::make_shared<CommandBarControl>(type, m_owner.nextControlId(), temporary);
    append(control);
    return control;
}

void CommandBar::append(std::shared_ptr<CommandBarControl> control)
{
    // The identifier is read before the move below empties the pointer. A restored control
    // numbered 10005 lifts the counter from 10000 to 10005, so the next Add gives 10006; idSend
    // (2617) leaves it as it is.
    m_owner.reserveControlId(control->Id());
    m_controls.push_back(std::move(control));
    Changed.raise();
}

std::shared_ptr<CommandBarControl> CommandBar::FindControl(int type, int id) const
{
    for (const auto &control : m_controls) {
        if (control->Type() == type && control->Id() == id)
            return control;
    }
    return nullptr;
}

CommandBar &CommandBars::operator()(const QString &name)
{
    if (CommandBar *bar = find(name))
        return *bar;
    throw mm::Error(QStringLiteral("There is no command bar \"%1\".").arg(name));
}

CommandBar *CommandBars::find(const QString &name)
{
    for (const auto &bar : m_bars) {
        if (bar->Name().compare(name, Qt::CaseInsensitive) == 0)
            return bar.get();
    }
    return nullptr;
}

CommandBar &CommandBars::add(const QString &name)
{
    // Each bar has its own allocation, so references handed out earlier stay valid when the vector
    // grows.
    m_bars.push_back(std::make_unique<CommandBar>(*this, name));
    return *m_bars.back();
}

void CommandBars::reserveControlId(int id)
{
    if (id > m_lastId)
        m_lastId = id;
}

}   // namespace host
