/*
 * Keeps the toolbar controls that outlast a session in a JSON file, with one array for each bar
 * name. load() fills m_bars, restore() appends its controls to the live bars, and save() refreshes
 * it from those bars and writes the file. m_written holds the bytes last read or written, so an
 * unchanged layout is not written again. restore() does not look for controls already there, so a
 * second call on the same bars would double them.
 */
#include "CommandBarLayout.h"

#include "HostControls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace app {

CommandBarLayout::CommandBarLayout(QString filePath) : m_filePath(std::move(filePath)) {}

QString CommandBarLayout::pathIn(const QString &configRoot)
{
    return QDir(configRoot).filePath(u"Corvane/CommandBars.json"_s);
}

mm::Result<> CommandBarLayout::load()
{
    // Cleared first, so a missing or damaged file leaves an empty layout rather than the previous
    // one. A missing file is no error.
    m_bars.clear();
    QFile file(m_filePath);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return mm::ResultError{u"The toolbar layout %1 cannot be read: %2"_s.arg(m_filePath, file.errorString())};
    const QByteArray bytes = file.readAll();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Also refuses valid JSON whose top level is not an object, such as an array.
    if (!document.isObject()) {
        return mm::ResultError{
            u"The toolbar layout %1 is damaged (%2); the toolbars start as the program installs them."_s.arg(
                m_filePath, parseError.errorString())};
    }
    const QJsonObject bars = document.object();
    for (auto bar = bars.begin(); bar != bars.end(); ++bar) {
        QList<Control> &controls = m_bars[bar.key()];
        for (const auto &value : bar.value().toArray()) {
            const QJsonObject object = value.toObject();
            Control control;
            control.type = object[u"type"_s].toInt(host::msoControlButton);
            control.id = object[u"id"_s].toInt();
            control.caption = object[u"caption"_s].toString();
            control.style = object[u"style"_s].toInt(host::msoButtonAutomatic);
            control.faceId = object[u"faceId"_s].toInt();
            // Drops entries without a usable id, and host controls, which save() leaves out as
            // well.
            if (control.id > 0 && !isHostControl(control.id))
                controls += control;
        }
    }
    m_written = bytes;
    return {};
}

void CommandBarLayout::restore(host::CommandBars &bars) const
{
    for (auto bar = m_bars.begin(); bar != m_bars.end(); ++bar) {
        // A bar that does not exist now is skipped, but its controls stay in m_bars and go back
        // into the file at the next save().
        host::CommandBar *target = bars.find(bar.key());
        if (!target)
            continue;
        for (const Control &saved : bar.value()) {
            auto control = std::make_shared<host::CommandBarControl>(saved.type, saved.id, false);
            control->setCaption(saved.caption);
            control->setStyle(saved.style);
            control->setFaceId(saved.faceId);
            target->append(std::move(control));
        }
    }
}

mm::Result<> CommandBarLayout::save(const host::CommandBars &bars)
{
    for (const auto &bar : bars.bars()) {
        // Only the bars present are replaced; what was loaded for other names stands.
        QList<Control> &controls = m_bars[bar->Name()];
        controls.clear();
        for (const auto &control : bar->controls()) {
            if (control->Temporary() || isHostControl(control->Id()))
                continue;
            controls += Control{control->Type(), control->Id(), control->Caption(), control->Style(),
                                control->FaceId()};
        }
    }
    const QByteArray json = toJson();
    // Compares bytes, so a file with the same content in another formatting is written anew.
    if (json == m_written)
        return {};
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    // QSaveFile replaces the old file only on commit(), so a failure on the way leaves that one
    // intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
        return mm::ResultError{u"The toolbar layout %1 cannot be written: %2"_s.arg(m_filePath, file.errorString())};
    // Set only after the commit, so that a failed save is tried again next time.
    m_written = json;
    return {};
}

// QJsonObject keeps its keys sorted, so equal layouts give equal bytes, on which the comparison in
// save() rests.
QByteArray CommandBarLayout::toJson() const
{
    QJsonObject bars;
    for (auto bar = m_bars.begin(); bar != m_bars.end(); ++bar) {
        QJsonArray controls;
        for (const Control &control : bar.value()) {
            controls.append(QJsonObject{{u"type"_s, control.type},
                                        {u"id"_s, control.id},
                                        {u"caption"_s, control.caption},
                                        {u"style"_s, control.style},
                                        {u"faceId"_s, control.faceId}});
        }
        bars.insert(bar.key(), controls);
    }
    return QJsonDocument(bars).toJson();
}

}   // namespace app
