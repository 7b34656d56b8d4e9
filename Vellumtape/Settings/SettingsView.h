#pragma once

#include <QPointer>
#include <QScrollArea>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace vt {

class AppState;
class Preferences;

class ExperimentsSection;
class GlobalHotKeys;
class HotkeysSection;
class RecordingModeChoice;
class SettingsQuestions;
class SettingsModel;

// The content of the settings window: one scrolling form of eight sections in a fixed
// order (account, recording mode, general, recorded files, post-processing, shortcuts,
// experiments, help). It shows the model, edits it (the model's observers then run the
// owner's actions) and calls the model's callbacks from its buttons. The preview switch
// is bound to its preference directly; the rewind the mode's card teaches is the
// program's state.
class SettingsView : public QScrollArea {
    Q_OBJECT
public:
    SettingsView(SettingsModel& model, GlobalHotKeys& hotKeys, Preferences& prefs, const AppState& state,
                 QWidget* parent = nullptr);

    // Who answers the mode cards' and the shortcuts' questions; `questions` outlives the
    // view; none: the modal questions.
    void setQuestions(SettingsQuestions* questions);

    // The section boxes in order (for tests and the window's checks).
    QList<QGroupBox*> sections() const { return sections_; }

    // Controls, for tests.
    QLabel* emailLabel() const { return email_; }
    QPushButton* signOutButton() const { return signOut_; }
    QCheckBox* launchAtLoginSwitch() const { return launchAtLogin_; }
    QCheckBox* autoInstallSwitch() const { return autoInstall_; }
    QCheckBox* previewSwitch() const { return preview_; }
    QLabel* previewCaption() const { return previewCaption_; }
    QCheckBox* usageStatsSwitch() const { return usageStats_; }
    QComboBox* retentionPicker() const { return retention_; }
    QWidget* locationRow() const { return locationRow_; }
    QLabel* locationLabel() const { return location_; }
    QLabel* earlierLabel() const { return earlier_; }
    QPushButton* changeLocationButton() const { return changeLocation_; }
    QWidget* sizeRow() const { return sizeRow_; }
    QLabel* sizeLabel() const { return size_; }
    QPushButton* openStorageButton() const { return openStorage_; }
    QPushButton* emptyArchiveButton() const { return emptyArchive_; }
    QGroupBox* archiveSection() const { return archive_; }
    RecordingModeChoice* modeChoice() const { return modeChoice_; }
    HotkeysSection* hotkeysSection() const { return hotkeys_; }
    ExperimentsSection* experimentsSection() const { return experiments_; }
    QPushButton* guideButton() const { return guide_; }
    QPushButton* debugLogButton() const { return debugLog_; }

signals:
    // The post-processing sheet (prompts and workflows) was asked for, over `parent`.
    void addonsRequested(QWidget* parent);

private:
    void sync();
    QGroupBox* addSection(const QString& header);

    SettingsModel& model_;
    QList<QGroupBox*> sections_;
    QLabel* email_ = nullptr;
    QPushButton* signOut_ = nullptr;
    RecordingModeChoice* modeChoice_ = nullptr;
    QCheckBox* launchAtLogin_ = nullptr;
    QCheckBox* autoInstall_ = nullptr;
    QCheckBox* preview_ = nullptr;
    QLabel* previewCaption_ = nullptr;
    QCheckBox* usageStats_ = nullptr;
    QGroupBox* archive_ = nullptr;
    QComboBox* retention_ = nullptr;
    QWidget* locationRow_ = nullptr;
    QLabel* location_ = nullptr;
    QLabel* earlier_ = nullptr;
    QPushButton* changeLocation_ = nullptr;
    QWidget* sizeRow_ = nullptr;
    QLabel* size_ = nullptr;
    QPushButton* openStorage_ = nullptr;
    QPushButton* emptyArchive_ = nullptr;
    HotkeysSection* hotkeys_ = nullptr;
    ExperimentsSection* experiments_ = nullptr;
    QPushButton* guide_ = nullptr;
    QPushButton* debugLog_ = nullptr;
    QWidget* form_ = nullptr;
};

} // namespace vt
