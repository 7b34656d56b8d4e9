#pragma once

#include <QString>

#include <functional>

namespace vt {

// A notice for the user: a title and its text, in Korean, shown as plain text. The core
// decides what a notice says; the application shows it.
struct Notice {
    QString title;
    QString text;
    friend bool operator==(const Notice&, const Notice&) = default;
};

// Where notices go: the application's notice box, or a test's list.
using NoticeTeller = std::function<void(const Notice&)>;

} // namespace vt
