#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace sending {

// A mistake in a template, found where it is written.
struct TemplateError {
    enum class Kind {
        NoEndif,           // an #if# block is not closed
        ElseWithoutIf,     // #else# outside any block
        EndifWithoutIf,    // #endif# outside any block
        SecondElse,        // two #else# in one block
        UnknownOperator,   // detail: the operator as written
        UnknownField,      // detail: the name as written
        NoValue,           // an operator with nothing to compare with
        NoField,           // "#if#" alone
    };
    Kind kind = Kind::NoEndif;
    int line = 1;     // 1-based, counted in the text that was parsed
    int column = 1;   // 1-based, in characters
    QString tag;      // the tag as written, "#" to "#"
    QString detail;
};

// A message text with placeholders and conditions, parsed once and merged for every row.
//   #Field#                       the row's value
//   #Field|text#                  the value, or the text when the value is empty
//   #if Field#  #if not Field#    the block when the value is non-empty / empty
//   #if Field = "x"#  #if Field != "x"#
//                                 the block when the value is (not) x, letter case and outer
//                                 spaces not counted
//   #else#  #endif#               the other branch and the end of the block; blocks nest
// A "#" that starts none of these stays as written ("#fff;", "#1 or #2", "#Unknown#"), and
// so does a value: what a row holds is never read as a tag. "if", "else" and "endif" right
// after a "#" and closed by a "#" on the same line are always tags.
class Template
{
public:
    enum class Kind {
        Text,   // subjects, plain-text bodies, file names: values go in as they are
        Html,   // HTML bodies: values go in as text, escaped; tags may be HTML-escaped
    };

    Template() = default;
    // names: the fields a row has, in the order merge() takes the values; of two equal names the
    // first counts.
    Template(const QString &text, const QStringList &names, Kind kind);

    bool ok() const { return m_errors.isEmpty(); }
    const QList<TemplateError> &errors() const { return m_errors; }
    // Placeholders no name fills ("#Name#" or "#Name|text#" written with an unknown name), each
    // once, in the order they first appear.
    const QStringList &unmatched() const { return m_unmatched; }
    // The names whose value goes in as it is, without a default, each once, in the names'
    // order: where such a value is empty, the text has a gap. (Conditions and defaults are
    // written for empty values.)
    QStringList used() const;

    // The text for one row: values in the order of the names. A template with errors merges
    // nothing: the text as written comes back. A missing value counts as empty.
    QString merge(const QStringList &values) const;

private:
    enum class Op { Text, Value, JumpUnless, Jump };
    enum class Test { NonEmpty, Empty, Equal, NotEqual };
    struct Step {
        Op op = Op::Text;
        QString text;   // Text: the text; Value: the default; JumpUnless: the compared value
        int field = -1;
        bool hasDefault = false;
        Test test = Test::NonEmpty;
        int target = 0;   // the step a jump goes to
    };

    static Step step(Op op, QString text = {}, int field = -1);
    void parse(const QString &text, const QStringList &names);

    Kind m_kind = Kind::Text;
    QString m_text;
    QList<Step> m_steps;
    QList<bool> m_used;
    QList<TemplateError> m_errors;
    QStringList m_unmatched;
    QStringList m_names;
};

// The mistake in words of the loaded language: where (line, column), the tag, what is wrong.
QString describe(const TemplateError &error);

}   // namespace sending
