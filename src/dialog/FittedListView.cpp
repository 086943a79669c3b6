/*
 * Gives the columns either the user's widths or widths measured from the contents. New models,
 * resets and early rows start a timer whose timeout runs fit(), while resizes outside fit() are
 * recorded as the user's and stored when the view is destroyed.
 */
#include "FittedListView.h"

#include "DialogSettings.h"
#include "ElidedTextDelegate.h"
#include "host/SettingsStore.h"

#include <QHeaderView>

#include <algorithm>

namespace dialog {

FittedListView::FittedListView(QWidget *parent) : QTreeView(parent)
{
    setItemDelegate(new ElidedTextDelegate(this));
    QHeaderView *columns = header();
    columns->setStretchLastSection(true);
    columns->setResizeContentsPrecision(fittedRows);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    m_fitSoon.setSingleShot(true);
    m_fitSoon.setInterval(0);
    connect(&m_fitSoon, &QTimer::timeout, this, &FittedListView::fit);
    connect(columns, &QHeaderView::sectionResized, this, [this](int column) {
        // The last column follows the view's width, not the user.
        if (m_fitting || column >= header()->count() - 1)
            return;
        m_userWidths.clear();
        for (int each = 0; each < header()->count() - 1; ++each)
            m_userWidths.append(header()->sectionSize(each));
        m_changed = true;
    });
}

FittedListView::~FittedListView()
{
    // The settings store given to rememberWidths() must still exist here.
    saveWidths();
}

void FittedListView::rememberWidths(host::SettingsStore &settings, const QString &key)
{
    m_settings = &settings;
    m_key = key;
    const QStringList kept =
        settings.GetSetting(settingsApplication(), settingsSection(), key, {}).split(u',', Qt::SkipEmptyParts);
    QList<int> widths;
    for (const QString &text : kept) {
        bool ok = false;
        const int width = text.toInt(&ok);
        if (!ok || width <= 0)
            return;   // not written by this view: the widths are fitted
        widths.append(std::min(width, 4000));
    }
    // The count is not checked against the columns, since the model may come later; fit() measures
    // instead while the two differ.
    m_userWidths = widths;
    m_fitSoon.start();
}

void FittedListView::saveWidths()
{
    // Without a recorded resize nothing is stored, so measured widths never turn into the user's.
    if (!m_settings || !m_changed)
        return;
    QStringList widths;
    for (const int width : std::as_const(m_userWidths))
        widths.append(QString::number(width));
    // Widths are a convenience: when they cannot be written, the next dialog fits them again.
    static_cast<void>(m_settings->SaveSetting(settingsApplication(), settingsSection(), m_key, widths.join(u',')));
    m_changed = false;
}

void FittedListView::setModel(QAbstractItemModel *model)
{
    QTreeView::setModel(model);
    m_fitSoon.start();
}

void FittedListView::reset()
{
    QTreeView::reset();   // the header has set its sections back to the default width
    m_fitSoon.start();
}

void FittedListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QTreeView::rowsInserted(parent, start, end);
    // Rows inserted at 63 start a new fit, rows inserted at 64 do not.
    if (start < fittedRows)
        m_fitSoon.start();
}

void FittedListView::fit()
{
    QHeaderView *columns = header();
    // Five columns give 4; no columns give -1, which matches no list size and runs neither loop.
    const int fitted = columns->count() - 1;
    // resizeSection() emits sectionResized at once; without this flag the handler would rewrite
    // m_userWidths while the loop below reads it.
    m_fitting = true;
    if (m_userWidths.size() == fitted) {
        for (int column = 0; column < fitted; ++column)
            columns->resizeSection(column, m_userWidths.at(column));
    } else {
        for (int column = 0; column < fitted; ++column) {
            resizeColumnToContents(column);
            // A measured 500 becomes 380; the user's own widths are not capped here.
            columns->resizeSection(column, std::min(columns->sectionSize(column), maxFittedWidth));
        }
    }
    m_fitting = false;
}

}   // namespace dialog
