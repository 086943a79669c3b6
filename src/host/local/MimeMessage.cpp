// GMime first: its GLib headers use names that Qt defines as macros (signals, slots).
#include <gmime/gmime.h>

#include "GMimeSupport.h"

#include "MimeMessage.h"

#include "HtmlText.h"
#include "host/Error.h"
#include "host/TextUtil.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace host::local {

namespace {

using gmime::GChars;
using gmime::GRef;

// unique_ptr does not call its deleter for a null pointer, so serialized() can hold empty options
// and pass null on to GMime.
struct FormatOptionsFree {
    void operator()(GMimeFormatOptions *options) const { g_mime_format_options_free(options); }
};
using FormatOptions = std::unique_ptr<GMimeFormatOptions, FormatOptionsFree>;

struct DateTimeUnref {
    void operator()(GDateTime *dateTime) const { g_date_time_unref(dateTime); }
};

GMimeAddressType addressType(AddressField field)
{
    switch (field) {
    case AddressField::To: return GMIME_ADDRESS_TYPE_TO;
    case AddressField::Cc: return GMIME_ADDRESS_TYPE_CC;
    case AddressField::Bcc: break;
    }
    return GMIME_ADDRESS_TYPE_BCC;
}

// Must name the same field as addressType() does, since dropIfEmpty() measures the list by one and
// removes the header by the other.
const char *headerName(AddressField field)
{
    switch (field) {
    case AddressField::To: return "To";
    case AddressField::Cc: return "Cc";
    case AddressField::Bcc: break;
    }
    return "Bcc";
}

// The plain addresses of a list, members of groups included, in order.
void collectAddresses(InternetAddressList *list, QStringList &addresses)
{
    // A list of a, a group holding b and c, and then d gives a, b, c, d. Positions in the result
    // are therefore not indexes into the list once it holds a group.
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress *address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address))
            collectAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), addresses);
        else
            addresses += QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
    }
}

QStringList mailboxAddresses(InternetAddressList *list)
{
    QStringList addresses;
    collectAddresses(list, addresses);
    return addresses;
}

// Removes the mailbox at index, counted as collectAddresses lists them; false when the list is shorter.
bool removeMailbox(InternetAddressList *list, int &index)
{
    // index is a reference, so the count goes on through nested groups. With a, a group of b and
    // c, then d, index 2 falls to 1 at a and to 0 at b, and c is removed from the group. The loop
    // ends at the removal, which shifts the entries behind it.
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress *address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            if (removeMailbox(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), index))
                return true;
        } else if (index-- == 0) {
            internet_address_list_remove_at(list, i);
            return true;
        }
    }
    return false;
}

// The address is taken as it is: checking it is the caller's task, and parsing user text
// into an address list could turn part of it into a group or drop it.
void addMailbox(InternetAddressList *list, const QString &name, const QString &address)
{
    const QByteArray nameUtf8 = name.toUtf8();
    // An empty name is passed as null, so the mailbox is a bare address with no display name.
    const GRef<InternetAddress> mailbox(
        internet_address_mailbox_new(name.isEmpty() ? nullptr : nameUtf8.constData(), address.toUtf8().constData()));
    internet_address_set_charset(mailbox.get(), "utf-8");   // not the smallest charset that fits
    internet_address_list_add(list, mailbox.get());
}

// Copies the bytes, because the array belongs to the stream and goes away with it. The stream must
// be a memory stream.
QByteArray bytesOf(GMimeStream *memoryStream)
{
    const GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memoryStream));
    return QByteArray(reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len));
}

// The memory stream takes its own copy of the bytes. encoding says which transfer encoding they
// are already in, and the default means they are plain.
GRef<GMimeDataWrapper> contentOf(const QByteArray &bytes,
                                 GMimeContentEncoding encoding = GMIME_CONTENT_ENCODING_DEFAULT)
{
    const GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    return GRef<GMimeDataWrapper>(g_mime_data_wrapper_new_with_stream(stream.get(), encoding));
}

// The bytes in base64, in lines of 76 characters ending in LF, as a part carries them: several
// times faster than GMime's filters, which a large attachment in every copy would go through.
QByteArray base64Lines(const QByteArray &bytes)
{
    // Each 12 bits as their two characters: two look-ups per 3 bytes.
    static const auto pairs = [] {
        static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::array<std::array<char, 2>, 4096> table{};
        // The index is the 12-bit value: entry 65 has 65 >> 6 = 1 and 65 & 63 = 1, so it holds
        // "BB".
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = {alphabet[i >> 6], alphabet[i & 63]};
        return table;
    }();
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // 57 bytes are 19 groups of three and give 19 * 4 = 76 characters, so padding can occur only
    // at the end of the last line.
    constexpr qsizetype lineInput = 57;   // 76 characters
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    // Four characters for each started group of three and one LF for each started line. 58 bytes
    // need 20 * 4 = 80 characters and 114 / 57 = 2 line ends, 82 in all. The size must be exact,
    // as the array starts uninitialized and is not cut afterwards. Empty input gives an empty
    // array.
    QByteArray lines((size + 2) / 3 * 4 + (size + lineInput - 1) / lineInput, Qt::Uninitialized);
    char *out = lines.data();
    for (qsizetype line = 0; line < size; line += lineInput) {
        const qsizetype end = std::min(line + lineInput, size);
        qsizetype i = line;
        for (; i + 3 <= end; i += 3) {
            // The bytes 4D 61 6E form the group 0x4D616E. Its upper 12 bits, 0x4D6, give "TW" and
            // its lower 12, 0x16E, give "Fu".
            const quint32 group = quint32(in[i]) << 16 | quint32(in[i + 1]) << 8 | in[i + 2];
            std::memcpy(out, pairs[group >> 12].data(), 2);
            std::memcpy(out + 2, pairs[group & 0xfff].data(), 2);
            out += 4;
        }
        if (i < end) {   // the last one or two bytes, padded
            // Missing bytes count as zero bits. A lone 4D becomes "TQ==", and 4D 61 becomes
            // "TWE=".
            const quint32 group = quint32(in[i]) << 16 | (i + 1 < end ? quint32(in[i + 1]) << 8 : 0);
            out[0] = alphabet[group >> 18];
            out[1] = alphabet[(group >> 12) & 63];
            out[2] = i + 1 < end ? alphabet[(group >> 6) & 63] : '=';
            out[3] = '=';
            out += 4;
        }
        *out++ = '\n';
    }
    return lines;
}

