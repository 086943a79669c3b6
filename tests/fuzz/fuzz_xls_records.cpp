// The .xls records read beside FreeXL: the compound file, the workbook globals and the cells of a
// sheet named "Data" (seed the corpus with `tests/data/sources/make_xls.py --rows 20 seed.xls`,
// whose sheet has that name).
#include "sources/XlsRecords.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const sources::XlsSheetRecords records = sources::XlsSheetRecords::read(QByteArrayView(data, qsizetype(size)),
                                                                            QStringLiteral("Data"));
    for (quint32 column = 0; column < 4; ++column) {
        if (const std::optional<sources::XlsCell> cell = records.cell(0, column))
            (void)records.format(cell->formatId);
    }
    return 0;
}
