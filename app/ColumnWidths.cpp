/*
 * Sizes a list's columns and remembers the widths a user drags. The constructor applies saved
 * widths before it listens for resizes; later ones either come from fit(), marked by m_fitting, or
 * count as the user's and are saved at once. The first of those sets m_userWidths, which turns
 * fit() off.
 */
#include "ColumnWidths.h"

#include "HostSettings.h"

#include <QDebug>
#include <QHeaderView>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace app {
namespace {

const QString section = u"Columns"_s;

}   // namespace

ColumnWidths::ColumnWidths(QTreeView *view, host::SettingsStore &settings, QString name)
    : QObject(view), m_view(view), m_settings(settings), m_name(std::move(name))
{
    // Widths are stored in column order: "120,80" makes column 0 120 pixels wide and column 1 80.
    const QStringList saved = m_settings.GetSetting(hostAppName, section, m_name, {}).split(u',', Qt::SkipEmptyParts);
    m_fitting = true;
    for (int column = 0; column < saved.size(); ++column) {
        bool ok = false;
        const int width = saved[column].toInt(&ok);
        // An unreadable or zero entry leaves its column alone, while a single good one is enough
        // to stop fit().
        if (ok && width > 0) {
            m_view->header()->resizeSection(column, width);
            m_userWidths = true;
        }
    }
    m_fitting = false;
    connect(m_view->header(), &QHeaderView::sectionResized, this, [this](int column) {
        // A stretched last column follows the window's width, not the user.
        const QHeaderView *header = m_view->header();
        if (m_fitting || (header->stretchLastSection() && column == header->count() - 1))
            return;
        m_userWidths = true;
        save();
    });
}

void ColumnWidths::fit()
{
    if (m_userWidths)
        return;
    m_fitting = true;
    QHeaderView *header = m_view->header();
    const int last = header->stretchLastSection() ? header->count() - 1 : header->count();
    for (int column = 0; column < last; ++column) {
        // Called through the base class because QTreeView makes sizeHintForColumn protected.
        const int width = std::max(static_cast<const QAbstractItemView *>(m_view)->sizeHintForColumn(column),
                                   header->sectionSizeHint(column));
        // A hint of 100 gives 108 pixels, and one of 500 is cut to 420.
        header->resizeSection(column, std::min(width + 8, maxFittedWidth));
    }
    m_fitting = false;
}

void ColumnWidths::save()
{
    QStringList widths;
    for (int column = 0; column < m_view->header()->count(); ++column)
        widths += QString::number(m_view->header()->sectionSize(column));
    if (const auto saved = m_settings.SaveSetting(hostAppName, section, m_name, widths.join(u',')); !saved)
        qWarning().noquote() << saved.error();
}

}   // namespace app
