#pragma once

#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <gtest/gtest.h>

// Loads the English language file of this build before the tests of a program run, as the
// add-in loads its language before it says anything: the messages the tests compare are that
// file's. Include it in a source of each test program that needs it (MM_PROGRAM_DIR defined).
class EnglishTexts : public testing::Environment
{
public:
    void SetUp() override
    {
        language::setProgramFolder(QStringLiteral(MM_PROGRAM_DIR));
        language::LoadLanguageFile(QStringLiteral("ENGLISH"));
        language::setProgramFolder({});
    }
};

inline testing::Environment *const englishTexts = testing::AddGlobalTestEnvironment(new EnglishTexts);
