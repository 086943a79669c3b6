// Delimited text: the panel's Browse and Import on any bytes, with one of a few separators.
#include "FuzzFile.h"
#include "sources/CsvSource.h"
#include "sources/MergeResultModel.h"

using namespace Qt::StringLiterals;
using namespace sources;

// The first input byte picks the separator and the rest becomes the file; imports run only if
// Browse accepts it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An empty input has no data[0], and size - 1 would wrap around.
    if (size == 0)
        return 0;
    static const QString separators[] = {u","_s, u"{TAB}"_s, u"; "_s, u"{CR}"_s, u""_s, u"{tab}"_s};
    CsvPanel panel;
    // A first byte of 8 gives 8 % 6 = 2, the "; " entry.
    panel.setSeparatorText(separators[data[0] % std::size(separators)]);
    if (!panel.browse(writeFuzzFile(data + 1, size - 1, ".csv")).ok())
        return 0;
    QList<int> all;
    for (qsizetype i = 0; i < panel.fields().size(); ++i)
        all.append(int(i));
    MergeResultModel list;
    // Each pass takes another column as the email, into the same list; two fields give two passes.
    for (qsizetype email = 0; email < panel.fields().size() && email < 3; ++email)
        (void)panel.import({int(email), all}, list);
    list.checkAll();
    return 0;
}
