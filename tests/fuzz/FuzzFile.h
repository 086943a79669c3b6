#pragma once

#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstddef>
#include <cstdint>

// The readers take a path: each input is written to one file per fuzzing process. Their
// messages come from the English language file of this build.
inline QString writeFuzzFile(const uint8_t *data, size_t size, const char *suffix)
{
    [[maybe_unused]] static const bool english = [] {
        language::setProgramFolder(QStringLiteral(MM_PROGRAM_DIR));
        language::LoadLanguageFile(QStringLiteral("ENGLISH"));
        return true;
    }();
    static const QString path = QStringLiteral("/dev/shm/mm-fuzz-%1%2").arg(getpid()).arg(QString::fromLatin1(suffix));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}
