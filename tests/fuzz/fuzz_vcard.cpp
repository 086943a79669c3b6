// The vCard reader on any bytes, whole and card by card as a contact folder reads its files:
// both ways must give the same entries.
#include "host/local/VCard.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

using namespace host::local;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::vector<mm::Result<VCard>> whole = readVCards(bytes);
    QBuffer file;
    file.setData(bytes);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    std::size_t entries = 0;
    readVCardFile(file, [&](mm::Result<VCard> &&card) {
        if (entries >= whole.size() || card.ok() != whole[entries].ok()
            || (card.ok() && card->email != whole[entries]->email))
            __builtin_trap();   // the two ways of reading disagree
        ++entries;
    });
    if (entries != whole.size())
        __builtin_trap();
    return 0;
}
