#pragma once

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Update/ChainedReleaseFetcher.h"
#include "VellumtapeCore/Update/UpdateCoordinator.h"
#include "tests/support/Await.h"
#include "tests/support/UpdateWorld.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

// The update coordinator over a release server and a git repository of its own, as the
// tests of the coordinator and of its menu use it.
namespace vt::test {

struct Event {
    UsageEventKind kind;
    UsageAttrs attrs;
    bool operator==(const Event&) const = default;
};

// The work a restart would lose: what the test's flag says.
struct BusyFlag : RestartWork {
    explicit BusyFlag(const bool& busy) : busy(busy) {}
    bool wouldLoseWork() const override { return busy; }
    const bool& busy;
};

// A release source that asks the test for each check's fetcher.
struct TestReleaseSource : UpdateCoordinator::ReleaseSource {
    std::function<std::shared_ptr<const ReleaseInfoFetching>()> make;
    std::shared_ptr<const ReleaseInfoFetching> releaseFetcher() const override { return make(); }
};

class UpdateCoordinatorTest : public UpdateWorld {
protected:
    TestReleaseSource releases;
    QString repo;
    std::unique_ptr<UpdateCoordinator> coordinator;
    QList<Event> events;
    QList<UpdateStatus> userResults;
    QList<QUrl> opened;
    bool busy = false;

    void SetUp() override {
        UpdateWorld::SetUp();
        makeCoordinator();
    }
    void makeCoordinator(UpdateInstaller::Options o = {}) {
        if (o.installedAppPath.isEmpty()) o = options();
        coordinator = std::make_unique<UpdateCoordinator>(preferences, std::make_shared<UpdateInstaller>(o));
        // The release server's API first, then the tags of a local repository.
        coordinator->setReleaseSource(&releases);
        releases.make = [this]() -> std::shared_ptr<const ReleaseInfoFetching> {
            const QString remote = repo.isEmpty() ? dir.filePath(QStringLiteral("missing.git")) : repo;
            return std::make_shared<ChainedReleaseFetcher>(QList<std::shared_ptr<const ReleaseInfoFetching>>{
                api(), std::make_shared<GitRemoteTagFetcher>(QStringList{remote}, QStringLiteral("git"))});
        };
        QObject::connect(coordinator.get(), &UpdateCoordinator::usageRecorded, coordinator.get(),
                         [this](UsageEventKind k, const UsageAttrs& a) { events.append({k, a}); });
        QObject::connect(coordinator.get(), &UpdateCoordinator::openURLRequested, [this](const QUrl& url) { opened << url; });
        QObject::connect(coordinator.get(), &UpdateCoordinator::userInitiatedResult,
                         [this](const UpdateStatus& s) { userResults << s; });
        coordinator->setRestartWork(std::make_shared<BusyFlag>(busy));
        coordinator->timing.freeMomentMs = 20;
    }
    UpdateStatus checked(bool userInitiated) {
        coordinator->check(userInitiated);
        EXPECT_TRUE(spinUntil([this] { return coordinator->status().kind != UpdateStatus::Kind::checking; }));
        return coordinator->status();
    }
    bool settled() {
        return spinUntil([this] { return coordinator->status().kind != UpdateStatus::Kind::installing; }, 60000);
    }
    // Version 1.1.0 holding a megabyte of random bytes (its archive is about as large).
    void publishAMegabyteRelease() {
        QByteArray payload(1024 * 1024, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(payload.data()), payload.size() / 4);
        publish(QStringLiteral("1.1.0"), key, payload);
    }
};

} // namespace vt::test
