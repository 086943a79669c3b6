/*
 * Builds the pages of a preview from a planned run, either one page per row or one per pack of
 * addresses. The constructor checks the pack size and works out which placeholders have no column
 * and which fields are used; page and copy then build a copy on demand through m_copies and let
 * m_offer deal with the unsubscribe placeholder. Page indexes start at 0, while the row numbers
 * passed to m_copies and m_offer start at 1.
 */
#include "CopyPreview.h"

#include "host/Error.h"
#include "host/Items.h"
#include "language/Language.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace sending {
namespace {

const QString previewRun = u"preview"_s;   // the run id the preview's tokens name: the run has none yet

}   // namespace

// m_copies reads run before m_run moves it away, and m_offer reads m_run. Members are initialised
// in the order the class declares them, so that order must stay m_copies, m_run, m_offer.
CopyPreview::CopyPreview(const std::shared_ptr<host::MailItem> &templ, bool isHTML, PlannedRun run, QString packTo)
    : m_copies(templ, isHTML, run.merge, run.list.headers, run.extras),
      m_run(std::move(run)),
      m_offer(m_run.unsubscribe, m_run.list, m_run.perRecipient, isHTML),
      m_packTo(std::move(packTo)),
      m_attachments(templ->AttachmentNames())
{
    // count and pageOf divide by the pack size, so a value below 1 must not get past here; with
    // one copy per row it is not used.
    if (!m_run.perRecipient && m_run.packSize < 1)
        throw mm::Error(LangText(Text::PreviewPackSizeTooSmall, QString::number(m_run.packSize)));
    const QString text = m_run.subject + u'\n' + m_run.body;
    const QStringList headers = m_run.merge ? m_run.list.headers : QStringList();
    m_unmatched = unmatchedPlaceholders(text, headers);
    m_unmatched.removeAll(unsubscribePlaceholder);   // the copy fills it, or leaves it out
    m_used = usedFields(text, headers);
}

int CopyPreview::count() const
{
    const int rows = int(m_run.list.rows.size());
    // Rounds up so that a last, partly filled pack counts: 10 rows in packs of 4 give (10 + 3) / 4
    // = 3.
    return m_run.perRecipient ? rows : (rows + m_run.packSize - 1) / m_run.packSize;
}

QStringList CopyPreview::packAddresses(int index) const
{
    QStringList addresses;
    const int first = index * m_run.packSize;
    // The second limit cuts the last pack short: of 10 rows in packs of 4, index 2 takes rows 8
    // and 9.
    for (int row = first; row < first + m_run.packSize && row < m_run.list.rows.size(); ++row)
        addresses.append(m_run.list.rows.at(row).value(0));
    return addresses;
}

PreviewPage CopyPreview::page(int index) const
{
    if (index < 0 || index >= count())
        throw mm::Error(u"The preview has no copy %1."_s.arg(index + 1));
    if (!m_run.perRecipient) {
        const auto pack = copy(index);
        return {m_packTo,
                {},
                packAddresses(index),
                pack->Subject(),
                isHTML() ? pack->HTMLBody() : pack->Body(),   // without the placeholder: packs offer no way out
                m_unmatched,
                {},
                m_attachments,
                {}};
    }
    const QStringList &row = m_run.list.rows.at(index);
    // The copy itself, so that what is shown is what is sent.
    const BuiltCopy built = m_copies.forRow(m_run.list, index + 1);
    PreviewPage page{row.value(0),
                     built.cc,
                     {},
                     m_copies.subject(m_run.list, index + 1),
                     m_offer.filled(m_copies.body(m_run.list, index + 1), previewRun, index + 1),
                     m_unmatched,
                     {},
                     m_attachments,
                     built.problem};
    // The row's own files follow the template's attachments, by file name without the folder.
    for (const RowFile &file : built.files)
        page.attachments.append(QFileInfo(file.path).fileName());
    // Names the used fields this row leaves blank; a row shorter than the header counts as blank
    // there, because value gives an empty string.
    for (const QString &field : m_used) {
        if (row.value(m_run.list.headers.indexOf(field)).trimmed().isEmpty())
            page.emptyFields.append(field);
    }
    return page;
}

std::shared_ptr<host::MailItem> CopyPreview::copy(int index) const
{
    if (index < 0 || index >= count())
        throw mm::Error(u"The preview has no copy %1."_s.arg(index + 1));
    auto copy = m_run.perRecipient ? m_copies.forRow(m_run.list, index + 1).item
                                   : m_copies.forPack(packAddresses(index), m_packTo);
    // Index 4 passes row 5 to the offer, while a pack passes no row at all.
    if (copy)   // a pack's copy loses the placeholder
        m_offer.apply(*copy, previewRun, m_run.perRecipient ? QList<int>{index + 1} : QList<int>());
    return copy;
}

int CopyPreview::pageOf(const QString &address) const
{
    const QString wanted = address.trimmed();
    for (int row = 0; row < m_run.list.rows.size(); ++row) {
        // The first match wins: row 9 in packs of 4 is on page 2. An address not found gives 0,
        // the same as one on the first page.
        if (m_run.list.rows.at(row).value(0).trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return m_run.perRecipient ? row : row / m_run.packSize;
    }
    return 0;
}

}   // namespace sending
