/*
 * Renders a hand-built comparison of two heaps to HTML and searches the resulting string for exact
 * fragments, for their order and for things that must be absent. two_heap_page() supplies a
 * complete page, which a test renders as it is or after changing a field or two. Escaping is
 * pinned down on its own first and then used to compute how hostile text must look once it sits in
 * a page field. The last suite turns this round and plants outside references in a rendered page,
 * to show that external_references() reports them when they are there.
 */
#include "compare/export/html_page.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/compare/export/html_checks.h"
#include "tests/support/test_names.h"

namespace {

// What gnuplot's svg terminal writes: the XML prolog, then the element, which refers to its
// own definitions by "#id".
const std::string SVG_ELEMENT =
    "<svg \n viewBox=\"0 0 1000 620\"\n xmlns=\"http://www.w3.org/2000/svg\"\n"
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\"\n>\n\n<title>Gnuplot</title>\n"
    "<defs><circle id='gpDot' r='0.5'/></defs>\n<use xlink:href='#gpDot' x='10' y='10'/>\n"
    "<text>a&amp;b &lt;c&gt;</text>\n</svg>\n";
// Joined at start-up, which works because the constants of one source file are initialised in the
// order of their definition: SVG_ELEMENT has to stay above.
const std::string GNUPLOT_SVG =
    "<?xml version=\"1.0\" encoding=\"utf-8\"  standalone=\"no\"?>\n" + SVG_ELEMENT;

// The first row has a note and no cells, the shape that is rendered folded; the others have three
// cells and no note, one for each column after the block size. Tests reach into this page by fixed
// index and count its rows, so a source, context pair or row added or removed here changes their
// expected numbers too.
SharePage two_heap_page() {
  SharePage page;
  page.title = "heapsweep-compare: glibc, tcmalloc";
  page.sources = {{"this machine", {{"CPU", "Xeon"}, {"memory", "24 GiB"}}},
                  {"win32 (saved report)", {{"CPU", "unknown"}}}};
  page.table.header = {"block size", "glibc MB/s", "tcmalloc MB/s", "vs glibc"};
  page.table.rows = {
      {"1 MiB - 2 MiB", {}, "under the clock's resolution"},
      {"4 MiB", {"333", "667", "2.00x +"}, ""},
      {"8 MiB", {"667", "333", "0.50x -"}, ""},
      {"16 MiB", {"667", "-", "~"}, ""},
  };
  page.table.legend = "MB/s: the median.\n  + faster, - slower";
  page.verdict_lines = {"tcmalloc: 2.0x faster than glibc at 4 MiB"};
  page.throughput_svg = GNUPLOT_SVG;
  page.relative_svg = GNUPLOT_SVG;
  return page;
}

struct EscapeCase {
  std::string what;
  std::string text;
  std::string escaped;
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
  *os << c.what;
}

class HtmlEscaped : public testing::TestWithParam<EscapeCase> {};

TEST_P(HtmlEscaped, TurnsMarkupIntoText) {
  EXPECT_EQ(html_escaped(GetParam().text), GetParam().escaped);
}

// The ampersand is replaced even where it already starts an entity, so escaping twice shows in the
// output: a text has to be escaped exactly once on its way to the page. Both kinds of quote are
// replaced, which keeps a text placed in an attribute value from ending it. Bytes above 127 pass
// through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Texts, HtmlEscaped,
    testing::Values(EscapeCase{"plain", "glibc 2.36", "glibc 2.36"},
                    EscapeCase{"a script", "<script>alert(1)</script>",
                               "&lt;script&gt;alert(1)&lt;/script&gt;"},
                    EscapeCase{"an ampersand", "a&b", "a&amp;b"},
                    EscapeCase{"an entity already", "&amp;", "&amp;amp;"},
                    EscapeCase{"quotes that end an attribute", "x\" onload=\"y' z",
                               "x&quot; onload=&quot;y&#39; z"},
                    EscapeCase{"bytes beyond ascii", "caf\xc3\xa9 \xe2\x80\x93",
                               "caf\xc3\xa9 \xe2\x80\x93"}),
    NameFromWhat());

// Every place a text from a report, a heap name, a path or the context reaches the page.
struct HostilePlace {
  std::string what;
  void (*put)(SharePage& page, const std::string& text);
};

void PrintTo(const HostilePlace& c, std::ostream* os) {
  *os << c.what;
}

class HtmlPageWithHostileText : public testing::TestWithParam<HostilePlace> {};

