// The year on one page: tables of the figures, charts drawn as inline SVG
// in black and white (hatching, line styles and markers, never a colour
// alone), the generations with their chain values, the warnings.
#include "year_page.h"

#include "paper.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>

namespace {

// ---- Numbers -----------------------------------------------------------

// A coordinate of a chart, to a tenth of its unit.
std::string At(double value) { return FixedDecimal(value, 1); }

// One decimal even for a whole number, "50.0%", unlike Rate. The rates met are written with this,
// the minimums and the axis labels with Rate.
std::string Percent(double value) { return FixedDecimal(value, 1) + "%"; }

// A whole percentage without its decimals, else with one: "50%", "12.5%".
std::string Rate(double value) {
    return FixedDecimal(value, value == std::floor(value) ? 0 : 1) + "%";
}

// Cancelled, excused and untested employees are left out of the sum, so selected can exceed
// completed without any error. The tables work out the column here rather than read it from a
// field.
int64_t Completed(const KindPeriodFigures& figures) {
    return figures.negative + figures.positive + figures.refusal;
}

// The step between the lines of an axis from 0 to at least `top`: 1, 2,
// 2.5 or 5 times a power of ten, with at most `mostSteps` steps.
double AxisStep(double top, int mostSteps, bool whole) {
    // Written as !(top > 0) so that NaN lands here as well as 0 and negatives. Infinity would keep
    // the first loop below running for ever, and 0 would drive the magnitude down to 0 and could
    // give a step of 0, which AxisTo divides by.
    if (!(top > 0) || !std::isfinite(top)) return 1;
    // The smallest step that still covers top in mostSteps steps; the result is the next round
    // number at or above it.
    const double raw = top / mostSteps;
    double magnitude = 1;
    // After the two loops magnitude <= raw < 10 * magnitude. This one does the work for a raw step
    // of 10 or more, the next for one below 1, and between the two neither runs.
    while (magnitude * 10 <= raw)
        magnitude *= 10;
    while (magnitude > raw)
        magnitude /= 10;
    // The multiples rise, so the first that reaches raw is the smallest round step. For a raw step
    // of 23 the magnitude is 10: 10 and 20 fall short and 25 is taken.
    for (double multiple : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        double step = multiple * magnitude;
        // Counts must not get an axis line at a fraction. For a raw step of 2.1, 2 is too small,
        // 2.5 is passed over here and 5 is taken; for 0.21 the candidates 0.1 to 0.5 are passed
        // over and the step is 1.
        if (whole && step != std::floor(step)) continue;
        if (step >= raw) return std::max(step, whole ? 1.0 : 0.0);
    }
    return 10 * magnitude;
}

// An axis of values from 0 to `top`, in steps.
struct Axis {
    // top is a whole number of steps and never less than one. AppendValueAxis and ValueLabelRoom
    // rely on this when they get the number of lines back from top / step, and the charts divide
    // by top.
    double top = 1;
    double step = 1;
};

Axis AxisTo(double most, int mostSteps, bool whole) {
    Axis axis;
    axis.step = AxisStep(most, mostSteps, whole);
    // Rounds up to a whole number of steps. The 1e-9 absorbs rounding error in the quotient:
    // 6.0000000000001 would otherwise become 7 and add an empty step at the top. The floor of one
    // step keeps top above 0.
    axis.top = axis.step * std::max(1.0, std::ceil(most / axis.step - 1e-9));
    return axis;
}

// ---- Charts ------------------------------------------------------------

// The size of a chart's text, in the chart's units, and about how wide a
// character of it is (digits, the widest of what the charts write).
constexpr double FontSize = 10;
// Room for labels and legends is estimated from this, as the text is not measured here. It belongs
// to a font size of 10, so the two have to change together.
constexpr double CharacterWidth = 6.2;

// The plotting area of a chart, in its units.
struct PlotArea {
    // In SVG y grows downward, so Bottom() is the larger y, and a value is placed by taking its
    // share of the height away from Bottom().
    double left, top, width, height;
    double Bottom() const { return top + height; }
    double Right() const { return left + width; }
};

// The shown text is escaped here, but anchor and extra go into the tag as they are, so they must
// be attribute text written by this code. The y is the baseline of the text; callers that want it
// centred on a line add about a third of the font size.
std::string SvgText(double x, double y, std::string_view anchor, std::string_view shown,
                    std::string_view extra = {}) {
    std::string svg = "<text x=\"" + At(x) + "\" y=\"" + At(y) + "\"";
    if (anchor != "start") svg += " text-anchor=\"" + std::string(anchor) + "\"";
    if (!extra.empty()) svg += " " + std::string(extra);
    return svg + ">" + HtmlEscaped(shown) + "</text>\n";
}

// The style is raw attribute text, not escaped.
std::string SvgLine(double x1, double y1, double x2, double y2, std::string_view style) {
    return "<line x1=\"" + At(x1) + "\" y1=\"" + At(y1) + "\" x2=\"" + At(x2) + "\" y2=\"" +
           At(y2) + "\" " + std::string(style) + "/>\n";
}

// The start of a chart: its box, scaled to the width of the page, and the
// name a reader of the page is told.
std::string SvgStart(double width, double height, std::string_view label) {
    // The box gives units and proportions but no width or height of its own, so the page's style
    // sets the size (figure svg at 100% width) and text and lines scale with it. The element is
    // left open: each chart adds the closing tag.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + At(width) + " " +
           At(height) + "\" role=\"img\" aria-label=\"" + HtmlEscaped(label) +
           "\" font-family=\"DejaVu Sans, Liberation Sans, Arial, sans-serif\" font-size=\"" +
           At(FontSize) + "\">\n";
}

// The vertical axis: a faint line at each step with its value at the left,
// and the axis itself.
void AppendValueAxis(std::string& svg, const PlotArea& area, const Axis& axis,
                     std::string (*label)(double)) {
    // Rounded, not cut: a quotient of 5.9999999 would otherwise lose the topmost line and its
    // value.
    const int steps = static_cast<int>(std::lround(axis.top / axis.step));
    for (int i = 0; i <= steps; ++i) {
        // Multiplied afresh for each line rather than added up, so that rounding errors do not
        // pile up toward the top.
        double value = axis.step * i;
        double y = area.Bottom() - area.height * value / axis.top;
        // The line at 0 gets no faint line since the solid horizontal axis drawn below lies there;
        // its value is still written.
        if (i > 0)
            svg += SvgLine(area.left, y, area.Right(), y,
                           "stroke=\"#000\" stroke-width=\"0.4\" stroke-dasharray=\"1 2\"");
        svg += SvgText(area.left - 4, y + FontSize * 0.35, "end", label(value));
    }
    svg += SvgLine(area.left, area.top, area.left, area.Bottom(),
                   "stroke=\"#000\" stroke-width=\"1\"");
    svg += SvgLine(area.left, area.Bottom(), area.Right(), area.Bottom(),
                   "stroke=\"#000\" stroke-width=\"1\"");
}

// The room the values of an axis take at its left.
double ValueLabelRoom(const Axis& axis, std::string (*label)(double)) {
    // Walks the same steps as AppendValueAxis and must be given the same label function, or the
    // room will not fit what is written.
    size_t most = 0;
    const int steps = static_cast<int>(std::lround(axis.top / axis.step));
    for (int i = 0; i <= steps; ++i)
        most = std::max(most, TextColumns(label(axis.step * i)));
    // Of the 8 units, 4 are the gap AppendValueAxis leaves between a value and the axis, and the
    // rest is margin. Three characters, as in "60%", take 8 + 18.6 = 26.6 units.
    return 8 + CharacterWidth * static_cast<double>(most);
}

std::string PercentLabel(double value) { return Rate(value); }
std::string CountLabel(double value) { return GroupedWhole(std::llround(value)); }

// A legend entry: its sample drawn by `sample` at (x, y), then its text;
// returns where the next entry may begin.
double AppendLegend(std::string& svg, double x, double y, const std::string& sample,
                    std::string_view text) {
    // The caller has already drawn the sample at the same x, up to 20 units wide, which leaves 6
    // before the text at 26. The text's width is estimated, and 16 units part it from the next
    // entry.
    svg += sample;
    svg += SvgText(x + 26, y + FontSize * 0.35, "start", text);
    return x + 26 + CharacterWidth * static_cast<double>(TextColumns(text)) + 16;
}

constexpr std::string_view MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The rate met month by month, a solid line with square markers, against
// the minimum, a dashed line across the year.
std::string RateChart(const KindYear& kind) {
    constexpr double Width = 320, Height = 180;
    // Fewer than 12 months is a year so far, and the line then stops early. More than 12 are cut
    // off, since the plot has twelve slots.
    const size_t months = std::min<size_t>(kind.monthRates.size(), 12);
    // The room above the minimum keeps its line off the top edge, and the floor of 1 gives the
    // axis a height when the minimum is 0 and no rate has been met.
    double most = std::max(kind.minimumPercent * 1.2, 1.0);
    // An infinite rate is left out here, as it would make the axis endless; yOf puts it at 0.
    for (size_t m = 0; m < months; ++m)
        if (std::isfinite(kind.monthRates[m])) most = std::max(most, kind.monthRates[m] * 1.08);
    // With a minimum of 50% and no rate above 55%, most is 60, the raw step 60 / 6 = 10, and the
    // axis runs from 0 to 60% in steps of 10.
    const Axis axis = AxisTo(most, 6, false);
    const double room = ValueLabelRoom(axis, PercentLabel);
    // The axis has to be settled first, since the left edge depends on the width of its labels.
    // The 30 units above hold the legend at y 12, the 20 below the names of the months.
    const PlotArea area{room, 30, Width - room - 8, Height - 30 - 20};
    // A rate that is no number stands at 0 rather than off the chart.
    auto yOf = [&](double percent) {
        if (!std::isfinite(percent)) percent = 0;
        // With the plot from y 30 to 160 and an axis to 60, a rate of 30% stands at 160 - 130 * 30
        // / 60 = 95. The clamp keeps a value beyond the axis on its edge.
        return area.Bottom() - area.height * std::clamp(percent, 0.0, axis.top) / axis.top;
    };
    // A twelfth of the width whatever the number of rates, so that a month keeps its place as the
    // year fills up. The half in xOf centres it in its slot.
    const double slot = area.width / 12;
    auto xOf = [&](size_t month) { return area.left + slot * (static_cast<double>(month) + 0.5); };

    const std::string minimumText =
        kind.minimumKnown ? "minimum " + Rate(kind.minimumPercent) : "no minimum known";
    std::string svg =
        SvgStart(Width, Height,
                 "The rate of " + ShownField(kind.kind) +
                     " tests met by the end of each month, against the " + minimumText);
    // The legend above the plot.
    double x = area.left;
    // The x handed back is where the entry of the minimum begins, so this entry has to come first.
    x = AppendLegend(svg, x, 12,
                     SvgLine(x, 12, x + 20, 12, "stroke=\"#000\" stroke-width=\"2\"") +
                         "<rect x=\"" + At(x + 7.5) + "\" y=\"9.5\" width=\"5\" height=\"5\"/>\n",
                     "rate met so far");
    if (kind.minimumKnown)
        AppendLegend(svg, x, 12,
                     SvgLine(x, 12, x + 20, 12,
                             "stroke=\"#000\" stroke-width=\"1.5\" stroke-dasharray=\"5 3\""),
                     minimumText);

    AppendValueAxis(svg, area, axis, PercentLabel);
    for (size_t m = 0; m < 12; ++m)
        svg += SvgText(xOf(m), area.Bottom() + 13, "middle", MonthNames[m]);
    // Drawn before the rates because SVG paints in document order: the solid line and its markers
    // then lie over the dashes where they meet.
    if (kind.minimumKnown)
        svg += SvgLine(area.left, yOf(kind.minimumPercent), area.Right(), yOf(kind.minimumPercent),
                       "stroke=\"#000\" stroke-width=\"1.5\" stroke-dasharray=\"5 3\"");
    // This also guards the index months - 1 below, which would wrap round to a huge number for 0
    // months.
    if (months > 0) {
        std::string points;
        for (size_t m = 0; m < months; ++m)
            points += (m ? " " : "") + At(xOf(m)) + "," + At(yOf(kind.monthRates[m]));
        // Without fill="none" the shape under the line would be filled black, the SVG default.
        svg += "<polyline points=\"" + points +
               "\" fill=\"none\" stroke=\"#000\" stroke-width=\"2\"/>\n";
        // The 2.5 centres the 5-unit square on its point. In the first month the line has a single
        // point and shows nothing, so the marker alone carries the rate.
        for (size_t m = 0; m < months; ++m)
            svg += "<rect x=\"" + At(xOf(m) - 2.5) + "\" y=\"" + At(yOf(kind.monthRates[m]) - 2.5) +
                   "\" width=\"5\" height=\"5\"/>\n";
        // The last rate's value beside its marker, above it where there is room.
        const double last = kind.monthRates[months - 1];
        const std::string lastText = Percent(last);
        const double half = CharacterWidth * static_cast<double>(TextColumns(lastText)) / 2;
        // The text is centred on its marker but pushed inward near the ends, so that a label for
        // January does not cross the axis nor one for December leave the plot.
        double labelX = std::clamp(xOf(months - 1), area.left + half + 2, area.Right() - half);
        double labelY = yOf(last) - 7;
        // A baseline less the font size is about the top of the text. If that would reach above
        // the plot, toward the legend, the label goes under the marker: for a marker at y 40 and a
        // plot top of 30, the baseline 33 gives 23, so it moves to 57.
        if (labelY - FontSize < area.top) labelY = yOf(last) + 7 + FontSize;
        svg += SvgText(labelX, labelY, "middle", lastText, "font-weight=\"bold\"");
    } else {
        svg += SvgText(area.left + area.width / 2, area.top + area.height / 2, "middle",
                       "no tests recorded yet");
    }
    return svg + "</svg>\n";
}

// The most bars the chart of draw counts shows: beyond, the counts are put
// together in ranges of times drawn.
constexpr size_t MostBars = 40;

// A bar of the chart: the times drawn from..to, the employees and the
// expected ones.
struct CountBar {
    // Both ends are included, so a bar for a single count has from equal to to, which is how the
    // labels tell the two cases apart.
    size_t from = 0, to = 0;
    int64_t employees = 0;
    double expected = 0;
};

// Index k of both lists means "drawn k times". The lists may differ in length, so each is checked
// against its own size.
std::vector<CountBar> CountBars(const DrawCounts& counts) {
    size_t end = 0; // after the last count worth a bar
    for (size_t k = 0; k < counts.employees.size(); ++k)
        if (counts.employees[k] > 0) end = std::max(end, k + 1);
    // One employee is enough for a bar, but an expectation must reach half an employee. That cuts
    // the long tail of tiny chances, as the expected list has an entry for each possible number of
    // draws.
    for (size_t k = 0; k < counts.expected.size(); ++k)
        if (counts.expected[k] >= 0.5) end = std::max(end, k + 1);
    // Counts per bar, rounded up: 40 counts give 1, while 41 give (41 + 39) / 40 = 2 and so 21
    // bars. With end 0 the width is 0 too, but the loop below then does not run and the list comes
    // back empty.
    const size_t width = (end + MostBars - 1) / MostBars;
    std::vector<CountBar> bars;
    for (size_t from = 0; from < end; from += width) {
        // The last bar is cut at the end: for 41 counts in twos it covers 40 alone.
        CountBar bar{from, std::min(from + width, end) - 1, 0, 0};
        for (size_t k = bar.from; k <= bar.to; ++k) {
            if (k < counts.employees.size()) bar.employees += counts.employees[k];
            // One value that is no number would spoil the bar's sum and the height of the whole
            // axis, so it is skipped.
            if (k < counts.expected.size() && std::isfinite(counts.expected[k]))
                bar.expected += counts.expected[k];
        }
        bars.push_back(bar);
    }
    return bars;
}

// How many times each employee was drawn, hatched bars, against what
// chance predicts, open circles on a dashed line.
std::string DrawCountChart(const DrawCounts& counts) {
    constexpr double Width = 640, Height = 180;
    const std::vector<CountBar> bars = CountBars(counts);
    // Has to come before the slot is worked out, which divides by the number of bars.
    if (bars.empty()) return "<p>Nobody was drawn in the year.</p>\n";
    double most = 1;
    for (const CountBar& bar : bars)
        most = std::max({most, static_cast<double>(bar.employees), bar.expected});
    // Whole steps, as employees are counted. For a highest bar of 100 the raw step is 105 / 5 =
    // 21, the step 25 and the top 125.
    const Axis axis = AxisTo(most * 1.05, 5, true);
    // The extra 14 units make room for the word "employees", which stands upright at x 12, left of
    // the values.
    const double room = ValueLabelRoom(axis, CountLabel) + 14;
    // The 36 units below hold two lines of text: the counts 13 under the axis and the caption 30
    // under it.
    const PlotArea area{room, 30, Width - room - 8, Height - 30 - 36};
    auto yOf = [&](double value) {
        return area.Bottom() - area.height * std::clamp(value, 0.0, axis.top) / axis.top;
    };
    const double slot = area.width / static_cast<double>(bars.size());
    auto xOf = [&](size_t i) { return area.left + slot * static_cast<double>(i); };

    std::string svg = SvgStart(Width, Height,
                               "How many employees were drawn how many times in the year, "
                               "against the binomial expectation");
    // The pattern's id counts for the whole HTML page, not just this chart, so a second chart of
    // this sort on the page would need another id. userSpaceOnUse keeps the hatching equally dense
    // whatever the size of a bar.
    svg += "<defs><pattern id=\"hatch\" patternUnits=\"userSpaceOnUse\" width=\"5\" height=\"5\" "
           "patternTransform=\"rotate(45)\"><rect width=\"5\" height=\"5\" fill=\"#fff\"/>"
           "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"5\" stroke=\"#000\" stroke-width=\"1.6\"/>"
           "</pattern></defs>\n";
    double x = area.left;
    x = AppendLegend(svg, x, 12,
                     "<rect x=\"" + At(x + 4) +
                         "\" y=\"6\" width=\"12\" height=\"12\" "
                         "fill=\"url(#hatch)\" stroke=\"#000\" stroke-width=\"0.8\"/>\n",
                     "employees drawn so many times");
    AppendLegend(
        svg, x, 12,
        SvgLine(x, 12, x + 20, 12,
                "stroke=\"#000\" stroke-width=\"1.2\" stroke-dasharray=\"4 3\"") +
            "<circle cx=\"" + At(x + 10) +
            "\" cy=\"12\" r=\"3.2\" fill=\"#fff\" stroke=\"#000\" stroke-width=\"1.2\"/>\n",
        "expected by chance (binomial)");

    AppendValueAxis(svg, area, axis, CountLabel);
    // Turned about its own anchor, so the point in rotate() must stay the same as the x and y of
    // the text, or the word swings away from its place.
    svg += SvgText(12, area.top + area.height / 2, "middle", "employees",
                   "transform=\"rotate(-90 12 " + At(area.top + area.height / 2) + ")\"");
    // Left free on both sides of a bar: 3 units for a slot of 20, while a slot of 60 would give 9
    // and is held to 4.
    const double gap = std::min(slot * 0.15, 4.0);
    for (size_t i = 0; i < bars.size(); ++i) {
        const double y = yOf(static_cast<double>(bars[i].employees));
        svg += "<rect x=\"" + At(xOf(i) + gap) + "\" y=\"" + At(y) + "\" width=\"" +
               At(slot - 2 * gap) + "\" height=\"" + At(area.Bottom() - y) +
               "\" fill=\"url(#hatch)\" stroke=\"#000\" stroke-width=\"0.8\"/>\n";
    }
    std::string points;
    for (size_t i = 0; i < bars.size(); ++i)
        points += (i ? " " : "") + At(xOf(i) + slot / 2) + "," + At(yOf(bars[i].expected));
    svg += "<polyline points=\"" + points +
           "\" fill=\"none\" stroke=\"#000\" stroke-width=\"1.2\" stroke-dasharray=\"4 3\"/>\n";
    // After the bars and the dashed line, so that the white inside of the circles covers both and
    // the circles stay readable over the hatching.
    for (size_t i = 0; i < bars.size(); ++i)
        svg += "<circle cx=\"" + At(xOf(i) + slot / 2) + "\" cy=\"" + At(yOf(bars[i].expected)) +
               "\" r=\"3.2\" fill=\"#fff\" stroke=\"#000\" stroke-width=\"1.2\"/>\n";

    // The times drawn under the bars, as many as there is room for.
    std::vector<std::string> labels;
    size_t widest = 0;
    for (const CountBar& bar : bars) {
        labels.push_back(bar.from == bar.to
                             ? std::to_string(bar.from)
                             : std::to_string(bar.from) + "-" + std::to_string(bar.to));
        widest = std::max(widest, labels.back().size());
    }
    // The widest label sets the spacing for all, with 6 units between neighbours.
    const double labelRoom = CharacterWidth * static_cast<double>(widest) + 6;
    // The number of slots a label needs, rounded up. Two-digit labels need 2 * 6.2 + 6 = 18.4
    // units, so with slots of 14 every second bar is labelled. The label room is above 0, so this
    // is at least 1 and the loop below moves on.
    const size_t every = static_cast<size_t>(std::ceil(labelRoom / slot));
    for (size_t i = 0; i < bars.size(); i += every)
        svg += SvgText(xOf(i) + slot / 2, area.Bottom() + 13, "middle", labels[i]);
    svg += SvgText(area.left + area.width / 2, area.Bottom() + 30, "middle",
                   "times drawn in the year");
    return svg + "</svg>\n";
}

// ---- Tables ------------------------------------------------------------

// The year page's own style: the charts side by side, each kept whole on
// a page, and the generations' table in columns of set widths.
constexpr std::string_view YearStyle =
    R"(table.figures { font-size: 8pt; }
table.figures th, table.figures td { padding-left: 1mm; padding-right: 1mm; }
table.figures tr.kind th { border-bottom: none; padding-top: 1.5mm; }
table.figures tr.year td { font-weight: bold; border-top: 0.75pt solid #000; }
.charts { display: grid; grid-template-columns: repeat(auto-fit, minmax(80mm, 1fr)); gap: 3mm 6mm; }
figure { margin: 0; break-inside: avoid; }
figure svg { display: block; width: 100%; height: auto; }
figcaption { font-weight: bold; font-size: 8.5pt; margin-bottom: 0.5mm; }
table.generations { table-layout: fixed; font-size: 7.5pt; line-height: 1.15; }
table.generations th, table.generations td { padding: 0.2mm 1mm; }
table.generations td.hex { font-size: 7pt; }
ul.warnings { margin: 1mm 0; padding-left: 5mm; }
)";

std::string OrNone(const std::string& text) {
    return text.empty() ? "not named" : ShownField(text);
}

// What the minimums are, per kind: "drug 50%, alcohol 10%".
std::string Minimums(const YearPage& page) {
    std::string text;
    for (const KindYear& kind : page.kinds)
        text += (text.empty() ? "" : ", ") + ShownField(kind.kind) + " " +
                (kind.minimumKnown ? Rate(kind.minimumPercent) : "none known");
    return text.empty() ? "none" : text;
}

std::string Capitalised(std::string shown) {
    // Changes a to z only. A first letter beyond ASCII is several bytes in UTF-8 and is left as it
    // is, since changing one byte would break it.
    if (!shown.empty() && shown[0] >= 'a' && shown[0] <= 'z')
        shown[0] = static_cast<char>(shown[0] - 'a' + 'A');
    return shown;
}

void AppendFacts(std::string& html, const YearPage& page) {
    // The label is escaped here, but the cell goes in as finished markup with its own td, as the
    // one for the chain value shows.
    auto fact = [&](std::string_view label, const std::string& cell) {
        html += "<tr><th>" + HtmlEscaped(label) + "</th>" + cell + "</tr>\n";
    };
    html += "<table class=\"facts\">\n";
    fact("Program", HtmlCell(OrNone(page.program)));
    fact("Minimum rates", HtmlCell(Minimums(page) + (page.minimumSource.empty()
                                                         ? std::string()
                                                         : "; " + ShownField(page.minimumSource))));
    fact("Generations", HtmlCell(GroupedWhole(static_cast<int64_t>(page.generations.size()))));
    fact("Last chain value",
         "<td class=\"hex\">" + HtmlBreakableWord(ShownField(page.lastChain)) + "</td>");
    fact("Made from", HtmlCell(ShownField(page.madeFrom)));
    html += "</table>\n";
}

// A column of a table of figures: its heading, and whether it holds
// numbers, set to the right.
struct FigureColumn {
    // Headings are written into the table unescaped, so they must be plain literals. A column
    // counts as numeric unless told otherwise, which is why only the text columns carry a false.
    std::string_view heading;
    bool number = true;
};

// A table of figures under its heading, up to its body.
void AppendFiguresStart(std::string& html, std::string_view heading,
                        std::initializer_list<FigureColumn> columns) {
    // Leaves table and tbody open. The caller adds rows with one cell for each column, in the same
    // order, and closes both.
    html += "<h2>" + std::string(heading) + "</h2>\n<table class=\"figures\">\n<thead><tr>";
    for (const FigureColumn& column : columns)
        html +=
            (column.number ? "<th class=\"n\">" : "<th>") + std::string(column.heading) + "</th>";
    html += "</tr></thead>\n<tbody>\n";
}

void AppendTotals(std::string& html, const YearPage& page) {
    AppendFiguresStart(html, "The year",
                       {{"Kind", false},
                        {"Average pool"},
                        {"Selected"},
                        {"Tests completed"},
                        {"Rate met"},
                        {"Minimum"},
                        {"Against the minimum", false}});
    for (const KindYear& kind : page.kinds) {
        const KindPeriodFigures& year = kind.year;
        // The unknown minimum is asked about first: a shortfall of 0 would otherwise read as "met"
        // where there is nothing to meet.
        std::string verdict = !kind.minimumKnown   ? "no minimum known"
                              : year.shortfall > 0 ? "short by " + GroupedWhole(year.shortfall) +
                                                         (year.shortfall == 1 ? " test" : " tests")
                                                   : "met";
        html += "<tr>" + HtmlCell(Capitalised(ShownField(kind.kind))) +
                HtmlCell(FixedDecimal(year.averagePool, 2), CellForm::Number) +
                HtmlCell(GroupedWhole(year.selected), CellForm::Number) +
                HtmlCell(GroupedWhole(Completed(year)), CellForm::Number) +
                HtmlCell(Percent(year.ratePercent), CellForm::Number) +
                HtmlCell(kind.minimumKnown ? Rate(kind.minimumPercent) : "-", CellForm::Number) +
                HtmlCell(verdict) + "</tr>\n";
    }
    html += "</tbody>\n</table>\n";
}

// Each kind's periods and its year, one table for all kinds, each kind
// under a line of its own.
void AppendPeriods(std::string& html, const YearPage& page) {
    // Kept under a name because its size also sets the colspan of the kind's line, which so
    // follows when a column is added. The cells written by row must be kept in step by hand: the
    // period, the average pool, eight counts, the rate and the shortfall make the twelve.
    const std::initializer_list<FigureColumn> columns = {
        {"Period", false}, {"Average pool"}, {"Selected"},  {"Negative"},
        {"Positive"},      {"Refusal"},      {"Completed"}, {"Cancelled"},
        {"Excused"},       {"Not tested"},   {"Rate met"},  {"Short"}};
    AppendFiguresStart(html, "By period", columns);
    auto row = [&](const KindPeriodFigures& f, bool isYear) {
        html += isYear ? "<tr class=\"year\">" : "<tr>";
        html += HtmlCell(ShownField(f.period)) +
                HtmlCell(FixedDecimal(f.averagePool, 2), CellForm::Number);
        for (int64_t count : {f.selected, f.negative, f.positive, f.refusal, Completed(f),
                              f.cancelled, f.excused, f.notTested})
            html += HtmlCell(GroupedWhole(count), CellForm::Number);
        html += HtmlCell(Percent(f.ratePercent), CellForm::Number) +
                HtmlCell(GroupedWhole(f.shortfall), CellForm::Number) + "</tr>\n";
    };
    for (const KindYear& kind : page.kinds) {
        html += "<tr class=\"kind\"><th colspan=\"" + std::to_string(columns.size()) + "\">" +
                HtmlEscaped(Capitalised(ShownField(kind.kind))) + " tests</th></tr>\n";
        for (const KindPeriodFigures& period : kind.periods)
            row(period, false);
        // The year is its own set of figures, not a sum made here, and comes last so that it reads
        // as the total line of its kind.
        row(kind.year, true);
    }
    html += "</tbody>\n</table>\n";
}

void AppendMisRows(std::string& html, const YearPage& page) {
    AppendFiguresStart(
        html, "Random tests for the MIS report",
        {{"Kind", false}, {"Results"}, {"Negative"}, {"Positive"}, {"Refusal"}, {"Cancelled"}});
    for (const KindYear& kind : page.kinds) {
        const KindPeriodFigures& year = kind.year;
        html += "<tr>" + HtmlCell(Capitalised(ShownField(kind.kind)));
        // Cancelled tests stand beside the results and are not part of them: 90 negatives, 3
        // positives and 2 refusals with 4 cancelled give 95 results.
        for (int64_t count :
             {Completed(year), year.negative, year.positive, year.refusal, year.cancelled})
            html += HtmlCell(GroupedWhole(count), CellForm::Number);
        html += "</tr>\n";
    }
    html += "</tbody>\n</table>\n";
}

// "2026-03-31T09:15:02+02:00" free to break after its date.
std::string BreakableTime(const std::string& drawnAt) {
    std::string shown = ShownField(drawnAt);
    size_t t = shown.find('T');
    if (t == std::string::npos) return HtmlEscaped(shown);
    // The T stays with the date. The two halves are escaped apart so that the break mark between
    // them remains markup.
    return HtmlEscaped(shown.substr(0, t + 1)) + "<wbr>" + HtmlEscaped(shown.substr(t + 1));
}

void AppendGenerations(std::string& html, const YearPage& page) {
    html += "<h2>Generations</h2>\n";
    if (page.generations.empty()) {
        html += "<p>None in the year.</p>\n";
        return;
    }
    // The methods, each named once under the table and by its number in it.
    std::vector<std::string> methods;
    // Keeps the methods in the order they first appear, so M1 is the method of the first
    // generation listed.
    for (const YearPageGeneration& generation : page.generations)
        if (std::find(methods.begin(), methods.end(), generation.method) == methods.end())
            methods.push_back(generation.method);
    html += "<p class=\"note\">";
    for (size_t i = 0; i < methods.size(); ++i)
        html += (i ? "; " : "") + std::string("M") + std::to_string(i + 1) + ": " +
                HtmlField(methods[i]);
    html += ". Seed: system, taken from the system at the draw; given, given for the draw, so "
            "that its list could be worked out before it was drawn.</p>\n";
    // The chain value takes two lines of 32 digits, the time two of its date
    // and its hour; the rest one line.
    html += "<table class=\"generations\">\n<colgroup><col style=\"width: 4%\">"
            "<col style=\"width: 14%\"><col style=\"width: 8%\"><col style=\"width: 11%\">"
            "<col style=\"width: 7%\"><col style=\"width: 10%\"><col style=\"width: 7%\">"
            "<col style=\"width: 8%\"><col></colgroup>\n"
            "<thead><tr><th class=\"n\">No.</th><th>Drawn at</th><th>Kind</th>"
            "<th class=\"n\">Pool</th><th class=\"n\">Asked</th><th class=\"n\">Drawn</th>"
            "<th>Seed</th><th>Method</th><th>Chain value</th></tr></thead>\n<tbody>\n";
    int64_t number = 0;
    for (const YearPageGeneration& generation : page.generations) {
        // The search always finds its method, as the list was gathered from these same
        // generations. The position counts from 0 and the name shown from M1.
        size_t method = static_cast<size_t>(
            std::find(methods.begin(), methods.end(), generation.method) - methods.begin());
        html += "<tr><td class=\"n\">" + GroupedWhole(++number) + "</td><td>" +
                BreakableTime(generation.drawnAt) + "</td><td>" + HtmlField(generation.kind) +
                (generation.makeUp ? " make-up" : "") + "</td><td class=\"n\">" +
                GroupedWhole(generation.pool) + "</td><td class=\"n\">" +
                HtmlField(generation.amountAsked) + "</td><td class=\"n\">" +
                GroupedWhole(generation.drawn) + "</td><td>" +
                (generation.seedGiven ? "<b>given</b>" : "system") + "</td><td>M" +
                std::to_string(method + 1) + "</td><td class=\"hex\">" +
                HtmlBreakableWord(ShownField(generation.chain)) + "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n";
}

} // namespace

// The sections go into one string in the order they are read. Each Append function opens and
// closes its own markup, so a section can be moved or dropped without touching the others.
std::string YearPageHtml(const YearPage& page) {
    const std::string title = "Random testing in " + ShownField(page.year);
    const std::string footer =
        title + (page.organisation.empty() ? std::string() : ", " + ShownField(page.organisation));
    std::string html = HtmlPageStart(title, footer, YearStyle);
    if (!page.organisation.empty())
        html += "<p class=\"organisation\">" + HtmlField(page.organisation) + "</p>\n";
    html += "<h1>" + HtmlEscaped(title) + "</h1>\n";
    AppendFacts(html, page);
    AppendTotals(html, page);
    html += "<h2>Warnings</h2>\n";
    if (page.warnings.empty()) {
        html += "<p>None.</p>\n";
    } else {
        html += "<ul class=\"warnings\">\n";
        for (const std::string& warning : page.warnings)
            html += "<li>" + HtmlField(warning) + "</li>\n";
        html += "</ul>\n";
    }
    html += "<h2>The rate met, month by month</h2>\n<div class=\"charts\">\n";
    for (const KindYear& kind : page.kinds)
        html += "<figure><figcaption>" + HtmlEscaped(Capitalised(ShownField(kind.kind))) +
                " tests</figcaption>\n" + RateChart(kind) + "</figure>\n";
    html += "</div>\n";
    AppendPeriods(html, page);
    AppendMisRows(html, page);

    html += "<h2>How often each employee was drawn</h2>\n<figure><figcaption>" +
            HtmlEscaped(Capitalised(ShownField(page.drawCounts.counted))) + "</figcaption>\n" +
            DrawCountChart(page.drawCounts) + "</figure>\n";

    AppendGenerations(html, page);

    html += HtmlPageEnd();
    return html;
}

// Treats the generations as independent, each with its own chance of drawing a given employee. The
// result has one entry more than there are generations, entry k being the employees expected to be
// drawn k times; with no generations everyone is at 0.
std::vector<double> ExpectedDrawCounts(int64_t employees, const std::vector<double>& chances) {
    // The chance of each number of draws, one generation at a time.
    std::vector<double> chance(chances.size() + 1, 0.0);
    // Before the first generation it is certain that nobody has been drawn.
    chance[0] = 1;
    for (size_t g = 0; g < chances.size(); ++g) {
        const double p = std::clamp(chances[g], 0.0, 1.0);
        // Downward, because entry k needs the old value of entry k - 1. Going upward would count
        // one generation's draw again and again. Entry g + 1 is still 0 here, as g generations
        // cannot draw anyone more than g times.
        for (size_t k = g + 1; k > 0; --k)
            chance[k] = chance[k] * (1 - p) + chance[k - 1] * p;
        // No entry lies below 0 to add from, and it comes after the loop because entry 1 needs the
        // old value. For chances 0.5 and 0.2 the list goes from 1, 0, 0 to 0.5, 0.5, 0 and then to
        // 0.4, 0.5, 0.1.
        chance[0] *= 1 - p;
    }
    // The chances add up to 1, so the expected numbers add up to the employees: 100 of them with
    // the chances above give 40, 50 and 10.
    for (double& expected : chance)
        expected *= static_cast<double>(employees);
    return chance;
}
