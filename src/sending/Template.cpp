/*
 * Compiles a message text into a flat list of steps and replays that list for one row's values at
 * a time. parse() runs once, from the constructor: it cuts the text at its "#" signs and appends
 * text, value and jump steps to m_steps, while mistakes go to m_errors and unknown placeholders to
 * m_unmatched. merge() then walks the steps by index, and a condition moves that index past the
 * branch that does not apply. Steps refer to values by position, so merge() needs the values in
 * the order of the names given at construction.
 */
#include "Template.h"

#include "language/Language.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace sending {
namespace {

// What a placeholder's name looks like: letters, digits, "_", "-", "." with inner spaces.
// Anything else between two "#" ("#fff; x #", "#1 or #") is text.
const QRegularExpression namePattern(u"\\A[\\p{L}\\p{N}_](?:[\\p{L}\\p{N}_.\\- ]*[\\p{L}\\p{N}_.\\-])?\\z"_s);
const QRegularExpression markupPattern(u"<[^>]*>"_s);
const QString operatorSigns = u"=!<>~"_s;

// The tag as an HTML editor writes it, read as text: markup the editor put around parts of it
// goes, character references become their characters.
QString tagText(const QString &raw)
{
    QString text = raw;
    // Markup goes before the references are decoded: the other way round, an operator written as
    // "&lt;&gt;" would become "<>" and be removed as if it were a tag.
    text.remove(markupPattern);
    // "&amp;" is decoded after the other references, so "&amp;lt;" ends as the text "&lt;" and is
    // not decoded a second time into "<".
    text.replace(u"&quot;"_s, u"\""_s)
        .replace(u"&#34;"_s, u"\""_s)
        .replace(u"&#39;"_s, u"'"_s)
        .replace(u"&apos;"_s, u"'"_s)
        .replace(u"&nbsp;"_s, u" "_s)
        .replace(u"&lt;"_s, u"<"_s)
        .replace(u"&gt;"_s, u">"_s)
        .replace(u"&amp;"_s, u"&"_s)
        .replace(QChar(0xA0), u' ');
    return text;
}

bool startsWithWord(const QString &text, const QString &word)
{
    // The word must end the text or be followed by a space: "if Name" starts with "if", "iffy"
    // does not. The size test comes first because at() may not read past the end.
    return text.startsWith(word, Qt::CaseInsensitive) && (text.size() == word.size() || text.at(word.size()).isSpace());
}

// "DE", 'DE', “DE” or DE: the value to compare with.
QString unquoted(const QString &text)
{
    static const QList<std::pair<QChar, QChar>> quotes{
        {u'"', u'"'}, {u'\'', u'\''}, {QChar(0x201C), QChar(0x201D)}, {QChar(0x201E), QChar(0x201C)}};
    // A lone quote would otherwise count as its own opening and closing sign, and sliced() would
    // get a length of -1.
    if (text.size() >= 2) {
        for (const auto &[open, close] : quotes) {
            if (text.front() == open && text.back() == close)
                return text.sliced(1, text.size() - 2);
        }
    }
    return text;
}

// A value in an HTML body goes in as text; its line breaks (CR LF, CR or LF) become <br>, so the
// HTML part and the plain part made from it both keep them.
QString escapedForHtml(const QString &value)
{
    // Escaping comes first, or the "<br>" put in afterwards would be escaped as well. CR LF is
    // replaced as a pair before the single characters, so "a\r\nb" gives one break and not two.
    return value.toHtmlEscaped()
        .replace(u'\'', u"&#39;"_s)
        .replace(u"\r\n"_s, u"<br>"_s)
        .replace(u'\r', u"<br>"_s)
        .replace(u'\n', u"<br>"_s);
}

}   // namespace

Template::Step Template::step(Op op, QString text, int field)
{
    Step made;
    made.op = op;
    made.text = std::move(text);
    made.field = field;
    return made;
}

