// Finding a ruled grid in a picture: long ruling lines of each orientation,
// measured along the skew of the scan (up to two degrees), then merged cells
// wherever the ink along a separator is too thin to be a rule.

#include "tables/tabledata.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Detection works on a picture no larger than this; finer scans add nothing.
constexpr int kWorkWidth = 1400;
constexpr int kWorkHeight = 1800;

constexpr int kRuleInk = 109; // gray level at or below which a pixel votes for a rule
constexpr int kSeparatorInk = 134; // gray level at or below which a separator counts as inked
constexpr double kPeakShare = 0.48; // a rule runs over at least this share of the extent
constexpr double kRunShare = 0.35; // neighbouring bins of a thick rule
constexpr double kMergeShare = 0.18;
constexpr double kDoubleRuleGap = 5.0;
// The skew is found by trying slopes this far apart: at 1,400 pixels along,
// a rule drifts at most a third of a pixel from the tried line.
constexpr double kSlopeStep = 0.001;
constexpr int kSlopeSteps = 35; // ±0.035 px per px, two degrees
constexpr double kMinCellPt = 2.0;

struct RuleLines {
    QList<double> positions; // ascending, pixels across the lines
    double slope = 0; // offset across the lines per pixel along them
};

struct InkPoint {
    int along;
    int across;
};

RuleLines rules(const QImage &gray, bool horizontal)
{
    const int along = horizontal ? gray.width() : gray.height();
    const int bins = horizontal ? gray.height() : gray.width();
    // Line by line along the rules, each line's ink in ascending order across.
    std::vector<InkPoint> ink;
    for (int a = 0; a < along; ++a) {
        for (int c = 0; c < bins; ++c) {
            const int x = horizontal ? a : c;
            const int y = horizontal ? c : a;
            if (gray.constScanLine(y)[x] <= kRuleInk)
                ink.push_back({ a, c });
        }
    }

    const double peak = kPeakShare * along;
    const double run = kRunShare * along;
    RuleLines best;
    double bestScore = 0;
    int bestStep = 0;
    std::vector<int> votes(size_t(std::max(bins, 0)));
    std::vector<int> both(size_t(std::max(bins, 0)));
    // How far along bins t and t + 1 hold ink between them: a thin rule
    // turned by the scan steps from one bin to the next on its way, and
    // neither bin alone holds most of it.
    std::vector<int> covered(size_t(std::max(bins, 0)));
    for (int k = -kSlopeSteps; k <= kSlopeSteps; ++k) {
        const double s = k * kSlopeStep;
        std::fill(votes.begin(), votes.end(), 0);
        std::fill(both.begin(), both.end(), 0);
        int lineAlong = -1;
        long lineBin = -2;
        for (const InkPoint &p : ink) {
            const long t = std::lround(p.across - (p.along - along * 0.5) * s);
            if (t < 0 || t >= bins)
                continue;
            ++votes[size_t(t)];
            if (p.along == lineAlong && t == lineBin + 1)
                ++both[size_t(lineBin)];
            lineAlong = p.along;
            lineBin = t;
        }
        for (int t = 0; t < bins; ++t)
            covered[size_t(t)] = t + 1 < bins
                ? votes[size_t(t)] + votes[size_t(t + 1)] - both[size_t(t)]
                : votes[size_t(t)];

        QList<double> positions;
        double score = 0;
        for (int m = 0; m < bins;) {
            if (covered[size_t(m)] < peak) {
                ++m;
                continue;
            }
            int first = m;
            while (first > 0 && covered[size_t(first - 1)] >= run)
                --first;
            int last = m;
            while (last + 1 < bins && covered[size_t(last + 1)] >= run)
                ++last;
            int strongest = votes[size_t(first)];
            for (int b = first + 1; b <= last + 1 && b < bins; ++b)
                strongest = std::max(strongest, votes[size_t(b)]);
            // Pair t stands for bins t and t + 1: the run's middle is half a
            // bin further on.
            const double position = (first + last + 1) / 2.0;
            // A second rule right beside the first is a double rule: one line.
            if (positions.isEmpty() || position - positions.last() > kDoubleRuleGap)
                positions.append(position);
            score += double(strongest) * strongest;
            m = last + 1;
        }

        if (positions.size() >= 2
            && (score > bestScore || (score == bestScore && std::abs(k) < std::abs(bestStep)))) {
            bestScore = score;
            bestStep = k;
            best.positions = positions;
            best.slope = s;
        }
    }
    return best;
}

int roundHalfAway(double v)
{
    return int(std::lround(v));
}

bool inked(const QImage &gray, int x, int y)
{
    return x >= 0 && y >= 0 && x < gray.width() && y < gray.height()
        && gray.constScanLine(y)[x] <= kSeparatorInk;
}

struct Grid {
    const QImage &gray;
    const RuleLines &v;
    const RuleLines &h;
    double halfW() const { return gray.width() / 2.0; }
    double halfH() const { return gray.height() / 2.0; }

    // Whether a separator is drawn: vertical or horizontal rule `line`
    // between the rules of the other orientation at `from` and `to`.
    bool separatorDrawn(bool vertical, int line, double from, double to) const
    {
        const RuleLines &rule = vertical ? v : h;
        const double half = vertical ? halfH() : halfW();
        int sampled = 0;
        int hits = 0;
        const int end = int(std::floor(to - 3));
        for (int t = int(std::ceil(from + 3)); t < end; ++t) {
            const int at = roundHalfAway(rule.positions[line] + (t - half) * rule.slope);
            ++sampled;
            for (int d = -2; d <= 2; ++d) {
                if (vertical ? inked(gray, at + d, t) : inked(gray, t, at + d)) {
                    ++hits;
                    break;
                }
            }
        }
        return sampled == 0 || double(hits) / sampled >= kMergeShare;
    }

