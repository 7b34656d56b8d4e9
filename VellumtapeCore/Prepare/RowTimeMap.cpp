#include "VellumtapeCore/Prepare/RowTimeMap.h"

#include <algorithm>

namespace vt {

RowTimeMap::RowTimeMap(TimeRange row, double height, const QList<std::pair<double, double>>& lines) {
    anchors_.append({0, row.lower});
    for (const auto& [y, t] : lines) {
        const Anchor last = anchors_.last();
        const double y2 = std::min(std::max(y, last.y), height);
        if (y2 > last.y) anchors_.append({y2, std::min(std::max(t, last.t), row.upper)});
    }
    anchors_.append({std::max(height, anchors_.last().y), row.upper});
}

double RowTimeMap::time(double atY) const {
    const double total = anchors_.last().y;
    const double y = atY >= 0 ? std::min(atY, total) : std::min(0.0, total);
    for (qsizetype k = 1; k < anchors_.size(); ++k) {
        const Anchor& a = anchors_[k - 1];
        const Anchor& b = anchors_[k];
        if (y > b.y) continue;
        if (b.y - a.y > 0) return a.t + (y - a.y) / (b.y - a.y) * (b.t - a.t);
        return b.t;
    }
    return anchors_.last().t;
}

std::optional<double> RowTimeMap::fraction(double of) const {
    const double total = anchors_.last().y;
    if (total <= 0 || of < anchors_.first().t || of > anchors_.last().t) return std::nullopt;
    for (qsizetype k = 1; k < anchors_.size(); ++k) {
        const Anchor& a = anchors_[k - 1];
        const Anchor& b = anchors_[k];
        if (of > b.t) continue;
        const double y = b.t - a.t > 0 ? a.y + (of - a.t) / (b.t - a.t) * (b.y - a.y) : a.y;
        return y / total;
    }
    return 1.0;
}

QList<double> RowTimeMap::times(double stride, double height) const {
    const qsizetype n = stride > 0 ? qsizetype(height / stride) : 0;
    const qsizetype m = std::max<qsizetype>(n, 1);
    QList<double> result;
    result.reserve(m + 1);
    for (qsizetype i = 0; i <= m; ++i) result.append(time(std::min(double(i) * stride, anchors_.last().y)));
    return result;
}

} // namespace vt
