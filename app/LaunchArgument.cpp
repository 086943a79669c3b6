#include "LaunchArgument.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace app {
namespace {

// Percent-decoding as UTF-8. A "+" stays a "+": in mailto: links it is no space.
QString decoded(QStringView text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

QStringList addresses(QStringView text)
{
    QStringList result;
    for (const QString &address : decoded(text).split(u','))
        if (const QString trimmed = address.trimmed(); !trimmed.isEmpty())
            result += trimmed;
    return result;
}

QString normalizedLineBreaks(QString text)
{
    return text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
}

}   // namespace

std::optional<MailtoLink> MailtoLink::parse(const QString &uri)
{
    static const QString scheme = u"mailto:"_s;
    if (!uri.startsWith(scheme, Qt::CaseInsensitive))
        return std::nullopt;
    const QStringView rest = QStringView(uri).mid(scheme.size());
    const qsizetype question = rest.indexOf(u'?');
    MailtoLink link;
    link.to = addresses(rest.left(question));
    if (question < 0)
        return link;
    // The first subject and body count; a link repeating them is unusual and the first is the
    // one a reader of the link sees first.
    bool haveSubject = false;
    bool haveBody = false;
    for (const QStringView field : rest.mid(question + 1).split(u'&')) {
        const qsizetype equals = field.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString name = decoded(field.left(equals)).toLower();
        const QStringView value = field.mid(equals + 1);
        if (name == u"to"_s) {
            link.to += addresses(value);
        } else if (name == u"cc"_s) {
            link.cc += addresses(value);
        } else if (name == u"bcc"_s) {
            link.bcc += addresses(value);
        } else if (name == u"subject"_s && !haveSubject) {
            haveSubject = true;
            link.subject = normalizedLineBreaks(decoded(value)).replace(u'\n', u' ');
        } else if (name == u"body"_s && !haveBody) {
            haveBody = true;
            link.body = normalizedLineBreaks(decoded(value));
        }
    }
    return link;
}

mm::Result<LaunchArgument> LaunchArgument::parse(const QString &argument)
{
    if (auto link = MailtoLink::parse(argument))
        return LaunchArgument{{}, std::move(link)};
    // A scheme of two letters or more: "c:\x.eml" is no URL. A file that is there is opened
    // even when its name looks like a URL.
    static const QRegularExpression urlScheme(u"^[A-Za-z][A-Za-z0-9+.-]+:"_s);
    if (!urlScheme.match(argument).hasMatch() || QFileInfo::exists(argument))
        return LaunchArgument{argument, std::nullopt};
    const QUrl url(argument);
    const bool localHost = url.host().isEmpty() || url.host().compare(u"localhost"_s, Qt::CaseInsensitive) == 0;
    if (url.isLocalFile() && localHost && !url.path().isEmpty())
        return LaunchArgument{url.path(), std::nullopt};
    return mm::ResultError{u"corvane opens message files (.eml), contact cards (.vcf) and mailto: links; "
                           "\"%1\" is none of them."_s.arg(argument)};
}

QStringList absoluteArguments(const QStringList &arguments, const QString &workingFolder)
{
    QStringList result;
    for (const QString &argument : arguments) {
        const auto parsed = LaunchArgument::parse(argument);
        result += parsed && !parsed->mailto ? QDir(workingFolder).absoluteFilePath(parsed->filePath) : argument;
    }
    return result;
}

}   // namespace app
