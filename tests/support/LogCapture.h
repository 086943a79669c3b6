#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

// Records the messages of one logging category while it lives, with that category's rules set
// to "everything on" (as QT_LOGGING_RULES="<category>=true" would). One at a time.
class LogCapture
{
public:
    explicit LogCapture(const char *category)
    {
        s_category = category;
        s_messages.clear();
        QLoggingCategory::setFilterRules(QString::fromLatin1(category) + QStringLiteral("=true"));
        m_previous = qInstallMessageHandler(&record);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // The messages of the category, in order.
    QStringList messages() const { return s_messages; }

private:
    static void record(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && qstrcmp(context.category, s_category) == 0)
            s_messages.append(message);
    }

    QtMessageHandler m_previous = nullptr;
    static inline const char *s_category = nullptr;
    static inline QStringList s_messages;
};