    // The largest upright rectangle (pixels, y down) inside the four skewed
    // lines around rows i0..i1 and columns j0..j1.
    QRectF innerRect(int i0, int i1, int j0, int j1) const
    {
        const double dxTop = (h.positions[i0] - halfH()) * v.slope;
        const double dxBottom = (h.positions[i1 + 1] - halfH()) * v.slope;
        const double dyLeft = (v.positions[j0] - halfW()) * h.slope;
        const double dyRight = (v.positions[j1 + 1] - halfW()) * h.slope;
        const double left = v.positions[j0] + std::max(dxTop, dxBottom);
        const double right = v.positions[j1 + 1] + std::min(dxTop, dxBottom);
        const double top = h.positions[i0] + std::max(dyLeft, dyRight);
        const double bottom = h.positions[i1 + 1] + std::min(dyLeft, dyRight);
        return QRectF(QPointF(left, top), QPointF(right, bottom));
    }
};

// The picture shrunk by a whole factor, each pixel the darkest of those it
// stands for: a thin rule stays as dark as it was, where smoothing would
// grey it below the ink level of a rule.
QImage darkestOf(const QImage &gray, int factor)
{
    if (factor <= 1)
        return gray;
    const int w = (gray.width() + factor - 1) / factor;
    const int h = (gray.height() + factor - 1) / factor;
    QImage out(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar *row = out.scanLine(y);
        std::fill(row, row + w, uchar(255));
        for (int sy = y * factor; sy < std::min(gray.height(), (y + 1) * factor); ++sy) {
            const uchar *src = gray.constScanLine(sy);
            for (int x = 0; x < gray.width(); ++x)
                row[x / factor] = std::min(row[x / factor], src[x]);
        }
    }
    return out;
}

int root(const std::vector<int> &parent, int cell)
{
    while (parent[size_t(cell)] != cell)
        cell = parent[size_t(cell)];
    return cell;
}

} // namespace

TableData TableData::detect(const QImage &picture, QRectF area)
{
    if (picture.isNull() || !(area.width() > 0) || !(area.height() > 0))
        return {};
    const int factor = std::max({ 1, (picture.width() + kWorkWidth - 1) / kWorkWidth,
        (picture.height() + kWorkHeight - 1) / kWorkHeight });
    const QImage work = darkestOf(picture.convertToFormat(QImage::Format_Grayscale8), factor);

    const RuleLines v = rules(work, false);
    const RuleLines h = rules(work, true);
    const int nv = int(v.positions.size());
    const int nh = int(h.positions.size());
    if (nv < 2 || nv > 41 || nh < 2 || nh > 101 || (nv - 1) * (nh - 1) > 400)
        return {};

    TableData t;
    t.area = area;
    t.rows = nh - 1;
    t.columns = nv - 1;
    t.cells.resize(qsizetype(t.rows) * t.columns);
    const int cols = t.columns;
    std::vector<int> parent(size_t(t.cells.size()));
    for (size_t g = 0; g < parent.size(); ++g)
        parent[g] = int(g);

    const Grid grid { work, v, h };
    const QList<double> &hp = h.positions;
    const QList<double> &vp = v.positions;
    for (int i = 0; i < t.rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            if (j + 1 < cols && !grid.separatorDrawn(true, j + 1, hp[i], hp[i + 1]))
                parent[size_t(root(parent, i * cols + j + 1))] = root(parent, i * cols + j);
            if (i + 1 < t.rows && !grid.separatorDrawn(false, i + 1, vp[j], vp[j + 1]))
                parent[size_t(root(parent, (i + 1) * cols + j))] = root(parent, i * cols + j);
        }
    }

    // A working pixel stands for `factor` pixels of the picture each way.
    const double sx = area.width() * factor / picture.width();
    const double sy = area.height() * factor / picture.height();
    const double centre = (factor - 1) / 2.0;
    for (int g = 0; g < int(parent.size()); ++g) {
        if (parent[size_t(g)] != g)
            continue;
        int i0 = t.rows, i1 = -1, j0 = cols, j1 = -1, count = 0;
        for (int c = 0; c < int(parent.size()); ++c) {
            if (root(parent, c) != g)
                continue;
            i0 = std::min(i0, c / cols);
            i1 = std::max(i1, c / cols);
            j0 = std::min(j0, c % cols);
            j1 = std::max(j1, c % cols);
            ++count;
        }
        // A merge that is not a full rectangle (an L, say) is no grid we can edit.
        if (count != (i1 - i0 + 1) * (j1 - j0 + 1))
            return {};
        const int a = i0 * cols + j0;
        for (int c = 0; c < int(parent.size()); ++c) {
            if (root(parent, c) == g)
                t.cells[c].anchor = a;
        }
        TableCell &anchor = t.cells[a];
        anchor.rowSpan = i1 - i0 + 1;
        anchor.colSpan = j1 - j0 + 1;

        const QRectF px
            = grid.innerRect(i0, i1, j0, j1).translated(centre / factor, centre / factor);
        const double width = px.width() * sx - 2;
        const double height = px.height() * sy - 2;
        if (!(width >= kMinCellPt) || !(height >= kMinCellPt))
            return {};
        anchor.rect = QRectF(area.x() + px.left() * sx + 1,
            area.y() + area.height() - px.bottom() * sy + 1, width, height);
    }

    t.detected = true;
    t.sampleBackgrounds(picture);
    return t;
}