// GMime undoes the transfer encoding while it writes the wrapper to the stream, so these are the
// bytes of the file or text itself. A part without content gives an empty array.
QByteArray decodedContent(GMimePart *part)
{
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    if (!content)
        return {};
    const GRef<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, stream.get());
    return bytesOf(stream.get());
}

// Bodies are handed out with LF line ends, however the message was stored.
QString textOf(GMimeObject *part)
{
    // The part must be a text part, as findBody() makes sure of. GMime converts the text from the
    // part's charset to UTF-8 here.
    const GChars text(g_mime_text_part_get_text(GMIME_TEXT_PART(part)));
    return QString::fromUtf8(text.get()).replace(u"\r\n"_s, u"\n"_s);
}

// Replaces the text of a part, as UTF-8. A part that was quoted-printable or base64 stays
// so; any other gets the 7-bit encoding that suits the new text.
void setText(GMimeTextPart *part, const QString &text)
{
    QString lines = text;
    // CRLF is replaced before a lone CR; the other way round each CRLF would become two line ends.
    lines.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');   // the writer sets the line ends
    g_mime_part_set_content(GMIME_PART(part), contentOf(lines.toUtf8()).get());
    g_mime_text_part_set_charset(part, "utf-8");
    const GMimeContentEncoding encoding = g_mime_part_get_content_encoding(GMIME_PART(part));
    // Quoted-printable and base64 can carry whatever the new text holds. Any other encoding is
    // chosen again, after the content is set, because GMime scans that content to choose.
    if (encoding != GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE && encoding != GMIME_CONTENT_ENCODING_BASE64) {
        const GMimeContentEncoding best = g_mime_part_get_best_content_encoding(GMIME_PART(part),
                                                                                GMIME_ENCODING_CONSTRAINT_7BIT);
        // GMime answers "default" for plain ASCII; the header then names it.
        g_mime_part_set_content_encoding(GMIME_PART(part),
                                         best == GMIME_CONTENT_ENCODING_DEFAULT ? GMIME_CONTENT_ENCODING_7BIT : best);
    }
}

// The text as folded UTF-8 "Q" encoded words, the form of a raw header value. GMime writes
// ASCII text that looks like an encoded word as it is, and a reader would then decode it.
// (Not "B" words: GMime joins the payloads of adjacent words before decoding, which fails
// at base64 padding inside the joined text.)
QByteArray encodedWords(const QString &text)
{
    // "=?UTF-8?Q?" and "?=" add 12 characters to the payload, which keeps a word below the 75 that
    // RFC 2047 allows.
    constexpr qsizetype maxPayload = 60;   // a word of at most 72 characters
    QByteArray raw;
    QByteArray payload;
    const auto endWord = [&raw, &payload] {
        // The first word follows the colon after a space, and each later one starts a folded line.
        // Readers drop the white space between adjacent encoded words, so a split adds nothing to
        // the text.
        raw += (raw.isEmpty() ? " =?UTF-8?Q?" : "\n =?UTF-8?Q?") + payload + "?=";
        payload.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is taken as a unit, since its halves have no UTF-8 form of their own
        // and a character must not be spread over two words.
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;   // one character
        QByteArray encoded;
        for (const char byte : text.sliced(i, length).toUtf8()) {
            // Only ASCII letters and digits stay bare, so "=", "?" and "_" in the text cannot be
            // read as syntax of the word. "é" becomes "=C3=A9".
            if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9'))
                encoded += byte;
            else if (byte == ' ')
                encoded += '_';
            else
                encoded += '=' + QByteArray(1, byte).toHex().toUpper();
        }
        // A character takes at most four bytes, or 12 encoded characters. The payload is therefore
        // never empty when a word is ended here, and never grows past the limit.
        if (payload.size() + encoded.size() > maxPayload)
            endWord();
        payload += encoded;
        i += length;
    }
    // The loop leaves the last payload pending.
    endWord();
    return raw + '\n';
}

GRef<GMimeObject> newTextPart(const char *subtype, const QString &text)
{
    // The new part's reference passes to the returned GRef. It has no transfer encoding yet, so
    // setText() picks one.
    GMimeTextPart *part = g_mime_text_part_new_with_subtype(subtype);
    setText(part, text);
    return GRef<GMimeObject>(GMIME_OBJECT(part));
}

// Where a part sits: child index of parent, or (parent null) the message's own part.
struct PartSlot {
    // The pointers are borrowed and the index is a snapshot. Once the tree around the part
    // changes, a slot has to be looked up again.
    GMimeObject *part = nullptr;
    GMimeMultipart *parent = nullptr;
    int index = 0;
};

bool isBodyText(GMimeObject *object, const char *subtype)
{
    return GMIME_IS_TEXT_PART(object) && !g_mime_part_is_attachment(GMIME_PART(object))
        && g_mime_content_type_is_type(g_mime_object_get_content_type(object), "text", subtype);
}

// The first text/<subtype> part at or below object that is not an attachment.
std::optional<PartSlot> findBody(GMimeObject *object, const char *subtype, GMimeMultipart *parent = nullptr,
                                 int index = 0)
{
    // Searches depth first, in the order of the message. Only multiparts are entered, so the body
    // of an attached message is not taken for this message's own. A null object gives no slot.
    if (isBodyText(object, subtype))
        return PartSlot{object, parent, index};
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart *multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
            if (auto slot = findBody(g_mime_multipart_get_part(multipart, i), subtype, multipart, i))
                return slot;
        }
    }
    return std::nullopt;
}

