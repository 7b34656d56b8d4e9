#pragma once

#include <QFont>
#include <QHash>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <unordered_map>

class QPainter;
class QRectF;

namespace vt {

// Word-wrapped texts of one font, laid out once per width and drawn again from the kept
// lines. A painted list draws the same visible texts on every frame (playback moves the
// current row, a scroll moves them all); shaping each again is most of such a frame.
// Draws exactly what QPainter::drawText with Qt::TextWordWrap draws from a rectangle's top
// left; texts with line ends or tabs, and right-to-left ones, are handed to drawText itself.
// Keeps the most recently drawn texts up to its capacity.
class TextLayoutCache {
public:
    explicit TextLayoutCache(const QFont& font = QFont(), qsizetype capacity = 160);

    void setFont(const QFont& font);
    const QFont& font() const { return font_; }
    // Draws the text wrapped to the rectangle's width in the painter's pen, as drawText(rect,
    // Qt::TextWordWrap, text) would.
    void draw(QPainter& painter, const QRectF& rect, const QString& text);
    void clear();
    qsizetype size() const { return qsizetype(entries_.size()); }

    // A text laid out in lines wrapped at word boundaries to the width, stacked as the
    // painter stacks them (each on a whole pixel below the previous one and its leading),
    // with its widest line and the lines' height.
    struct Wrapped {
        std::unique_ptr<QTextLayout> layout;
        QSizeF size;
    };
    static Wrapped wrap(const QFont& font, const QString& text, double width);
    // Texts with line ends or tabs, which the painter turns into something else before it
    // wraps them: they are drawn and measured by the painter itself.
    static bool handedToPainter(const QString& text);

private:
    struct Key {
        QString text;
        double width;
        bool operator==(const Key& other) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const { return qHashMulti(0, key.text, key.width); }
    };
    struct Entry {
        Wrapped text;
        quint64 used = 0;
    };
    void trim();

    QFont font_;
    qsizetype capacity_;
    quint64 clock_ = 0;
    std::unordered_map<Key, Entry, KeyHash> entries_;
};

} // namespace vt
