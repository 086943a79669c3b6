// Workbooks (FreeXL): every sheet, its fields, and reads of all fields with each of the first
// ones as the address.
#include "FuzzFile.h"
#include "sources/ExcelReader.h"

using namespace sources;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = writeFuzzFile(data, size, ".xls");
    const ExcelReader reader;
    const mm::Result<QStringList> tables = reader.tables(path);
    if (!tables)
        return 0;
    for (const QString &table : *tables) {
        const mm::Result<QList<Field>> fields = reader.fields(path, table);
        if (!fields)
            continue;
        for (qsizetype email = 0; email < fields->size() && email < 2; ++email)
            (void)reader.read(path, table, fields->at(email), *fields, [](qint64, const QStringList &) {});
    }
    return 0;
}
