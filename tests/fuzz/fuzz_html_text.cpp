// The HTML-to-text converter of the plain-text alternative on any text (the input read as
// UTF-8, as an HTML body is): it must end, and never put a tag's "<" back into the text
// from a character reference it did not decode.
#include "host/local/HtmlText.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = host::local::htmlToPlainText(html);
    if (text.size() > 4 * html.size() + 16)
        __builtin_trap();   // the text grew out of all proportion
    return 0;
}
