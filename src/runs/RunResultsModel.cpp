#include "RunResultsModel.h"

using namespace Qt::StringLiterals;

namespace runs {
namespace {

const QStringList columnTitles{u"Address"_s, u"State"_s, u"Server reply"_s, u"Time"_s};

QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    return u'"' + QString(text).replace(u"\""_s, u"\"\""_s) + u'"';
}

} // namespace

QString countsText(const RunCounts &counts)
{
    return u"Delivered %1, refused %2, waiting %3, in doubt %4, not sent %5"_s.arg(counts.delivered)
        .arg(counts.refused)
        .arg(counts.waiting)
        .arg(counts.inDoubt)
        .arg(counts.notSent);
}

RunResultsModel::RunResultsModel(QObject *parent) : QAbstractTableModel(parent) {}

void RunResultsModel::setRun(Run run)
{
    beginResetModel();
    m_run = std::move(run);
    select();
    endResetModel();
}

void RunResultsModel::setOnlyFailed(bool onlyFailed)
{
    beginResetModel();
    m_onlyFailed = onlyFailed;
    select();
    endResetModel();
}

void RunResultsModel::select()
{
    m_shown.clear();
    for (int i = 0; i < m_run.rows.size(); ++i) {
        if (!m_onlyFailed || failed(m_run.rows.at(i).state))
            m_shown.append(i + 1);
    }
}

QString RunResultsModel::cell(const RunRow &row, int column) const
{
    switch (column) {
    case 0: return row.address;
    case 1: return stateText(row.state);
    case 2: return row.reply;
    case 3: return row.time.isValid() ? row.time.toString(u"yyyy-MM-dd HH:mm:ss"_s) : QString();
    }
    return {};
}

QByteArray RunResultsModel::toCsv() const
{
    QStringList lines{columnTitles.join(u',')};
    for (int number : m_shown) {
        QStringList fields;
        for (int column = 0; column < columnTitles.size(); ++column)
            fields.append(csvField(cell(m_run.rows.at(number - 1), column)));
        lines.append(fields.join(u','));
    }
    return (lines.join(u"\r\n"_s) + u"\r\n"_s).toUtf8();
}

int RunResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

int RunResultsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columnTitles.size());
}

QVariant RunResultsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return cell(m_run.rows.at(m_shown.at(index.row()) - 1), index.column());
}

QVariant RunResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return columnTitles.value(section);
}

} // namespace runs
