/*
 * Stands in for the range window by turning a request into an outcome without any user input.
 * Starting commits that outcome to the request's services and then reports the close; cancelling
 * reports the close alone.
 */
#include "tests/core/doubles/HeadlessPrepareWindow.h"

#include "VellumtapeCore/Config/Preferences.h"

namespace vt {

PrepareWindowFactory HeadlessPrepareWindow::factory() {
    return [](PrepareRequest request) { return std::make_unique<HeadlessPrepareWindow>(std::move(request)); };
}

PrepareModel::Outcome HeadlessPrepareWindow::outcome() const {
    PrepareModel::Outcome outcome;
    const PrepareModel::Source& source = request_.source;
    outcome.channels = ChannelSelection{true, true};
    outcome.parameters = TranscriptionParameters::make({}, {}, Preferences::shared());
    // Without a drag the selection runs from 0 to the plan's total duration.
    outcome.selection = source.isDrag() ? source.range : TimeRange{0, source.plan.totalDuration};
    outcome.selections = {outcome.selection};
    return outcome;
}

void HeadlessPrepareWindow::begin() {
    if (finished_) return;
    // Set before the calls out, so a nested begin or cancel does nothing.
    finished_ = true;
    if (request_.services) request_.services->commit(outcome());
    close();
}

void HeadlessPrepareWindow::cancel() {
    if (finished_) return;
    finished_ = true;
    close();
}

void HeadlessPrepareWindow::close() {
    auto services = request_.services; // the owner may let this window go
    if (services) services->closed();
}

} // namespace vt
