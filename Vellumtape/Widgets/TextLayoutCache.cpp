/*
 * Draws wrapped text from layouts kept by text and width, and builds one only when that pair is
 * first met. Each draw stamps its entry from a running counter, and the stamps decide which
 * entries go when the cache is full. The font is not part of the key, so all entries belong to the
 * current font.
 */
#include "Vellumtape/Widgets/TextLayoutCache.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vt {

bool TextLayoutCache::handedToPainter(const QString& text) {
    for (const QChar c : text)
        if (c == u'\n' || c == u'\t' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    return false;
}

TextLayoutCache::TextLayoutCache(const QFont& font, qsizetype capacity) : font_(font), capacity_(std::max<qsizetype>(1, capacity)) {}

void TextLayoutCache::setFont(const QFont& font) {
    // Setting an equal font keeps the layouts; a different one must drop them all, as a lookup
    // could not tell old from new.
    if (font == font_) return;
    font_ = font;
    clear();
}

void TextLayoutCache::clear() { entries_.clear(); }

void TextLayoutCache::draw(QPainter& painter, const QRectF& rect, const QString& text) {
    if (text.isEmpty()) return;
    // Kept lines are laid out left to right; a right-to-left text or painter is the
    // painter's to lay out.
    const Qt::LayoutDirection direction = painter.layoutDirection();
    if (handedToPainter(text) || direction == Qt::RightToLeft || (direction == Qt::LayoutDirectionAuto && text.isRightToLeft())) {
        painter.save();
        painter.setFont(font_);
        painter.drawText(rect, Qt::TextWordWrap, text);
        painter.restore();
        return;
    }
    const double width = std::max(0.0, rect.width());
    Key key{text, width};
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        // Trimming comes before the insertion, so the count never passes the capacity: at 160 it
        // falls to 80, then the new entry makes 81.
        if (qsizetype(entries_.size()) >= capacity_) trim();
        it = entries_.emplace(std::move(key), Entry{wrap(font_, text, width), 0}).first;
    }
    Entry& entry = it->second;
    entry.used = ++clock_;
    // Lines that overflow the rectangle (a word wider than it, more lines than fit) are cut
    // at its edges, as the painter cuts them.
    const QSizeF size = entry.text.size;
    // Clipping is set up only when needed; the common case skips the save and restore.
    const bool overflows = rect.width() < size.width() || rect.height() < size.height();
    if (overflows) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    entry.text.layout->draw(&painter, rect.topLeft());
    if (overflows) painter.restore();
}

TextLayoutCache::Wrapped TextLayoutCache::wrap(const QFont& font, const QString& text, double width) {
    auto layout = std::make_unique<QTextLayout>(text, font);
    layout->setCacheEnabled(true); // drawn, or its lines read, again
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout->setTextOption(option);
    const double leading = QFontMetricsF(font).leading();
    double height = -leading;
    double widest = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        height = std::ceil(height + leading);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout->endLayout();
    // Without any line the height would still be minus the leading, so it is held at 0.
    return {std::move(layout), QSizeF(widest, std::max(0.0, height))};
}

void TextLayoutCache::trim() {
    // Drop the least recently drawn half, so a trim runs once per many draws.
    const size_t keep = size_t(capacity_ / 2);
    if (entries_.size() <= keep) return;
    if (keep == 0) {
        entries_.clear();
        return;
    }
    std::vector<quint64> uses;
    uses.reserve(entries_.size());
    for (const auto& [key, entry] : entries_) uses.push_back(entry.used);
    // Stamps are unique, so the cut is exact: of 160 entries with 80 to keep, index 80 in sorted
    // order is the oldest stamp that stays, and the 80 below it are erased.
    const auto cut = uses.begin() + std::ptrdiff_t(uses.size() - keep);
    std::nth_element(uses.begin(), cut, uses.end());
    const quint64 oldestKept = *cut;
    std::erase_if(entries_, [oldestKept](const auto& item) { return item.second.used < oldestKept; });
}

} // namespace vt
