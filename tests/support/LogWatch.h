#pragma once

#include "VellumtapeCore/Logging/DebugLog.h"

#include <QStringList>

namespace vt::test {

// Reads the lines the shared debug log gained since the watch was made.
class LogWatch {
public:
    LogWatch() : start_(DebugLog::shared().entries().size()) {}

    QStringList lines() const {
        QStringList out;
        const auto entries = DebugLog::shared().entries();
        for (qsizetype i = start_; i < entries.size(); ++i) out.append(entries[i].message);
        return out;
    }
    // Lines that contain `text`.
    QStringList matching(const QString& text) const {
        QStringList out;
        for (const auto& l : lines())
            if (l.contains(text)) out.append(l);
        return out;
    }
    int count(const QString& text) const { return int(matching(text).size()); }

private:
    qsizetype start_;
};

} // namespace vt::test
