#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QLabel;
class QPushButton;
class QWidget;

namespace vt {

// The text styles the send sheets share: plain text always.
struct SendSheetStyle {
    static QLabel* headline(const QString& text, QWidget* parent);
    // Caption size in the secondary colour; wraps.
    static QLabel* caption(const QString& text, QWidget* parent);
    static QLabel* body(const QString& text, QWidget* parent);
    // Makes a sheet of fixed width at least as tall as its content at that width, wrapped
    // texts included, and that tall.
    static void fitToContent(QWidget* sheet);
    // An editor sheet's "취소" (rejects the sheet) and its default button, "추가" for a new
    // entry or "저장", appended to `row`; returns the default button.
    static QPushButton* addCancelAndSave(QDialog* sheet, QBoxLayout* row, bool adding);
    // A sheet's bottom row with "닫기" at the trailing end, which rejects the sheet.
    static void addCloseRow(QDialog* sheet, QBoxLayout* column);
};

} // namespace vt