TEST_P(HtmlPageWithHostileText, ShowsItAsTextAndRunsNothing) {
  const std::string hostile = "<script>alert(1)</script>\"'&<img src=x onerror=alert(2)>";
  SharePage page = two_heap_page();
  GetParam().put(page, hostile);
  const std::string html = html_page(page);
  // The whole escaped text must appear, so dropping or cutting the hostile text fails as surely as
  // passing it through. The search is for a substring, which lets the header case append " MB/s".
  EXPECT_NE(html.find(html_escaped(hostile)), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
}

// The indexes must exist in two_heap_page(). The cell case writes to row 2 because row 0, the
// folded one, has no cells; the note case writes to row 0 because that is the row whose note is
// shown.
INSTANTIATE_TEST_SUITE_P(
    Places, HtmlPageWithHostileText,
    testing::Values(
        HostilePlace{"title", [](SharePage& p, const std::string& t) { p.title = t; }},
        HostilePlace{"source name",
                     [](SharePage& p, const std::string& t) { p.sources[1].name = t; }},
        HostilePlace{"context label",
                     [](SharePage& p, const std::string& t) { p.sources[0].context[0].first = t; }},
        HostilePlace{
            "context value (a library path)",
            [](SharePage& p, const std::string& t) { p.sources[0].context[1].second = t; }},
        HostilePlace{"heap name in the header",
                     [](SharePage& p, const std::string& t) { p.table.header[2] = t + " MB/s"; }},
        HostilePlace{"block size",
                     [](SharePage& p, const std::string& t) { p.table.rows[1].size = t; }},
        HostilePlace{"cell",
                     [](SharePage& p, const std::string& t) { p.table.rows[2].cells[0] = t; }},
        HostilePlace{"folded row's note",
                     [](SharePage& p, const std::string& t) { p.table.rows[0].note = t; }},
        HostilePlace{"legend", [](SharePage& p, const std::string& t) { p.table.legend = t; }},
        HostilePlace{"verdict line",
                     [](SharePage& p, const std::string& t) { p.verdict_lines[0] = t; }}),
    NameFromWhat());

TEST(HtmlPage, IsOneHtml5DocumentWithItsStyleInsideAndAPrintSheet) {
  const std::string html = html_page(two_heap_page());
  EXPECT_EQ(
      html.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n", 0), 0U);
  EXPECT_NE(html.find("<title>heapsweep-compare: glibc, tcmalloc</title>"), std::string::npos);
  EXPECT_NE(html.find("<h1>heapsweep-compare: glibc, tcmalloc</h1>"), std::string::npos);
  EXPECT_EQ(count_of(html, "<style>"), 1U);
  EXPECT_NE(html.find("@media print"), std::string::npos);
  EXPECT_EQ(html.substr(html.size() - 16), "</body>\n</html>\n");
  // The page carries the charts' namespace URLs and their "#gpDot" reference, so this also says
  // that neither counts as external.
  EXPECT_EQ(external_references(html), std::vector<std::string>{});
}

TEST(HtmlPage, ShowsEachSourcesContextInOrder) {
  const std::string html = html_page(two_heap_page());
  const std::size_t first = html.find("<h3>this machine</h3>");
  const std::size_t second = html.find("<h3>win32 (saved report)</h3>");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_NE(html.find("<tr><th scope=\"row\">memory</th><td>24 GiB</td></tr>"), std::string::npos);
  EXPECT_LT(html.find("<td>24 GiB</td>"), second);
  EXPECT_GT(html.find("<td>unknown</td>"), second);
}

TEST(HtmlPage, ShowsTheTableWithTheFoldedRowAcrossTheColumnsAndTheMarksTinted) {
  const std::string html = html_page(two_heap_page());
  EXPECT_NE(html.find("<thead><tr><th scope=\"col\">block size</th><th scope=\"col\">glibc "
                      "MB/s</th><th scope=\"col\">tcmalloc MB/s</th><th scope=\"col\">vs "
                      "glibc</th></tr></thead>"),
            std::string::npos);
  EXPECT_NE(html.find("<tr class=\"folded\"><th scope=\"row\">1 MiB - 2 MiB</th>"
                      "<td colspan=\"3\">under the clock&#39;s resolution</td></tr>\n"),
            std::string::npos);
  EXPECT_NE(html.find("<tr><th scope=\"row\">4 MiB</th><td>333</td><td>667</td>"
                      "<td class=\"faster\">2.00x +</td></tr>\n"),
            std::string::npos);
  EXPECT_NE(html.find("<td class=\"slower\">0.50x -</td>"), std::string::npos);
  // A "-" of MB/s is a cycle under one tick, not a verdict: only the ratio columns are tinted.
  EXPECT_NE(html.find("<td>667</td><td>-</td><td>~</td></tr>"), std::string::npos);
  // The search text is left open so that it also counts the folded row, whose tag carries a class.
  // With 4 rows, 1 header and 3 context pairs (2 for this machine, 1 for win32) the sum is 8, so a
  // stray or lost row anywhere on the page is noticed.
  EXPECT_EQ(count_of(html, "<tr"), 4 + 1 + 3U);  // the rows, the header, the context rows
  EXPECT_NE(html.find("<pre class=\"legend\">MB/s: the median.\n  + faster, - slower</pre>"),
            std::string::npos);
}

TEST(HtmlPage, ListsTheVerdictLinesOrLeavesTheSectionOutWhenThereAreNone) {
  SharePage page = two_heap_page();
  page.verdict_lines.emplace_back("jemalloc: no clear difference from glibc");
  const std::string html = html_page(page);
  EXPECT_NE(html.find("<ul class=\"verdict\">\n<li>tcmalloc: 2.0x faster than glibc at 4 MiB</li>\n"
                      "<li>jemalloc: no clear difference from glibc</li>\n</ul>"),
            std::string::npos);

  // The search below is case-sensitive: it looks for the capitalised word and does not match the
  // lowercase class name of the list.
  page.verdict_lines.clear();
  EXPECT_EQ(html_page(page).find("Verdict"), std::string::npos);
}

TEST(HtmlPage, PutsEachChartInlineWithoutGnuplotsProlog) {
  SharePage page = two_heap_page();
  page.relative_svg =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
      "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n<!-- by gnuplot -->\n" +
      SVG_ELEMENT;
  const std::string html = html_page(page);
  // Caption, element and closing tag are matched as one stretch of text, so nothing may be left
  // between them and the element must arrive byte for byte. The caption tells the charts apart, as
  // both hold the same element.
  EXPECT_EQ(count_of(html, "<figcaption>Throughput of each heap</figcaption>\n" + SVG_ELEMENT +
                               "</figure>"),
            1U);
  EXPECT_EQ(count_of(html, "<figcaption>Speed relative to the baseline</figcaption>\n" +
                               SVG_ELEMENT + "</figure>"),
            1U);
  EXPECT_EQ(html.find("<?xml"), std::string::npos);
  EXPECT_EQ(html.find("<!DOCTYPE svg"), std::string::npos);
  EXPECT_EQ(html.find("<!--"), std::string::npos);
}

TEST(HtmlPage, SaysSoWhereAChartIsMissingOrNotAnSvgImage) {
  SharePage page = two_heap_page();
  // An empty string and a non-empty one without an svg element lead to different messages. The
  // element svgx begins with the same letters as svg, so looking for "<svg" alone would accept it.
  page.throughput_svg.clear();
  page.relative_svg = "<?xml version=\"1.0\"?>\n<svgx>gnuplot: cannot open font</svgx>\n";
  const std::string html = html_page(page);
  EXPECT_EQ(html.find("<svg"), std::string::npos);
  EXPECT_EQ(html.find("cannot open font"), std::string::npos);
  EXPECT_NE(html.find("<figcaption>Throughput of each heap</figcaption>\n"
                      "<p class=\"no-chart\">No chart was drawn.</p>\n</figure>"),
            std::string::npos);
  EXPECT_NE(html.find("<figcaption>Speed relative to the baseline</figcaption>\n"
                      "<p class=\"no-chart\">No chart: what was given is not an SVG image.</p>"),
            std::string::npos);
}

// The check behind "self-contained" must itself see what a browser would fetch.
struct ReferenceCase {
  std::string what;
  std::string html;
};

void PrintTo(const ReferenceCase& c, std::ostream* os) {
  *os << c.what;
}

class ExternalReferences : public testing::TestWithParam<ReferenceCase> {};

TEST_P(ExternalReferences, AreFoundInAPageThatHasOne) {
  const std::string html = html_page(two_heap_page());
  const std::size_t body = html.find("<body>") + 6;
  // The untouched page yields an empty list, as an earlier test asserts, so a non-empty one comes
  // from the inserted element.
  EXPECT_NE(external_references(html.substr(0, body) + GetParam().html + html.substr(body)),
            std::vector<std::string>{});
}

// The cases vary what a simple search could miss: an uppercase tag, single quotes, relative names
// without a scheme, href on an image element and a url() inside a style attribute. The script case
// has no address at all and still has to be reported.
INSTANTIATE_TEST_SUITE_P(
    Pages, ExternalReferences,
    testing::Values(ReferenceCase{"a style sheet", "<link rel=\"stylesheet\" href=\"style.css\">"},
                    ReferenceCase{"a script", "<SCRIPT>alert(1)</SCRIPT>"},
                    ReferenceCase{"an image", "<img src='https://example.org/chart.png'>"},
                    ReferenceCase{"an svg image by name", "<image href=\"chart.png\"/>"},
                    ReferenceCase{"a css background", "<p style=\"background: url(x.png)\">"}),
    NameFromWhat());

}  // namespace
