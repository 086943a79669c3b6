#pragma once

#include "host/CommandBars.h"
#include "host/Result.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace app {

// The per-user layout of the message windows' command bars: the controls added at run time
// (by an add-in) that are not temporary, with their type, identifier, caption, style and face.
// Every new window's bars are built from it, so an added button stays across windows and
// restarts. Kept as JSON: {"Standard": [{"type": 1, "id": 10001, "caption": ..., ...}]}.
class CommandBarLayout
{
public:
    explicit CommandBarLayout(QString filePath);

    // <configRoot>/Corvane/CommandBars.json
    static QString pathIn(const QString &configRoot);

    // Reads the saved layout. A missing file is an empty layout; a file that cannot be read
    // leaves the layout empty and says why.
    mm::Result<> load();
    // Appends the saved controls to the bars of a new window that has bars of those names.
    void restore(host::CommandBars &bars) const;
    // Takes the added, non-temporary controls of a window's bars as the layout and writes
    // the file when the layout changed.
    mm::Result<> save(const host::CommandBars &bars);

private:
    struct Control {
        int type = host::msoControlButton;
        int id = 0;
        QString caption;
        int style = host::msoButtonAutomatic;
        int faceId = 0;
    };

    QByteArray toJson() const;

    QString m_filePath;
    QMap<QString, QList<Control>> m_bars;   // by bar name
    QByteArray m_written;                   // the file's contents as last read or written
};

}   // namespace app
