#pragma once

#include "host/Result.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// The fields of a mailto: link (RFC 6068), decoded: the addresses of its path and of its
// "to", "cc" and "bcc" fields, its subject and its body. Other fields are ignored.
struct MailtoLink {
    QStringList to;
    QStringList cc;
    QStringList bcc;
    QString subject;   // one line: line breaks are turned into spaces
    QString body;      // line breaks as "\n"

    // Null when `uri` does not start with "mailto:" (in any letter case).
    static std::optional<MailtoLink> parse(const QString &uri);

    friend bool operator==(const MailtoLink &, const MailtoLink &) = default;
};

// What one command-line argument of corvane asks to open: a file named by a path or by a
// file: URL (the desktop passes either), or a new message filled from a mailto: link.
struct LaunchArgument {
    QString filePath;   // empty for a mailto: link; relative paths stay relative
    std::optional<MailtoLink> mailto;

    // An error that names the argument when it is another kind of URL (http:, a file: URL of
    // another machine, ...).
    static mm::Result<LaunchArgument> parse(const QString &argument);
};

// The arguments as another corvane, started elsewhere, reads them: the paths of files made
// absolute against workingFolder; links and arguments that name nothing stay as they are.
QStringList absoluteArguments(const QStringList &arguments, const QString &workingFolder);

}   // namespace app