// Where `wanted` sits at or below object.
std::optional<PartSlot> findPart(GMimeObject *object, GMimeObject *wanted, GMimeMultipart *parent = nullptr,
                                 int index = 0)
{
    // Compares pointers, not content. Callers use it to learn the parent of a multipart, because a
    // PartSlot names only the direct parent of its own part.
    if (object == wanted)
        return PartSlot{object, parent, index};
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart *multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
            if (auto slot = findPart(g_mime_multipart_get_part(multipart, i), wanted, multipart, i))
                return slot;
        }
    }
    return std::nullopt;
}

// Only single parts are recorded, never a multipart itself. A message whose root is the attachment
// gives a slot with a null parent.
void collectAttachments(GMimeObject *object, GMimeMultipart *parent, int index, std::vector<PartSlot> &found)
{
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart *multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
            collectAttachments(g_mime_multipart_get_part(multipart, i), multipart, i, found);
    } else if (GMIME_IS_PART(object) && g_mime_part_is_attachment(GMIME_PART(object))) {
        found.push_back(PartSlot{object, parent, index});
    }
}

// attachments() and removeAttachment() both take their order from here, so a position in the list
// of one is the index the other expects.
std::vector<PartSlot> attachmentSlots(GMimeMessage *message)
{
    std::vector<PartSlot> found;
    collectAttachments(g_mime_message_get_mime_part(message), nullptr, 0, found);
    return found;
}

void replacePart(GMimeMessage *message, const PartSlot &slot, GMimeObject *replacement)
{
    if (slot.parent) {
        // GMime hands the replaced part back together with its reference, which the GRef then
        // drops.
        const GRef<GMimeObject> replaced(g_mime_multipart_replace(slot.parent, slot.index, replacement));
    } else {
        g_mime_message_set_mime_part(message, replacement);
    }
}

// Puts a new multipart/<subtype> of children where the slot's part was (it may be one of them).
void placeMultipart(GMimeMessage *message, const PartSlot &slot, const char *subtype,
                    std::initializer_list<GMimeObject *> children)
{
    const GRef<GMimeMultipart> multipart(g_mime_multipart_new_with_subtype(subtype));
    // The children are added before the slot is replaced. The new multipart then holds its own
    // reference to the slot's old part, which keeps that part alive when its former place lets go
    // of it.
    for (GMimeObject *child : children)
        g_mime_multipart_add(multipart.get(), child);
    replacePart(message, slot, GMIME_OBJECT(multipart.get()));
}

bool isMultipart(GMimeObject *object, const char *subtype)
{
    return GMIME_IS_MULTIPART(object)
        && g_mime_content_type_is_type(g_mime_object_get_content_type(object), "multipart", subtype);
}

// Adds a body to a message that has none, ahead of its attachments.
void addBody(GMimeMessage *message, GMimeObject *body)
{
    GMimeObject *root = g_mime_message_get_mime_part(message);
    // A multipart/mixed root takes the body as its first child, which moves the index of every
    // other child up by one. Any other root is wrapped: a lone PDF part becomes mixed(body, PDF).
    if (isMultipart(root, "mixed"))
        g_mime_multipart_insert(GMIME_MULTIPART(root), 0, body);
    else
        placeMultipart(message, PartSlot{root}, "mixed", {body, root});
}

FormatOptions crlfFormat()
{
    FormatOptions options(g_mime_format_options_new());
    g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
    return options;
}

// Null options mean GMime's default format, which ends lines in LF.
QByteArray serialize(GMimeMessage *message, GMimeFormatOptions *options)
{
    const GRef<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(message), options, stream.get());
    return bytesOf(stream.get());
}

// The length of a message's header block, up to its first empty line.
qsizetype headerBlockSize(const QByteArray &bytes)
{
    // A message that starts with an empty line has no headers, and the searches below would find a
    // later empty line instead.
    if (bytes.startsWith('\n') || bytes.startsWith("\r\n"))
        return 0;
    const qsizetype lf = bytes.indexOf("\n\n");
    const qsizetype crlf = bytes.indexOf("\n\r\n");
    if (lf < 0 && crlf < 0)
        return bytes.size();
    // The earlier of the two kinds of empty line counts. Adding 1 keeps the line end of the last
    // header in the block: "A: b", LF, LF, "x" has its match at 4 and a block of 5 bytes, so the
    // rest starts with the empty line.
    return (lf < 0 || (crlf >= 0 && crlf < lf)) ? crlf + 1 : lf + 1;
}

bool hasEightBit(const QByteArray &bytes)
{
    return std::any_of(bytes.cbegin(), bytes.cend(), [](char c) { return quint8(c) >= 0x80; });
}

// Plain ASCII passes too, which is why readUndeclaredText() asks hasEightBit() separately. A zero
// byte makes the check fail.
bool isUtf8(const QByteArray &bytes)
{
    return g_utf8_validate_len(bytes.constData(), gsize(bytes.size()), nullptr);
}

// The text parts of a message's body that name no charset (attachments aside).
QList<GMimeTextPart *> undeclaredTextParts(GMimeMessage *message)
{
    QList<GMimeTextPart *> parts;
    // The lambda captures nothing, so that it can serve as a C callback, and gets the list through
    // the user data. The collected pointers are borrowed from the message and end with it.
    g_mime_message_foreach(
        message,
        [](GMimeObject *, GMimeObject *part, gpointer found) {
            if (GMIME_IS_TEXT_PART(part) && !g_mime_part_is_attachment(GMIME_PART(part))
                && !g_mime_text_part_get_charset(GMIME_TEXT_PART(part)))
                static_cast<QList<GMimeTextPart *> *>(found)->append(GMIME_TEXT_PART(part));
        },
        &parts);
    return parts;
}

// Null when the bytes hold no message.
GMimeMessage *parseMessage(const QByteArray &bytes)
{
    // GMime must be initialized before its first use, and a message can begin here or in
    // newPlainMessage(). The caller owns the reference that is returned.
    gmime::init();
    const GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    const GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    return g_mime_parser_construct_message(parser.get(), nullptr);
}

GMimeMessage *newPlainMessage()
{
    gmime::init();
    GMimeMessage *message = g_mime_message_new(TRUE);
    // The empty text part gives the message a root from the start: setPlainBody() fills it, and
    // addAttachment() has something to wrap.
    g_mime_message_set_mime_part(message, newTextPart("plain", {}).get());
    return message;
}

