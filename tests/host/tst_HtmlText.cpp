/*
 * Checks the conversion of HTML into the plain text a reader would see. Each table row pairs a
 * piece of markup with its exact expected text, white space included, and a single parameterized
 * test compares the two.
 */
#include "QtPrinters.h"
#include "host/local/HtmlText.h"

#include <gtest/gtest.h>

#include <ostream>
using host::local::htmlToPlainText;

struct HtmlCase {
    const char *name;
    QString html;
    QString text;

    // Lets gtest print the row's name, which the generator at the end of the table also uses as
    // the test name; such names may hold only letters, digits and underscores.
    friend void PrintTo(const HtmlCase &c, std::ostream *os) { *os << c.name; }
};

class HtmlToPlainText : public testing::TestWithParam<HtmlCase>
{};

TEST_P(HtmlToPlainText, ShowsWhatAReaderSees)
{
    EXPECT_EQ(htmlToPlainText(GetParam().html), GetParam().text);
}

// Two kinds of break are told apart. Each <br> adds a line break, so two of them give a blank
// line, while the gaps around blocks merge: "<p>a</p>\n<p>b</p>" has two paragraph edges and white
// space between the letters but yields one blank line. A <div>, list item or table row only starts
// a new line. Numeric references follow the HTML rules, so &#150; becomes U+2013 and &#0; becomes
// U+FFFD, and what is no known reference stays as written.
INSTANTIATE_TEST_SUITE_P(
    Table, HtmlToPlainText,
    testing::Values(
        HtmlCase{"merge_field_in_paragraph", u"<p>Dear #Name#,</p>"_s, u"Dear #Name#,"_s},
        HtmlCase{"white_space_collapses", u"  a \r\n\t b  "_s, u"a b"_s},
        HtmlCase{"line_breaks", u"a<br>b<BR/>c<br />d"_s, u"a\nb\nc\nd"_s},
        HtmlCase{"line_breaks_add_up", u"a<br><br>b"_s, u"a\n\nb"_s},
        HtmlCase{"paragraphs_apart_by_a_blank_line", u"<p>a</p>\n<p>b</p>"_s, u"a\n\nb"_s},
        HtmlCase{"paragraph_gaps_do_not_add_up", u"<h1>T</h1><p><p>a<br></p></p>\n<blockquote><p>b</p></blockquote>c"_s,
                 u"T\n\na\n\nb\n\nc"_s},
        HtmlCase{"list_apart_from_the_text_around_it", u"x<ul><li>a</li><li>b</li></ul>y"_s, u"x\n\na\nb\n\ny"_s},
        HtmlCase{"nested_blocks_do_not_add_up", u"x<div><div>a</div></div><div>b</div>y"_s, u"x\na\nb\ny"_s},
        HtmlCase{"list_items", u"<ul>\n  <li>one</li>\n  <li>two</li>\n</ul>"_s, u"one\ntwo"_s},
        HtmlCase{"table_rows_and_cells", u"<table><tr><td>a</td><td>b</td></tr><tr><th>c</th></tr></table>"_s,
                 u"a b\nc"_s},
        HtmlCase{"inline_markup_joins", u"<b>bold</b> and <i>it</i>alic <span class=x>too</span>"_s,
                 u"bold and italic too"_s},
        HtmlCase{"head_script_style_dropped",
                 u"<html><head><title>T</title><style>p { color: red }</style></head>"
                 u"<body>Hi<script type=\"text/javascript\">if (a<b) write('x');</script>!</body></html>"_s,
                 u"Hi!"_s},
        HtmlCase{"unclosed_script_hides_the_rest", u"a<script>b"_s, u"a"_s},
        HtmlCase{"comments_dropped", u"a<!-- <p>hidden</p> -->b<!--[if mso]><p>x</p><![endif]-->c"_s, u"abc"_s},
        HtmlCase{"declarations_dropped", u"<!DOCTYPE html><?xml version=\"1.0\"?>text"_s, u"text"_s},
        HtmlCase{"quoted_greater_than_in_attribute", u"<a title=\"x>y\" href='z>'>link</a>"_s, u"link"_s},
        HtmlCase{"plain_less_than_sign", u"1 < 2 and 3 > 2"_s, u"1 < 2 and 3 > 2"_s},
        HtmlCase{"preformatted_keeps_spaces", u"<pre>a\n  b</pre>c"_s, u"a\n  b\n\nc"_s},
        HtmlCase{"named_references",
                 u"&lt;b&gt; &amp; &quot;q&quot; &apos;s &euro; &uuml;&szlig; &Gbreve;&imath;&scedil;"_s,
                 u"<b> & \"q\" 's \u20ac \u00fc\u00df \u011e\u0131\u015f"_s},
        HtmlCase{"any_html5_name_two_characters_and_case", u"&hearts;&zwnj;&NotEqualTilde;&AMP;&Cconint;&fjlig;"_s,
                 u"\u2665\u200c\u2242\u0338&\u2230fj"_s},
        HtmlCase{"numeric_references", u"&#65;&#x42;&#X43; &#304; &#150; &#0;"_s, u"ABC \u0130 \u2013 \ufffd"_s},
        HtmlCase{"non_breaking_spaces_stay", u"a&nbsp;&nbsp;b"_s, u"a  b"_s},
        HtmlCase{"unknown_references_stay", u"&bogus; & x &#xZZ; AT&T"_s, u"&bogus; & x &#xZZ; AT&T"_s},
        HtmlCase{"utf8_text_unchanged", u"<p>G\u00fc\u00dfe, Ay\u015fe \U0001F600</p>"_s,
                 u"G\u00fc\u00dfe, Ay\u015fe \U0001F600"_s}),
    [](const auto &info) { return std::string(info.param.name); });
