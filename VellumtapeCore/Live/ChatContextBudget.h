#pragma once

#include <QList>
#include <QString>

#include "VellumtapeCore/Support/TextUnicode.h"

#include <functional>

namespace vt {

// How much of the chat goes with a question: the newest messages whose texts fit, with
// the transcript, within the limit; the walk stops at the first that does not fit.
// Characters are counted as people see them (grapheme clusters).
struct ChatContextBudget {
    static constexpr qsizetype maxCharacters = 800000;

    template <typename T>
    static QList<T> trim(const QList<T>& history, const std::function<QString(const T&)>& text,
                         const QString& transcript, qsizetype limit) {
        qsizetype budget = limit - TextUnicode::graphemeCount(transcript);
        qsizetype first = history.size();
        for (qsizetype i = history.size() - 1; i >= 0; --i) {
            const qsizetype c = TextUnicode::graphemeCount(text(history[i]));
            if (budget - c < 0) break;
            budget -= c;
            first = i;
        }
        return history.mid(first);
    }
};

} // namespace vt
