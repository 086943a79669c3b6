#include "SmtpTransport.h"

#include "EnvelopeCheck.h"
#include "host/Error.h"

#include <QUrl>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstring>

using namespace Qt::StringLiterals;

namespace host::local {

namespace {

// An idle connection older than this is closed instead of reused: servers drop idle
// clients after a while, and a reused dead connection would cost a failed transaction.
constexpr long maxIdleSeconds = 60;

void initCurlOnce()
{
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK)
        throw mm::Error(u"The SMTP library could not be initialised: %1"_s.arg(
            QString::fromUtf8(curl_easy_strerror(initialised))));
}

// The bytes of one message, handed to curl as it asks for them.
struct Upload {
    const QByteArray &data;
    qsizetype offset = 0;
};

size_t readUpload(char *buffer, size_t size, size_t count, void *userData)
{
    auto *upload = static_cast<Upload *>(userData);
    const size_t length = std::min(size * count, size_t(upload->data.size() - upload->offset));
    std::memcpy(buffer, upload->data.constData() + upload->offset, length);
    upload->offset += qsizetype(length);
    return length;
}

struct SlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

QByteArray angleAddress(const QString &address)
{
    return '<' + address.toUtf8() + '>';
}

QString badUrlMessage(const QString &url)
{
    return u"\"%1\" is not a transport setting: an SMTP server is named as smtp://host:port or "
           "smtps://host:port."_s.arg(url);
}

SubmitResult failure(CURLcode code, long replyCode, const char *errorText)
{
    const QString what = *errorText ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(code));
    SubmitResult result;
    // Only a 5xx reply says the server will never take the message as it is; a 4xx reply,
    // a lost connection, a time-out or a TLS failure may pass on a later try.
    result.status = replyCode >= 500 && replyCode <= 599 ? SubmitResult::Status::PermanentFailure
                                                         : SubmitResult::Status::TransientFailure;
    result.reply = replyCode >= 400 ? u"%1 %2"_s.arg(replyCode).arg(what) : what;
    return result;
}

} // namespace

bool isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray text = host.toUtf8();
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

struct SmtpTransport::Connection {
    CURL *handle = nullptr;
    std::array<char, CURL_ERROR_SIZE> errorText{};

    Connection() : handle(curl_easy_init()) {}
    ~Connection() { curl_easy_cleanup(handle); }   // says QUIT on an open connection
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
};

SmtpTransport::SmtpTransport(TransportSettings settings) : m_settings(std::move(settings))
{
    const QUrl url(m_settings.url, QUrl::StrictMode);
    const QString scheme = url.scheme();
    const bool pathIsEmpty = url.path().isEmpty() || url.path() == u"/"_s;
    if (!url.isValid() || (scheme != u"smtp"_s && scheme != u"smtps"_s) || url.host().isEmpty()
        || !url.userInfo().isEmpty() || !pathIsEmpty || url.hasQuery() || url.hasFragment())
        throw mm::Error(badUrlMessage(m_settings.url));

    // curl gets the URL rebuilt from the parts checked here, so it connects to exactly the
    // host the TLS decision was made for.
    QUrl curlUrl;
    curlUrl.setScheme(scheme);
    curlUrl.setHost(url.host());
    curlUrl.setPort(url.port());
    m_curlUrl = curlUrl.toString(QUrl::FullyEncoded).toUtf8();
    m_tlsRequired = !isLoopbackHost(url.host());
    initCurlOnce();
}

SmtpTransport::~SmtpTransport() = default;

void SmtpTransport::closeConnection()
{
    m_connection.reset();
}

SmtpTransport::Connection &SmtpTransport::connection()
{
    if (m_connection)
        return *m_connection;
    auto made = std::make_unique<Connection>();
    if (!made->handle)
        throw mm::Error(u"The SMTP library could not make a connection handle (out of memory?)."_s);
    CURL *curl = made->handle;
    curl_easy_setopt(curl, CURLOPT_URL, m_curlUrl.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, made->errorText.data());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(m_tlsRequired ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_settings.caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_settings.caFile.toUtf8().constData());
    if (!m_settings.userName.isEmpty()) {
        if (!m_password)
            m_password = m_settings.password ? m_settings.password() : QString();
        curl_easy_setopt(curl, CURLOPT_USERNAME, m_settings.userName.toUtf8().constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, m_password->toUtf8().constData());
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(m_settings.connectTimeoutSeconds));
    // A stalled transfer ends after the transfer time-out, a long one that moves does not.
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(m_settings.transferTimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(m_settings.transferTimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, maxIdleSeconds);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    m_connection = std::move(made);
    return *m_connection;
}

SubmitResult SmtpTransport::submit(const Envelope &envelope, const QByteArray &wireMessage)
{
    m_lastNewConnections = 0;
    if (const QString problem = envelopeProblem(envelope); !problem.isEmpty())
        return {SubmitResult::Status::PermanentFailure, problem};

    Connection &link = connection();
    CURL *curl = link.handle;
    const QByteArray sender = angleAddress(envelope.sender);
    Slist recipients;
    for (const QString &recipient : envelope.recipients) {
        curl_slist *appended = curl_slist_append(recipients.get(), angleAddress(recipient).constData());
        if (!appended)
            throw mm::Error(u"Out of memory while listing the recipients."_s);
        recipients.release();
        recipients.reset(appended);
    }
    Upload upload{wireMessage};
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(wireMessage.size()));
    link.errorText[0] = '\0';

    const CURLcode code = curl_easy_perform(curl);

    // The list and the upload die with this call; curl must not keep pointers to them.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
    long replyCode = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &replyCode);
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &m_lastNewConnections);
    if (code != CURLE_OK)
        return failure(code, replyCode, link.errorText.data());
    return {SubmitResult::Status::Accepted, QString::number(replyCode)};
}

} // namespace host::local
