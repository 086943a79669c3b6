#include "RunResultsModel.h"

#include "language/Language.h"

#include <array>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace runs {
namespace {

constexpr std::array columnTitles{Text::ResultsColumnAddress, Text::ResultsColumnState, Text::ResultsColumnReply,
                                  Text::ResultsColumnTime,    Text::ResultsColumnCc,    Text::ResultsColumnFiles};
// The saved CSV is read by other programs and scripts: its column names and state words stay
// these English ones whatever language the window shows.
const QStringList csvColumns{u"Address"_s, u"State"_s, u"Server reply"_s, u"Time"_s, u"Cc"_s, u"Attachments"_s};

QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    return u'"' + QString(text).replace(u"\""_s, u"\"\""_s) + u'"';
}

}   // namespace

QString countsText(const RunCounts &counts)
{
    return LangText(Text::ResultsCounts,
                    QStringList{QString::number(counts.delivered), QString::number(counts.refused),
                                QString::number(counts.waiting), QString::number(counts.inDoubt),
                                QString::number(counts.notSent)});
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

QString RunResultsModel::cell(const RunRow &row, int column, const QString &state) const
{
    switch (column) {
    case 0: return row.address;
    case 1: return state;
    case 2: return row.reply;
    case 3: return row.time.isValid() ? row.time.toString(u"yyyy-MM-dd HH:mm:ss"_s) : QString();
    case 4: return row.cc.join(u"; "_s);
    case 5: return row.files.join(u"; "_s);
    }
    return {};
}

QByteArray RunResultsModel::toCsv() const
{
    QStringList lines{csvColumns.join(u',')};
    for (int number : m_shown) {
        const RunRow &row = m_run.rows.at(number - 1);
        QStringList fields;
        for (int column = 0; column < csvColumns.size(); ++column)
            fields.append(csvField(cell(row, column, stateName(row.state))));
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
    const RunRow &row = m_run.rows.at(m_shown.at(index.row()) - 1);
    return cell(row, index.column(), stateText(row.state));
}

QVariant RunResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= int(columnTitles.size()))
        return {};
    return LangText(columnTitles.at(section));
}

}   // namespace runs