Template::Template(const QString &text, const QStringList &names, Kind kind) : m_kind(kind), m_text(text)
{
    parse(text, names);
}

// Conditions become jumps whose targets are filled in once the end of a branch is reached. "A#if
// X#B#else#C#endif#D" gives 0 text A, 1 JumpUnless X to 4, 2 text B, 3 Jump to 5, 4 text C, 5 text
// D. With X empty, merge() goes 0, 1, 4, 5 and returns "ACD"; with X filled it goes 0, 1, 2, 3, 5
// and returns "ABD".
void Template::parse(const QString &text, const QStringList &names)
{
    m_names = names;
    m_used = QList<bool>(names.size(), false);
    // A block whose #endif# has not come yet; the innermost one is last in the list. It keeps step
    // indexes rather than pointers because appending to m_steps can move the steps in memory.
    struct Open {
        int jump;           // the step that skips the first branch
        int elseJump;       // the step that skips the else branch; -1: none yet
        TemplateError at;   // where the block starts, for a block left open
    };
    QList<Open> open;
    QString literal;
    // Has to run before another step is appended or a jump target is taken from m_steps.size().
    // Otherwise the text gathered so far would land behind that step, or in the wrong branch.
    const auto flush = [&] {
        if (!literal.isEmpty())
            m_steps.append(step(Op::Text, std::exchange(literal, {})));
    };
    const auto errorAt = [&](qsizetype hash, qsizetype close, TemplateError::Kind kind, const QString &detail = {}) {
        const qsizetype lineStart = text.lastIndexOf(u'\n', hash - 1) + 1;
        return TemplateError{kind, int(text.left(hash).count(u'\n')) + 1, int(hash - lineStart) + 1,
                             text.sliced(hash, close - hash + 1), detail};
    };
    // The match is exact, letter case included, and gives -1 for an unknown name.
    const auto field = [&](const QString &name) { return int(names.indexOf(name)); };

    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype hash = text.indexOf(u'#', at);
        if (hash < 0) {
            literal += QStringView(text).sliced(at);
            break;
        }
        literal += QStringView(text).sliced(at, hash - at);
        const qsizetype close = text.indexOf(u'#', hash + 1);
        const qsizetype lineEnd = text.indexOf(u'\n', hash + 1);
        if (close < 0 || (lineEnd >= 0 && lineEnd < close)) {   // a tag is on one line
            literal += u'#';
            at = hash + 1;
            continue;
        }
        const QString raw = text.sliced(hash + 1, close - hash - 1);
        const QString content = m_kind == Kind::Html ? tagText(raw) : raw;
        const QString word = content.trimmed();

        // Names are tried before the tag words, so a column called "else" is read as a value here.
        // The name is compared with its outer spaces, the tag words without them: "# endif #" is a
        // tag, but "# Name #" does not find the field "Name".
        if (const int index = field(content); index >= 0) {
            flush();
            m_used[index] = true;
            m_steps.append(step(Op::Value, {}, index));
        } else if (word.compare(u"else"_s, Qt::CaseInsensitive) == 0) {
            if (open.isEmpty()) {
                m_errors.append(errorAt(hash, close, TemplateError::Kind::ElseWithoutIf));
            } else if (open.last().elseJump >= 0) {
                m_errors.append(errorAt(hash, close, TemplateError::Kind::SecondElse));
            } else {
                flush();
                // The first branch ends with a jump over the second one. Its target stays open
                // until #endif#, while the condition's own jump can be set now, to the step right
                // after this one.
                open.last().elseJump = int(m_steps.size());
                m_steps.append(step(Op::Jump));
                m_steps[open.last().jump].target = int(m_steps.size());
            }
        } else if (word.compare(u"endif"_s, Qt::CaseInsensitive) == 0) {
            if (open.isEmpty()) {
                m_errors.append(errorAt(hash, close, TemplateError::Kind::EndifWithoutIf));
            } else {
                flush();
                const Open block = open.takeLast();
                // With an #else#, the condition's jump already has its target and just the jump
                // ending the first branch is still open; without one, the condition itself jumps
                // here. The target may equal m_steps.size() when nothing follows, which ends the
                // loop in merge().
                m_steps[block.elseJump >= 0 ? block.elseJump : block.jump].target = int(m_steps.size());
            }
        } else if (startsWithWord(word, u"if"_s)) {
            Step test = step(Op::JumpUnless);
            const QString condition = word.sliced(2).trimmed();
            // Equals condition.size() when the condition holds no operator sign.
            const qsizetype sign = std::distance(
                condition.begin(),
                std::find_if(condition.begin(), condition.end(), [](QChar c) { return operatorSigns.contains(c); }));
            const auto error = [&](TemplateError::Kind kind, const QString &detail = {}) {
                m_errors.append(errorAt(hash, close, kind, detail));
            };
            // The whole condition is tried as a name first, so fields called "not paid" or "a=b"
            // can still be tested for being filled. Then come "not" with a known name and a
            // comparison; what remains is an error.
            if (condition.isEmpty()) {
                error(TemplateError::Kind::NoField);
            } else if (const int index = field(condition); index >= 0) {
                test.field = index;
            } else if (startsWithWord(condition, u"not"_s) && field(condition.sliced(3).trimmed()) >= 0) {
                test.field = field(condition.sliced(3).trimmed());
                test.test = Test::Empty;
            } else if (sign < condition.size()) {
                const QString name = condition.left(sign).trimmed();
                // The whole run of signs is taken as one operator, so "Age >= 18" is reported with
                // ">=" and not read as a comparison with "= 18".
                qsizetype end = sign;
                while (end < condition.size() && operatorSigns.contains(condition.at(end)))
                    ++end;
                const QString op = condition.sliced(sign, end - sign);
                // The quotes are gone from here on, but the check for a missing value below looks
                // at the text before that. So Field = "" is allowed and holds for an empty value,
                // while "Field =" is an error.
                test.text = unquoted(condition.sliced(end).trimmed());
                test.field = field(name);
                test.test = op == u"="_s || op == u"=="_s ? Test::Equal : Test::NotEqual;
                if (test.field < 0)
                    error(TemplateError::Kind::UnknownField, name);
                else if (op != u"="_s && op != u"=="_s && op != u"!="_s && op != u"<>"_s)
                    error(TemplateError::Kind::UnknownOperator, op);
                else if (condition.sliced(end).trimmed().isEmpty())
                    error(TemplateError::Kind::NoValue);
            } else {
                // "Country is DE": a known name followed by a word that is no comparison.
                QString known;
                // The longest matching name wins: with the fields "Country" and "Country Code",
                // "Country Code is DE" reports "is" as the operator, not "Code".
                for (const QString &name : names) {
                    if (name.size() > known.size() && startsWithWord(condition, name))
                        known = name;
                }
                if (known.isEmpty())
                    error(TemplateError::Kind::UnknownField, condition);
                else
                    error(TemplateError::Kind::UnknownOperator,
                          condition.sliced(known.size()).trimmed().section(u' ', 0, 0));
            }
            flush();
            // The block is opened even if its condition was wrong, so that its #else# and #endif#
            // do not cause further errors. The NoEndif error is prepared while the tag's position
            // is at hand and is used if the block is still open at the end.
            open.append(Open{int(m_steps.size()), -1, errorAt(hash, close, TemplateError::Kind::NoEndif)});
            m_steps.append(test);
        } else {
            const qsizetype bar = content.indexOf(u'|');
            const QString name = bar < 0 ? content : content.left(bar);
            const int index = bar < 0 ? -1 : field(name);
            if (index >= 0) {
                flush();
                // The default is written by the message's author: in HTML it is HTML already.
                m_steps.append(Step{
                    .op = Op::Value, .text = raw.sliced(raw.indexOf(u'|') + 1), .field = index, .hasDefault = true});
            } else {
                // Text such as "1 or " fails the pattern because of its last space and is not
                // reported as an unknown placeholder.
                if (namePattern.match(name).hasMatch() && !m_unmatched.contains(content))
                    m_unmatched.append(content);
                literal += u'#';   // text, and the "#" that closes it may open the next tag
                at = hash + 1;
                continue;
            }
        }
        at = close + 1;
    }
    flush();
    for (const Open &block : open)
        m_errors.append(block.at);
    // Blocks left open were added after the other errors, so sorting restores the order of the
    // text.
    std::sort(m_errors.begin(), m_errors.end(), [](const TemplateError &a, const TemplateError &b) {
        return std::pair(a.line, a.column) < std::pair(b.line, b.column);
    });
}

