#pragma once

#include "Event.h"
#include "HostObject.h"

#include <QString>

#include <memory>
#include <vector>

// The command bars of a message window: a plain model that the host draws as toolbars.
namespace host {

enum ControlType : int {
    msoControlButton = 1,
};

enum ButtonStyle : int {
    msoButtonAutomatic = 0,
    msoButtonIcon = 1,
    msoButtonCaption = 2,
    msoButtonIconAndCaption = 3,
};

// Identifiers of the host's own controls.
enum BuiltInControlId : int {
    idSend = 2617,
};

class MM_HOSTAPI_EXPORT CommandBarControl : public HostObject
{
public:
    CommandBarControl(int type, int id, bool temporary);

    int Type() const { return m_type; }
    int Id() const { return m_id; }
    bool Temporary() const { return m_temporary; }

    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);
    int Style() const { return m_style; }
    void setStyle(int style);
    int FaceId() const { return m_faceId; }
    void setFaceId(int faceId);
    bool Visible() const { return m_visible; }
    void setVisible(bool visible);

    // Raised by the host when the user clicks the control: the control and "cancel default".
    Event<CommandBarControl &, bool &> Click;
    // Raised after any property changed, so that a window showing the control can redraw it.
    Event<> Changed;

private:
    int m_type;
    int m_id;
    bool m_temporary;
    QString m_caption;
    int m_style = msoButtonAutomatic;
    int m_faceId = 0;
    bool m_visible = true;
};

class CommandBars;

class MM_HOSTAPI_EXPORT CommandBar
{
public:
    CommandBar(CommandBars &owner, QString name);

    QString Name() const { return m_name; }

    int Count() const { return int(m_controls.size()); }
    // 1-based.
    std::shared_ptr<CommandBarControl> Item(int index) const;
    // The first control whose caption equals `caption` without regard to case; throws when none.
    std::shared_ptr<CommandBarControl> Controls(const QString &caption) const;
    // Appends a new control at the end of the bar with a fresh identifier.
    std::shared_ptr<CommandBarControl> Add(int type, bool temporary = false);
    // Appends an existing control (the host's own controls, or a saved layout being restored).
    void append(std::shared_ptr<CommandBarControl> control);
    // The first control of that type and identifier, or null.
    std::shared_ptr<CommandBarControl> FindControl(int type, int id) const;

    const std::vector<std::shared_ptr<CommandBarControl>> &controls() const { return m_controls; }

    // Raised after a control was added.
    Event<> Changed;

private:
    CommandBars &m_owner;
    QString m_name;
    std::vector<std::shared_ptr<CommandBarControl>> m_controls;
};

class MM_HOSTAPI_EXPORT CommandBars
{
public:
    CommandBars() = default;
    CommandBars(const CommandBars &) = delete;
    CommandBars &operator=(const CommandBars &) = delete;

    // The bar of that name (without regard to case); throws mm::Error when there is none.
    CommandBar &operator()(const QString &name);
    CommandBar *find(const QString &name);
    CommandBar &add(const QString &name);

    int Count() const { return int(m_bars.size()); }
    const std::vector<std::unique_ptr<CommandBar>> &bars() const { return m_bars; }

    // Identifiers of added controls start above those of the host's own controls.
    int nextControlId() { return ++m_lastId; }
    void reserveControlId(int id);

private:
    std::vector<std::unique_ptr<CommandBar>> m_bars;
    int m_lastId = 10000;
};

}   // namespace host