// GMime has no copy operation: the copy is the message written out and read back.
GMimeMessage *copyOf(const QByteArray &written)
{
    // Throws instead of returning null because the copy constructor, which calls this, cannot
    // return a Result.
    GMimeMessage *copy = parseMessage(written);
    if (!copy)
        throw mm::Error(u"The message could not be copied: GMime cannot read back what it wrote."_s);
    return copy;
}

}   // namespace

MimeMessage::MimeMessage() : m_message(newPlainMessage()) {}

// Takes over the caller's reference, which the destructor drops.
MimeMessage::MimeMessage(GMimeMessage *message) : m_message(message) {}

MimeMessage::~MimeMessage()
{
    // Each entry holds a reference of its own besides the one in the message tree. A moved-from
    // object has no entries and a null message, so nothing is released twice.
    for (const EncodedPart &part : m_encoded)
        g_object_unref(part.part);
    if (m_message)
        g_object_unref(m_message);
}

// m_encoded stays empty in the copy: the base64 lines were written into the bytes and are read
// back as ordinary content. The copy's m_written also starts empty.
MimeMessage::MimeMessage(const MimeMessage &other)
    : m_message(copyOf(other.written())), m_assumedCharset(other.m_assumedCharset)
{
}

MimeMessage &MimeMessage::operator=(const MimeMessage &other)
{
    if (this != &other) {
        // The copy is finished before anything here changes, so an exception from copyOf() leaves
        // this message as it was. After the swaps it carries the old state and releases it.
        MimeMessage copy(other);
        std::swap(m_message, copy.m_message);
        std::swap(m_encoded, copy.m_encoded);   // the copy has none: its parts were read back
        m_written.clear();
        m_assumedCharset = other.m_assumedCharset;
    }
    return *this;
}

// Leaves the source with a null message, so it can only be destroyed or assigned to afterwards.
MimeMessage::MimeMessage(MimeMessage &&other) noexcept
    : m_message(std::exchange(other.m_message, nullptr)),
      m_encoded(std::exchange(other.m_encoded, {})),
      m_written(std::move(other.m_written)),
      m_assumedCharset(std::move(other.m_assumedCharset))
{
}

// The source receives the old state of this object and releases it when it is destroyed.
MimeMessage &MimeMessage::operator=(MimeMessage &&other) noexcept
{
    std::swap(m_message, other.m_message);
    std::swap(m_encoded, other.m_encoded);
    std::swap(m_written, other.m_written);
    std::swap(m_assumedCharset, other.m_assumedCharset);
    return *this;
}

// A template is copied once per recipient: it is written out once, not for every copy.
const QByteArray &MimeMessage::written() const
{
    // An empty cache means that it has to be filled. The returned reference shows the message only
    // until the next change, as changing() clears the array behind it.
    if (m_written.isEmpty())
        m_written = serialized(false);
    return m_written;
}

// Writes the message without sending the added attachments through GMime's base64 filter: short
// marks stand in for them, and their ready lines are spliced in afterwards. Although const, it
// swaps the contents of these parts while it works, so calls on one message must not overlap.
QByteArray MimeMessage::serialized(bool crlf) const
{
    const FormatOptions options = crlf ? crlfFormat() : FormatOptions();
    if (m_encoded.empty())
        return serialize(m_message, options.get());
    // Each of those parts is written as a mark, which its lines then replace.
    static const QByteArray stamp = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    // The closing dot keeps the mark of index 1 from being found at the start of the mark of index
    // 10.
    const auto mark = [](size_t index) { return "corvane-encoded-" + stamp + '-' + QByteArray::number(index) + '.'; };
    std::vector<GRef<GMimeDataWrapper>> contents;
    for (size_t i = 0; i < m_encoded.size(); ++i) {
        // The extra reference keeps the real content alive while the mark takes its place.
        contents.emplace_back(GMIME_DATA_WRAPPER(g_object_ref(g_mime_part_get_content(m_encoded[i].part))));
        // The mark is labelled base64, like the part it goes into, so GMime sees nothing to
        // convert and writes it as it stands.
        g_mime_part_set_content(m_encoded[i].part, contentOf(mark(i) + '\n', GMIME_CONTENT_ENCODING_BASE64).get());
    }
    const QByteArray marked = serialize(m_message, options.get());
    // The real contents must come back: attachments() and inlineParts() read them, and so does the
    // next call.
    for (size_t i = 0; i < m_encoded.size(); ++i)
        g_mime_part_set_content(m_encoded[i].part, contents[i].get());

    std::vector<std::pair<qsizetype, size_t>> found;   // where each mark is, in order
    qsizetype size = marked.size();
    for (size_t i = 0; i < m_encoded.size(); ++i) {
        // removeHtmlBody() can take an inline picture out of the tree while m_encoded still lists
        // it. Its mark is then not written, and its lines are left out here.
        if (const qsizetype at = marked.indexOf(mark(i)); at >= 0) {
            found.emplace_back(at, i);
            // An upper bound, since the marks themselves are not subtracted. With CRLF each line
            // needs one byte more: 82 bytes of lines give (82 + 76) / 77 = 2 extra.
            size += m_encoded[i].lines.size()
                + (crlf ? (m_encoded[i].lines.size() + 76) / 77 : 0);   // lines of 77 with LF
        }
    }
    // The order of m_encoded is that of adding, not of writing. A picture added after an
    // attachment still comes before it, because it sits beside the HTML body.
    std::sort(found.begin(), found.end());
    const QByteArrayView newline = crlf ? "\r\n" : "\n";
    QByteArray bytes(size, Qt::Uninitialized);
    char *out = bytes.data();
    const auto put = [&out](const char *from, qsizetype length) {
        std::memcpy(out, from, size_t(length));
        out += length;
    };
    // done is the first byte of marked that is not yet copied or skipped.
    qsizetype done = 0;
    for (const auto &[at, index] : found) {
        put(marked.constData() + done, at - done);
        const QByteArray &lines = m_encoded[index].lines;
        const char *line = lines.constData();
        const char *const end = line + lines.size();
        while (line < end) {
            // base64Lines() ends every line in LF, the last one included, so the search finds one
            // as long as line is before end.
            const auto *lf = static_cast<const char *>(std::memchr(line, '\n', size_t(end - line)));
            put(line, lf - line);
            put(newline.data(), newline.size());
            line = lf + 1;
        }
        // Skips the mark and the line end written after it, as the spliced lines bring their own.
        done = at + mark(index).size() + newline.size();
    }
    put(marked.constData() + done, marked.size() - done);
    // Cuts off the room that was counted for the marks.
    bytes.truncate(out - bytes.constData());
    return bytes;
}