QStringList Template::used() const
{
    QStringList used;
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        // m_used runs parallel to m_names and is set through the first of two equal names.
        if (m_used.at(i) && !used.contains(m_names.at(i)))
            used.append(m_names.at(i));
    }
    return used;
}

QString Template::merge(const QStringList &values) const
{
    // This also keeps the loop below finite: a jump without a target still holds 0, but it belongs
    // to a block left open, which is an error. Targets that were set lie further on in the list.
    if (!ok())
        return m_text;
    QString merged;
    merged.reserve(m_text.size() + 256);
    for (qsizetype step = 0; step < m_steps.size();) {
        const Step &s = m_steps.at(step);
        switch (s.op) {
        case Op::Text:
            merged += s.text;
            ++step;
            break;
        case Op::Value: {
            const QString value = values.value(s.field);
            // A value of nothing but spaces counts as empty here: "Hi #Name|there#" with " " gives
            // "Hi there". A value that is used keeps its outer spaces.
            if (s.hasDefault && value.trimmed().isEmpty())
                merged += s.text;
            else
                merged += m_kind == Kind::Html ? escapedForHtml(value) : value;
            ++step;
            break;
        }
        case Op::JumpUnless: {
            // value() gives an empty string for a field the row does not reach, so a short row
            // takes the "empty" branch.
            const QString value = values.value(s.field).trimmed();
            bool holds = false;
            switch (s.test) {
            case Test::NonEmpty: holds = !value.isEmpty(); break;
            case Test::Empty: holds = value.isEmpty(); break;
            case Test::Equal: holds = value.compare(s.text.trimmed(), Qt::CaseInsensitive) == 0; break;
            case Test::NotEqual: holds = value.compare(s.text.trimmed(), Qt::CaseInsensitive) != 0; break;
            }
            step = holds ? step + 1 : s.target;
            break;
        }
        case Op::Jump: step = s.target; break;
        }
    }
    return merged;
}

QString describe(const TemplateError &error)
{
    QString what;
    switch (error.kind) {
    case TemplateError::Kind::NoEndif: what = LangText(Text::TemplateNoEndif); break;
    case TemplateError::Kind::ElseWithoutIf: what = LangText(Text::TemplateElseWithoutIf); break;
    case TemplateError::Kind::EndifWithoutIf: what = LangText(Text::TemplateEndifWithoutIf); break;
    case TemplateError::Kind::SecondElse: what = LangText(Text::TemplateSecondElse); break;
    case TemplateError::Kind::UnknownOperator:
        what = LangText(Text::TemplateUnknownOperator, QStringList{error.detail});
        break;
    case TemplateError::Kind::UnknownField:
        what = LangText(Text::TemplateUnknownField, QStringList{error.detail});
        break;
    case TemplateError::Kind::NoValue: what = LangText(Text::TemplateNoValue); break;
    case TemplateError::Kind::NoField: what = LangText(Text::TemplateNoField); break;
    }
    return LangText(Text::TemplateErrorAt,
                    QStringList{QString::number(error.line), QString::number(error.column), error.tag, what});
}

}   // namespace sending
