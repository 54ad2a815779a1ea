// Painting the trend picture: shading, band, mean line, marks, then the axes.
#include "trend_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>

namespace tessaro::trend {

namespace {

constexpr double kMarkPx = 5.0; // size of the OL triangles
constexpr double kDotPx = 2.0;  // radius of a reading joined to nothing

// Collects flagged ranges as horizontal pixel spans; add extends the last span when a range starts
// within half a pixel of its end, so neighbouring flagged columns shade as one block. Only the
// last span is checked, so only ranges added one after another merge.
void paint_low_battery(QPainter& p, const TrendPicture& pic, const TrendColours& c) {
    const auto& cols = pic.envelope.columns;
    const double left = pic.plot.left();
    std::vector<std::pair<double, double>> spans;
    auto add = [&](double a, double b) {
        if (!spans.empty() && a <= spans.back().second + 0.5)
            spans.back().second = std::max(spans.back().second, b);
        else
            spans.emplace_back(a, b);
    };
    for (size_t i = 0; i < cols.size(); ++i) {
        const EnvelopeColumn& col = cols[i];
        const double x = left + col.x;
        // A low-battery reading stands until the next one it is joined to.
        if (i > 0 && col.joined && (pic.envelope.columns[i - 1].summary.flags & kLowBattery) &&
            !cols[i - 1].outside)
            add(left + cols[i - 1].x, x);
        // Each flagged column gets at least a 1-px stripe centred on its x; when the next column
        // is joined to it, the shade runs on to that column's x.
        if ((col.summary.flags & kLowBattery) && !col.outside) add(x - 0.5, x + 0.5);
    }
    // Each span fills the plot's full height and is at least one pixel wide.
    for (const auto& [a, b] : spans)
        p.fillRect(QRectF(QPointF(a, pic.plot.top()), QPointF(std::max(b, a + 1), pic.plot.bottom())), c.low_battery);
}

void paint_data(QPainter& p, const TrendPicture& pic, const TrendColours& c) {
    const auto& cols = pic.envelope.columns;
    const double left = pic.plot.left();
    // The band: one vertical stroke per column holding more than one value.
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen band(c.band, 1.0);
    band.setCosmetic(true);
    p.setPen(band);
    for (const EnvelopeColumn& col : cols) {
        // Columns with fewer than two values have no spread to draw.
        if (col.summary.valued < 2 || col.outside) continue;
        // With antialiasing off, flooring x and adding 0.5 puts the cosmetic 1-px stroke on a
        // pixel centre, so it stays one crisp pixel wide.
        const double x = left + std::floor(col.x);
        p.drawLine(QLineF(x + 0.5, pic.y_of(col.summary.max), x + 0.5, pic.y_of(col.summary.min)));
    }
    // The mean line, broken at gaps and at readings without a value.
    p.setRenderHint(QPainter::Antialiasing, true);
    QPen line(c.line, 1.0);
    line.setCosmetic(true);
    p.setPen(line);
    p.setBrush(c.line);
    QPolygonF chain;
    auto flush = [&] {
        // A chain of one point has no segment, so it is drawn as a filled dot of radius kDotPx,
        // and only when inside the plot.
        if (chain.size() == 1) {
            if (pic.plot.contains(chain.front())) p.drawEllipse(chain.front(), kDotPx, kDotPx);
        } else if (chain.size() > 1) {
            p.drawPolyline(chain);
        }
        chain.clear();
    };
    for (const EnvelopeColumn& col : cols) {
        // The chain ends only where a column is not joined to the one before; a column without a
        // value adds no point but leaves the chain going.
        if (!col.joined) flush();
        if (col.summary.valued == 0) continue;
        chain << QPointF(left + col.x, pic.y_of(col.summary.mean()));
    }
    flush();
    p.setBrush(Qt::NoBrush);

    // Overload at the top edge; where the time goes backwards, a dashed line.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(c.overload);
    double last_mark = -1e9;
    for (const EnvelopeColumn& col : cols) {
        if (!(col.summary.flags & kOverload) || col.outside) continue;
        const double x = left + col.x;
        // A mark under 1 px from the last drawn one is skipped; last_mark starts far left, so the
        // first is always drawn.
        if (x - last_mark < 1.0) continue;
        last_mark = x;
        const double top = pic.plot.top();
        // A downward triangle 2 × kMarkPx wide and 1.6 × kMarkPx (8 px) deep, hanging from the top
        // edge.
        p.drawPolygon(QPolygonF({QPointF(x - kMarkPx, top), QPointF(x + kMarkPx, top), QPointF(x, top + kMarkPx * 1.6)}));
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen dashed(c.backwards, 1.0, Qt::DashLine);
    dashed.setCosmetic(true);
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    for (const EnvelopeColumn& col : cols) {
        if (!(col.summary.flags & kBackwards) || col.outside) continue;
        const double x = left + col.x;
        p.drawLine(QLineF(x, pic.plot.top(), x, pic.plot.bottom()));
    }
}

void paint_axes(QPainter& p, const TrendPicture& pic, const TrendColours& c, const QFontMetricsF& fm) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(c.ink);
    p.setBrush(Qt::NoBrush);
    p.drawRect(pic.plot);
    const double lh = pic.line_height;
    // Value labels left of the plot, the unit above them.
    for (const ValueTick& t : pic.value.ticks) {
        const double y = pic.y_of(t.amperes);
        p.drawLine(QLineF(pic.plot.left() - 4, y, pic.plot.left(), y));
        // The box runs from the picture's left to 6 px short of the plot, right-aligned, so each
        // label ends just before its 4-px stub.
        const QRectF box(pic.target.left(), y - lh / 2, pic.plot.left() - pic.target.left() - 6, lh);
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, t.label);
    }
    p.drawText(QRectF(pic.target.left(), pic.plot.top() - lh - 4, pic.plot.left() - pic.target.left() - 6, lh),
               Qt::AlignRight | Qt::AlignBottom, pic.value.unit);
    if (!pic.title.isEmpty())
        p.drawText(QRectF(pic.plot.left(), pic.target.top() + 2, pic.plot.width(), lh), Qt::AlignLeft | Qt::AlignTop,
                   fm.elidedText(pic.title, Qt::ElideMiddle, pic.plot.width()));
    // Time labels under the plot, dates under them; a label that would overlap the one before is left out.
    const double row1 = pic.plot.bottom() + 4, row2 = row1 + lh + 2;
    std::vector<const TimeTick*> shown;
    std::vector<double> xs, widths;
    for (const TimeTick& t : pic.time.ticks) {
        const double x = pic.x_of(t.t_ms);
        // Ticks within half a pixel outside the plot edges still count, so a tick at t0 or t1 is
        // not lost to rounding.
        if (x < pic.plot.left() - 0.5 || x > pic.plot.right() + 0.5) continue;
        shown.push_back(&t);
        xs.push_back(x);
        widths.push_back(fm.horizontalAdvance(t.label));
    }
    // Labels wider than the step allowed for: every second (fifth, ...) one, evenly.
    const int stride = label_stride(xs, widths, fm.horizontalAdvance(QStringLiteral("  ")));
    double free_from = -1e9;
    for (size_t i = 0; i < shown.size(); ++i) {
        const TimeTick& t = *shown[i];
        const double x = xs[i];
        p.drawLine(QLineF(x, pic.plot.bottom(), x, pic.plot.bottom() + 4));
        // Every tick gets its stub; only every stride-th tick gets a label.
        if (i % static_cast<size_t>(stride) != 0) continue;
        const double w = widths[i];
        // The label is centred on its tick but clamped inside the picture; free_from skips any
        // label starting within two spaces of the last one drawn.
        const double l = std::clamp(x - w / 2, pic.target.left(), pic.target.right() - w);
        if (l < free_from) continue;
        p.drawText(QRectF(l, row1, w + 1, lh), Qt::AlignLeft | Qt::AlignTop, t.label);
        free_from = l + w + fm.horizontalAdvance(QStringLiteral("  "));
    }
    free_from = -1e9;
    for (const DateMark& d : pic.time.dates) {
        // A mark left of the plot is moved to its left edge, and one near the right end is pulled
        // in so its text fits.
        const double x = std::max(pic.x_of(d.t_ms), pic.plot.left());
        const double w = fm.horizontalAdvance(d.label);
        const double l = std::min(x, pic.target.right() - w);
        if (l < free_from) continue;
        p.drawText(QRectF(l, row2, w + 1, lh), Qt::AlignLeft | Qt::AlignTop, d.label);
        free_from = l + w + fm.horizontalAdvance(QStringLiteral("   "));
    }
}

} // namespace