// Each method that changes the message has to call this, or written() would give later copies the
// earlier state.
void MimeMessage::changing()
{
    m_written.clear();
}

mm::Result<MimeMessage> MimeMessage::parse(const QByteArray &bytes)
{
    GMimeMessage *message = parseMessage(bytes);
    if (!message)
        return mm::ResultError{u"The data is not a mail message: it does not start with message headers."_s};
    // From here the object owns the message and releases it on every way out.
    MimeMessage parsed(message);
    parsed.m_assumedCharset = parsed.readUndeclaredText(bytes);
    return parsed;
}

// Settles one charset for the raw headers and all text parts that declare none: UTF-8 if all of
// them are valid UTF-8, else Windows-1252. Returns the name of the charset, or an empty string
// when no byte above 0x7F occurs and nothing had to be assumed.
QString MimeMessage::readUndeclaredText(const QByteArray &bytes)
{
    const QByteArray headers = bytes.first(headerBlockSize(bytes));
    QList<GMimeTextPart *> parts = undeclaredTextParts(m_message);
    bool eightBit = hasEightBit(headers);
    bool utf8 = isUtf8(headers);
    for (GMimeTextPart *part : parts) {
        const QByteArray content = decodedContent(GMIME_PART(part));
        eightBit = eightBit || hasEightBit(content);
        // One invalid piece decides for all. A lone E9 followed by an ASCII letter is not UTF-8,
        // so everything undeclared is then read as Windows-1252, where E9 is "é".
        utf8 = utf8 && isUtf8(content);
    }
    if (!eightBit)
        return {};
    if (!utf8 && hasEightBit(headers)) {
        // GMime would read raw header bytes that are valid UTF-8 as UTF-8: the headers are
        // turned into UTF-8 first and the message read again.
        const mm::Result<QString> decoded = host::decodeCodePage(headers, 1252);
        // Only the header block is converted. The body follows byte for byte, since its parts may
        // declare charsets of their own. If decoding or parsing fails, the first reading stays.
        GMimeMessage *reread = decoded ? parseMessage(decoded->toUtf8() + bytes.sliced(headers.size())) : nullptr;
        if (reread) {
            g_object_unref(m_message);
            m_message = reread;
            // The earlier pointers belonged to the message just released.
            parts = undeclaredTextParts(m_message);
        }
    }
    // This only declares the charset; the bytes of the part stay as they are.
    for (GMimeTextPart *part : parts)
        g_mime_text_part_set_charset(part, utf8 ? "utf-8" : "windows-1252");
    // Headers read from raw 8-bit bytes are written again as encoded words, so copies declare
    // them too.
    GMimeHeaderList *list = g_mime_object_get_header_list(GMIME_OBJECT(m_message));
    for (int i = 0; i < g_mime_header_list_get_count(list); ++i) {
        GMimeHeader *header = g_mime_header_list_get_header_at(list, i);
        const char *raw = g_mime_header_get_raw_value(header);
        if (raw && hasEightBit(QByteArray(raw))) {
            // Copied first, because setting the header replaces the string that GMime returned.
            const QByteArray value(g_mime_header_get_value(header));
            g_mime_header_set_value(header, nullptr, value.constData(), "utf-8");
        }
    }
    changing();
    return utf8 ? u"UTF-8"_s : u"Windows-1252"_s;
}

mm::Result<MimeMessage> MimeMessage::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return mm::ResultError{
            u"The message file %1 cannot be read: %2"_s.arg(QDir::toNativeSeparators(path), file.errorString())};
    }
    // parse() knows nothing of the file, so its error gets the path put in front below.
    auto message = parse(file.readAll());
    if (!message)
        return mm::ResultError{u"%1: %2"_s.arg(QDir::toNativeSeparators(path), message.error())};
    return message;
}

QString MimeMessage::subject() const
{
    return QString::fromUtf8(g_mime_message_get_subject(m_message));
}

void MimeMessage::setSubject(const QString &subject)
{
    changing();
    // GMime encodes a CR or LF inside the encoded word, so the value stays one header.
    g_mime_message_set_subject(m_message, subject.toUtf8().constData(), "utf-8");
    // The header is first created by the call above and then gets its raw value replaced. "=?x" is
    // written as "=?UTF-8?Q?=3D=3Fx?=", which a reader turns back into "=?x".
    if (subject.contains(u"=?"_s)) {
        GMimeHeaderList *headers = g_mime_object_get_header_list(GMIME_OBJECT(m_message));
        GMimeHeader *header = g_mime_header_list_get_header(headers, "Subject");
        g_mime_header_set_raw_value(header, encodedWords(subject).constData());
    }
}

QString MimeMessage::plainBody() const
{
    const auto plain = findBody(g_mime_message_get_mime_part(m_message), "plain");
    return plain ? textOf(plain->part) : QString();
}

