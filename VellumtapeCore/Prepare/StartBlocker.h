#pragma once

#include <QString>
#include <QStringList>

namespace vt {

// Why a capture cannot start, with the sentence shown in the range window's footer.
class StartBlocker {
public:
    enum class Kind {
        selectedChannelsSilent, // names(): unselected streams that do have signal (may be empty)
        tooLong,                // seconds(): the selected time
        noChannelSelected,
    };

    static StartBlocker selectedChannelsSilent(QStringList names) { return {Kind::selectedChannelsSilent, std::move(names), 0}; }
    static StartBlocker tooLong(double seconds) { return {Kind::tooLong, {}, seconds}; }
    static StartBlocker noChannelSelected() { return {Kind::noChannelSelected, {}, 0}; }

    Kind kind() const { return kind_; }
    const QStringList& names() const { return names_; }
    double seconds() const { return seconds_; }
    QString message() const;

    // "N초", "N분", "N시간" or "N시간 M분" of a rounded number of seconds.
    static QString durationText(double seconds);

    friend bool operator==(const StartBlocker&, const StartBlocker&) = default;

private:
    StartBlocker(Kind kind, QStringList names, double seconds)
        : kind_(kind), names_(std::move(names)), seconds_(seconds) {}
    Kind kind_;
    QStringList names_;
    double seconds_;
};

} // namespace vt
