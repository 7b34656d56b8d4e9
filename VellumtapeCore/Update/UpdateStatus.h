#pragma once

#include "VellumtapeCore/Update/UpdateInfo.h"

#include <QString>

namespace vt {

// The self-update's state as the status item shows it.
struct UpdateStatus {
    enum class Kind { upToDate, available, installing, unavailable, idle, checking };
    Kind kind = Kind::idle;
    // upToDate: the tag the source reported; installing: the tag; unavailable: the reason;
    // available: why the last try to install it failed (a full disk, a download cut off),
    // else empty.
    QString text;
    UpdateInfo info; // available
    QString hint;    // available with a problem: what the user can do before trying again
    int percent = -1; // installing: how much of the archive has come, while it downloads

    static UpdateStatus upToDate(QString tag) { return {Kind::upToDate, std::move(tag), {}, {}, -1}; }
    static UpdateStatus available(UpdateInfo info, QString problem = {}, QString hint = {}) {
        return {Kind::available, std::move(problem), std::move(info), std::move(hint), -1};
    }
    static UpdateStatus installing(QString tag, int percent = -1) {
        return {Kind::installing, std::move(tag), {}, {}, percent};
    }
    static UpdateStatus unavailable(QString reason) { return {Kind::unavailable, std::move(reason), {}, {}, -1}; }
    static UpdateStatus idle() { return {}; }
    static UpdateStatus checking() { return {Kind::checking, {}, {}, {}, -1}; }
    bool operator==(const UpdateStatus&) const = default;
};

} // namespace vt