// Rewrites the plain part where it is, or adds one: html alone becomes alternative(plain, html),
// and related(html, picture) becomes alternative(plain, related(html, picture)). A message with
// neither body gets the part ahead of its attachments.
void MimeMessage::setPlainBody(const QString &text)
{
    changing();
    GMimeObject *root = g_mime_message_get_mime_part(m_message);
    if (const auto plain = findBody(root, "plain")) {
        setText(GMIME_TEXT_PART(plain->part), text);
        return;
    }
    const GRef<GMimeObject> part = newTextPart("plain", text);
    if (const auto html = findBody(root, "html")) {
        // Beside an HTML body with its pictures (multipart/related) goes beside all of them.
        const bool related = html->parent && isMultipart(GMIME_OBJECT(html->parent), "related");
        // The dereference holds because html->parent was itself reached from root.
        const PartSlot slot = related ? *findPart(root, GMIME_OBJECT(html->parent)) : *html;
        // The plain text goes first: in multipart/alternative the last form is the preferred one,
        // so readers that can show HTML do so.
        placeMultipart(m_message, slot, "alternative", {part.get(), slot.part});
    } else {
        addBody(m_message, part.get());
    }
}

QString MimeMessage::htmlBody() const
{
    const auto html = findBody(g_mime_message_get_mime_part(m_message), "html");
    return html ? textOf(html->part) : QString();
}

bool MimeMessage::hasHtmlBody() const
{
    return findBody(g_mime_message_get_mime_part(m_message), "html").has_value();
}

// Also overwrites the plain body, so a plain text of the caller's own has to be set after this
// call. An HTML part that exists is rewritten in place and keeps its inline pictures.
void MimeMessage::setHtmlBody(const QString &html)
{
    changing();
    GMimeObject *root = g_mime_message_get_mime_part(m_message);
    if (const auto htmlPart = findBody(root, "html")) {
        setText(GMIME_TEXT_PART(htmlPart->part), html);
    } else {
        const GRef<GMimeObject> part = newTextPart("html", html);
        if (const auto plain = findBody(root, "plain"))
            placeMultipart(m_message, *plain, "alternative", {plain->part, part.get()});
        else
            addBody(m_message, part.get());
    }
    // The plain alternative shows what the HTML shows, merged values included.
    setPlainBody(htmlToPlainText(html));
}

void MimeMessage::removeHtmlBody()
{
    changing();
    GMimeObject *root = g_mime_message_get_mime_part(m_message);
    const auto html = findBody(root, "html");
    if (!html)
        return;
    // The text is read before the tree changes. An existing plain body wins over one derived from
    // the HTML.
    const QString text = findBody(root, "plain") ? plainBody() : htmlToPlainText(textOf(html->part));
    const GRef<GMimeObject> plain = newTextPart("plain", text);
    // An HTML body with inline pictures is a multipart/related, which goes with them.
    GMimeObject *htmlPart = html->parent && isMultipart(GMIME_OBJECT(html->parent), "related")
        ? GMIME_OBJECT(html->parent)
        : html->part;
    const PartSlot htmlSlot = *findPart(root, htmlPart);
    // Beside a plain alternative, the multipart/alternative goes as a whole.
    const bool inAlternative = htmlSlot.parent && isMultipart(GMIME_OBJECT(htmlSlot.parent), "alternative");
    // mixed(alternative(plain, related(html, picture)), file) becomes mixed(plain, file). Without
    // an alternative, the new part takes the place of the HTML or of its related group.
    replacePart(m_message, inAlternative ? *findPart(root, GMIME_OBJECT(htmlSlot.parent)) : htmlSlot, plain.get());
}

QStringList MimeMessage::addresses(AddressField field) const
{
    return mailboxAddresses(g_mime_message_get_addresses(m_message, addressType(field)));
}

void MimeMessage::setAddresses(AddressField field, const QString &text)
{
    changing();
    // GMime returns the message's own list, so clearing it changes the message directly.
    internet_address_list_clear(g_mime_message_get_addresses(m_message, addressType(field)));
    // "a; b,c" gives three addresses. The text is not parsed further, so it must hold plain
    // addresses without display names; blank pieces are skipped by addAddress().
    const QStringList pieces = QString(text).replace(u',', u';').split(u';');
    for (const QString &address : pieces)
        addAddress(field, address);
    dropIfEmpty(field);
}

// GMime keeps the header of an emptied address list as "Cc: ", which is no valid address
// field; an empty field has no header at all.
void MimeMessage::dropIfEmpty(AddressField field)
{
    if (internet_address_list_length(g_mime_message_get_addresses(m_message, addressType(field))) == 0)
        g_mime_object_remove_header(GMIME_OBJECT(m_message), headerName(field));
}

void MimeMessage::addAddress(AddressField field, const QString &address)
{
    changing();
    const QString trimmed = address.trimmed();
    if (!trimmed.isEmpty())
        addMailbox(g_mime_message_get_addresses(m_message, addressType(field)), {}, trimmed);
}

void MimeMessage::removeAddress(AddressField field, int index)
{
    changing();
    // removeMailbox() counts its argument down, while the error text needs the index as it was
    // given.
    int position = index;
    // A negative index is refused first, as counting down from it would never reach zero.
    // Positions are those of addresses(), with the members of groups counted one by one.
    if (index < 0 || !removeMailbox(g_mime_message_get_addresses(m_message, addressType(field)), position)) {
        throw mm::Error(u"The address field has no address at position %1."_s.arg(index + 1),
                        mm::ErrorKind::SubscriptOutOfRange);
    }
    dropIfEmpty(field);
}

QString MimeMessage::fromName() const
{
    InternetAddressList *from = g_mime_message_get_from(m_message);
    if (internet_address_list_length(from) == 0)
        return {};
    return QString::fromUtf8(internet_address_get_name(internet_address_list_get_address(from, 0)));
}

QString MimeMessage::fromAddress() const
{
    // value(0) gives an empty string when there is no sender.
    return mailboxAddresses(g_mime_message_get_from(m_message)).value(0);
}

void MimeMessage::setFrom(const QString &name, const QString &address)
{
    changing();
    InternetAddressList *from = g_mime_message_get_from(m_message);
    internet_address_list_clear(from);
    // With an empty address the sender list stays empty, even if a name was given.
    if (!address.isEmpty())
        addMailbox(from, name, address);
}

QString MimeMessage::header(const QString &name) const
{
    return QString::fromUtf8(g_mime_object_get_header(GMIME_OBJECT(m_message), name.toUtf8().constData()));
}

