// The SMTP client's reply parser on any bytes a server may send: the input is cut into lines
// as the client reads them, each line parsed, and the lines of each complete reply read as
// an EHLO reply. The reading stops at the first line that is not a reply line, as the client does.
#include "host/local/SmtpTransport.h"

#include <QByteArrayView>
#include <QStringList>

#include <cstddef>
#include <cstdint>

using namespace host::local;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArrayView rest(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList lines;
    int code = 0;
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        const auto parsed = parseSmtpReplyLine(line);
        if (!parsed || (code != 0 && parsed->code != code))
            return 0;
        code = parsed->code;
        lines.append(QString::fromUtf8(parsed->text));
        if (parsed->last) {
            const SmtpExtensions offered = SmtpExtensions::of(lines.mid(1));
            if (offered.size && *offered.size < 0)
                __builtin_trap();   // a size is never negative
            lines.clear();
            code = 0;
        }
    }
    return 0;
}
