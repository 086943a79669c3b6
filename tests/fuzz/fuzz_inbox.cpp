// A message from the inbox, as anyone on the internet can send one: recognised and matched
// to rows. Seed it with tests/data/inbox.
#include "inbox/Recognizer.h"
#include "inbox/RowMatch.h"

#include <QByteArray>

using namespace Qt::StringLiterals;

namespace {

// Every copy was row 1 of one run to every address: the matcher's lookups all succeed.
class AnyCopy final : public inbox::SentCopies
{
public:
    QList<inbox::CopyRow> rowsOfCopy(const QString &) const override { return {{u"run"_s, 1, u"a@b.cd"_s}}; }
    std::optional<inbox::CopyRow> row(const QString &runId, int row) const override
    {
        return inbox::CopyRow{runId, row, u"a@b.cd"_s};
    }
    QByteArray unsubscribeKey(const QString &) const override { return QByteArray(32, 'f'); }
    std::optional<inbox::CopyRow> lastRowTo(const QString &address) const override
    {
        return inbox::CopyRow{u"run"_s, 1, address};
    }
};

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const inbox::Reply reply = inbox::recognise(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    (void)inbox::matchRows(reply, AnyCopy{});
    return 0;
}