void MimeMessage::setHeader(const QString &name, const QString &value)
{
    changing();
    const QByteArray key = name.toUtf8();
    if (value.isEmpty()) {
        bool removed = true;
        // One call removes one occurrence, so the loop runs until GMime finds no more.
        while (removed)   // every occurrence
            removed = g_mime_object_remove_header(GMIME_OBJECT(m_message), key.constData());
    } else {
        g_mime_object_set_header(GMIME_OBJECT(m_message), key.constData(), value.toUtf8().constData(), "utf-8");
    }
}

// Writes a value as it stands, without encoded words. setHeader() goes first because it creates
// the header whose raw value is then replaced. The value should be ASCII, since no charset is
// declared for it.
void MimeMessage::setWireHeader(const QString &name, const QString &value)
{
    setHeader(name, value);
    GMimeHeaderList *headers = g_mime_object_get_header_list(GMIME_OBJECT(m_message));
    GMimeHeader *header = g_mime_header_list_get_header(headers, name.toUtf8().constData());
    // After an empty value setHeader() has removed the header, and there is nothing left to fold.
    if (!header)
        return;
    // A raw value carries its own leading space, folds and final LF. "a, b" becomes " a,", LF, "
    // b", LF.
    const QByteArray raw = ' ' + value.toLatin1().replace(", ", ",\n ") + '\n';
    g_mime_header_set_raw_value(header, raw.constData());
}

namespace {

GRef<GMimePart> newPart(const Attachment &attachment, const char *disposition)
{
    QStringList type = attachment.mimeType.trimmed().split(u'/');
    // The type needs exactly two non-empty halves. "image" or "a/b/c" falls back to
    // application/octet-stream.
    if (type.size() != 2 || type[0].isEmpty() || type[1].isEmpty())
        type = QStringList{u"application"_s, u"octet-stream"_s};
    GRef<GMimePart> part(g_mime_part_new_with_type(type[0].toUtf8().constData(), type[1].toUtf8().constData()));
    g_mime_object_set_disposition(GMIME_OBJECT(part.get()), disposition);
    g_mime_part_set_filename(part.get(), attachment.fileName.toUtf8().constData());
    g_mime_part_set_content(part.get(), contentOf(attachment.data).get());
    // Must stay base64: serialized() labels its marks so and puts the lines of base64Lines() in
    // their place.
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
    return part;
}

}   // namespace

QList<Attachment> MimeMessage::attachments() const
{
    QList<Attachment> attachments;
    for (const PartSlot &slot : attachmentSlots(m_message)) {
        const GChars mimeType(g_mime_content_type_get_mime_type(g_mime_object_get_content_type(slot.part)));
        // The part of an added attachment holds the plain bytes, and one from a parsed message is
        // decoded here, so both give the file's own data.
        attachments.append(Attachment{QString::fromUtf8(g_mime_part_get_filename(GMIME_PART(slot.part))),
                                      QString::fromUtf8(mimeType.get()), decodedContent(GMIME_PART(slot.part))});
    }
    return attachments;
}

void MimeMessage::addAttachment(const Attachment &attachment)
{
    changing();
    const GRef<GMimePart> part = newPart(attachment, GMIME_DISPOSITION_ATTACHMENT);
    // The lines are computed once and serve each later writing. The extra reference keeps the
    // pointer valid even if the part leaves the tree, until the entry is dropped.
    m_encoded.push_back({GMIME_PART(g_object_ref(part.get())), base64Lines(attachment.data)});

    GMimeObject *root = g_mime_message_get_mime_part(m_message);
    // A mixed root takes the file at its end. Otherwise the root is wrapped, so alternative(plain,
    // html) becomes mixed(alternative(plain, html), file).
    if (isMultipart(root, "mixed"))
        g_mime_multipart_add(GMIME_MULTIPART(root), GMIME_OBJECT(part.get()));
    else
        placeMultipart(m_message, PartSlot{root}, "mixed", {root, GMIME_OBJECT(part.get())});
}

void MimeMessage::addInlinePart(const QString &contentId, const Attachment &part)
{
    // A picture needs an HTML body to sit beside. Creating an empty one also resets the plain
    // body, through setHtmlBody().
    if (!hasHtmlBody())
        setHtmlBody({});
    changing();
    const GRef<GMimePart> picture = newPart(part, GMIME_DISPOSITION_INLINE);
    m_encoded.push_back({GMIME_PART(g_object_ref(picture.get())), base64Lines(part.data)});
    // The id is given without angle brackets, which GMime adds. The HTML refers to it as "cid:"
    // and the id.
    g_mime_object_set_content_id(GMIME_OBJECT(picture.get()), contentId.toUtf8().constData());
    // Looked up only now, because the call above may have built the HTML part. That also makes
    // sure it is found.
    const PartSlot html = *findBody(g_mime_message_get_mime_part(m_message), "html");
    // The first picture turns alternative(plain, html) into alternative(plain, related(html,
    // picture)); later ones join that group. The HTML comes first, as the first part of a
    // multipart/related is its root.
    if (html.parent && isMultipart(GMIME_OBJECT(html.parent), "related"))
        g_mime_multipart_add(html.parent, GMIME_OBJECT(picture.get()));
    else
        placeMultipart(m_message, html, "related", {html.part, GMIME_OBJECT(picture.get())});
}

QList<std::pair<QString, Attachment>> MimeMessage::inlineParts() const
{
    QList<std::pair<QString, Attachment>> parts;
    const auto html = findBody(g_mime_message_get_mime_part(m_message), "html");
    if (!html || !html->parent || !isMultipart(GMIME_OBJECT(html->parent), "related"))
        return parts;
    for (int i = 0; i < g_mime_multipart_get_count(html->parent); ++i) {
        GMimeObject *part = g_mime_multipart_get_part(html->parent, i);
        const char *id = g_mime_object_get_content_id(part);
        // The HTML itself, nested multiparts and parts without a Content-ID are passed over; the
        // HTML could not refer to the last by a cid.
        if (part == html->part || !GMIME_IS_PART(part) || !id)
            continue;
        const GChars mimeType(g_mime_content_type_get_mime_type(g_mime_object_get_content_type(part)));
        parts.append({QString::fromUtf8(id),
                      Attachment{QString::fromUtf8(g_mime_part_get_filename(GMIME_PART(part))),
                                 QString::fromUtf8(mimeType.get()), decodedContent(GMIME_PART(part))}});
    }
    return parts;
}