TrendPicture paint_trend(QPainter& p, const QRectF& target, const Recording& rec, const TrendRequest& request,
                         const QFont& font, const TrendColours& colours) {
    p.save();
    p.setFont(font);
    // Metrics for the paint device; their average character width and height go into trend_picture
    // for the layout.
    const QFontMetricsF fm(font, p.device());
    TrendPicture pic = trend_picture(rec, request, target, fm.averageCharWidth(), fm.height());
    p.fillRect(target, colours.background);
    // Grid lines under the data.
    QPen grid(colours.grid, 1.0);
    grid.setCosmetic(true);
    p.setPen(grid);
    // Grid first, so shading, data and marks paint over it.
    for (const ValueTick& t : pic.value.ticks) p.drawLine(QLineF(pic.plot.left(), pic.y_of(t.amperes), pic.plot.right(), pic.y_of(t.amperes)));
    for (const TimeTick& t : pic.time.ticks) {
        const double x = pic.x_of(t.t_ms);
        if (x >= pic.plot.left() && x <= pic.plot.right()) p.drawLine(QLineF(x, pic.plot.top(), x, pic.plot.bottom()));
    }
    // Only the data is clipped to the plot; restoring before paint_axes lets labels fall outside
    // it, and the outer save/restore returns the painter as it came.
    p.save();
    p.setClipRect(pic.plot);
    paint_low_battery(p, pic, colours);
    paint_data(p, pic, colours);
    if (rec.size() == 0) {
        p.setPen(colours.ink);
        p.drawText(pic.plot, Qt::AlignCenter, QStringLiteral("No readings"));
    }
    p.restore();
    paint_axes(p, pic, colours, fm);
    p.restore();
    return pic;
}

} // namespace tessaro::trend