void MimeMessage::removeAttachment(int index)
{
    changing();
    const std::vector<PartSlot> found = attachmentSlots(m_message);
    if (index < 0 || index >= int(found.size())) {
        throw mm::Error(u"The message has no attachment at position %1."_s.arg(index + 1),
                        mm::ErrorKind::SubscriptOutOfRange);
    }
    const PartSlot &slot = found[size_t(index)];
    const auto encoded = std::find_if(m_encoded.begin(), m_encoded.end(),
                                      [&](const EncodedPart &part) { return GMIME_OBJECT(part.part) == slot.part; });
    // Only attachments added to this object have an entry; those of a parsed or copied message
    // have none. The tree still holds its reference, so slot.part stays valid after this one is
    // dropped.
    if (encoded != m_encoded.end()) {
        g_object_unref(encoded->part);
        m_encoded.erase(encoded);
    }
    if (slot.parent) {
        // GMime returns the removed part with its reference, which the GRef drops. The multipart
        // stays, even with a single child left.
        const GRef<GMimeObject> removed(g_mime_multipart_remove_at(slot.parent, slot.index));
    } else {
        replacePart(m_message, slot, newTextPart("plain", {}).get());   // the message was only the attachment
    }
}

// A copy carries the Message-ID and date of the message it was made from. This gives it its own,
// so the sender has to be set before, as its domain goes into the id.
void MimeMessage::renewIdentity()
{
    changing();
    const QString from = fromAddress();
    const qsizetype at = from.lastIndexOf(u'@');
    // An address with no at sign, or with nothing behind the last one, gives "localhost".
    const QString domain = at >= 0 && at + 1 < from.size() ? from.sliced(at + 1) : u"localhost"_s;
    const GChars id(g_mime_utils_generate_message_id(domain.toUtf8().constData()));
    g_mime_message_set_message_id(m_message, id.get());
    const std::unique_ptr<GDateTime, DateTimeUnref> now(g_date_time_new_now_local());
    g_mime_message_set_date(m_message, now.get());
}

QString MimeMessage::messageId() const
{
    return QString::fromUtf8(g_mime_message_get_message_id(m_message));
}

// Bcc recipients are included here although wireForm() drops their header: this list is what
// delivers to them. An address in two fields appears twice.
Envelope MimeMessage::envelope() const
{
    return Envelope{fromAddress(),
                    addresses(AddressField::To) + addresses(AddressField::Cc) + addresses(AddressField::Bcc)};
}

QByteArray MimeMessage::toBytes() const
{
    return serialized(true);
}

QByteArray MimeMessage::wireBytes() const
{
    return wireForm(toBytes());
}

// Turns the stored form into the one to be sent: removes Bcc and X-Corvane- headers and adds
// MIME-Version if it is absent. Works on the bytes, so nothing is encoded anew. Expects CRLF line
// ends, as toBytes() writes them.
QByteArray MimeMessage::wireForm(const QByteArray &stored)
{
    const qsizetype headerEnd = stored.indexOf("\r\n\r\n");
    // Points at the empty line, not behind it, so that a header can still be added before it. In
    // "A: b", CRLF, CRLF, "x" the match is at 4 and bodyStart is 6. Without an empty line
    // everything counts as headers.
    const qsizetype bodyStart = headerEnd < 0 ? stored.size() : headerEnd + 2;
    QByteArray wire;
    wire.reserve(stored.size());
    bool dropping = false;
    bool mimeVersion = false;
    qsizetype lineStart = 0;
    while (lineStart < bodyStart) {
        qsizetype lineEnd = stored.indexOf("\r\n", lineStart);
        // The last header line may lack a CRLF when there is no body, and then ends with the data.
        lineEnd = lineEnd < 0 || lineEnd >= bodyStart ? bodyStart : lineEnd + 2;
        const QByteArrayView line(stored.constData() + lineStart, lineEnd - lineStart);
        const bool continuation = line.startsWith(' ') || line.startsWith('\t');
        // A continuation line keeps the decision made for its header, so a folded Bcc goes with
        // all its lines.
        if (!continuation) {
            // A line without a colon gives -1, which becomes an empty name, and the line is kept.
            const QByteArrayView name = line.first(qMax<qsizetype>(0, line.indexOf(':')));
            dropping = name.compare("Bcc", Qt::CaseInsensitive) == 0
                || (name.size() >= 10 && name.first(10).compare("X-Corvane-", Qt::CaseInsensitive) == 0);
            mimeVersion = mimeVersion || name.trimmed().compare("MIME-Version", Qt::CaseInsensitive) == 0;
        }
        if (!dropping)
            wire.append(line);
        lineStart = lineEnd;
    }
    // Written after the last header and before the empty line that the rest begins with.
    if (!mimeVersion)
        wire.append("MIME-Version: 1.0\r\n");
    wire.append(QByteArrayView(stored).sliced(bodyStart));
    return wire;
}

// Recodes the parts that need more than 7 bits, for a transport that takes only ASCII. Bytes that
// do not parse as a message come back unchanged.
QByteArray MimeMessage::sevenBitForm(const QByteArray &wire)
{
    const GRef<GMimeMessage> message(parseMessage(wire));
    if (!message)
        return wire;
    g_mime_object_encode(GMIME_OBJECT(message.get()), GMIME_ENCODING_CONSTRAINT_7BIT);
    return serialize(message.get(), crlfFormat().get());
}

mm::Result<> MimeMessage::writeFile(const QString &path) const
{
    QSaveFile file(path);   // written beside the target, then renamed into place
    // The target changes only in commit(). If opening or writing fails, an existing file at the
    // path stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(toBytes()) < 0 || !file.commit()) {
        return mm::ResultError{
            u"The message cannot be saved as %1: %2"_s.arg(QDir::toNativeSeparators(path), file.errorString())};
    }
    return {};
}

}   // namespace host::local
