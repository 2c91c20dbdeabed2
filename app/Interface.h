#pragma once

#include <QIcon>
#include <QMainWindow>
#include <QString>

#include <memory>

class QAction;
class QCheckBox;
class QDialog;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;

namespace Vortel {
class AlternativeDial;
class ComboThing;
class DragLabel;
class DraggableProgressBar;
class VersionCheck;
}

namespace TAVO {

class Processor;
struct PitchParts;
class QThingProgressReporter;
class TapTempo;
class TempoCandidates;

// The program's main window: it opens one file into the processor, polls it
// while it loads or plays, and turns the dials and boxes into the processor's
// time ratio, pitch scale and options, keeping every control in step. It also
// saves the processed file, shows help and about, and switches appearance.
// GUI thread only; the processor's playEnded() and the update check's signal
// arrive queued.
class Interface : public QMainWindow
{
    Q_OBJECT

public:
    explicit Interface(Processor *processor, QWidget *parent = nullptr);
    ~Interface() override;

    // Opens a local path or a "file:" URL; any other kind of URL is refused.
    // Refused while a save runs.
    void openFile(QString path);

    // Renders the loaded file with the current settings into path, under a
    // modal progress dialog, or driving bar when one is given. True when the
    // file was written completely; false on failure (reported in a box), on
    // cancel, and while another save runs.
    bool saveTo(QString path, QProgressBar *bar, bool forDrag);

    // True while a save or drag export runs: Open, drops, Save As, drag
    // export and batch are refused then, since a save lets events run at
    // every progress report and an open would free the blocks it reads.
    bool isSaving() const;

    // The widget's font at 0.8 times its size, never below 1.
    static void scaleWidgetFont(QWidget *widget);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // Quitting during a save cancels it, so the file left is a valid shorter one.
    void closeEvent(QCloseEvent *event) override;

public slots:
    void open();
    void save();
    void batch();
    void help();
    void helpBatch();
    void about();
    void rewind();
    void play();
    void pause();
    void jumpToProportion(float proportion);
    void togglePlay();
    void toggleLoop();
    void speedChange(int position);
    void speedDoubleClicked();
    void bpmFromChange(double from);
    void bpmToChange(double to);
    void tapTempoPressed();
    void bpmMenuButtonClicked();
    void bpmMenuTriggered();
    void durToChange(double seconds);
    void pitchCentsSpinChange(int cents);
    void pitchSemisChange(int semitones);
    void pitchSemisDoubleClicked();
    void pitchSemisSpinChange(int semitones);
    void pitchOctsSpinChange(int octaves);
    void formantChanged(bool on);
    void pitchOptChanged(int index);
    void crispOptChanged(int index);
    void stereoOptChanged(int index);
    void toggleExtras();
    void dragClicked();
    void dragExportCancelled();
    void timerElapsed();
    void setStylesheet(int scheme);
    void setupTempoMenuFromCurrent();
    void newerVersionFound(QString version);
    void startPollingEvents();
    void stopPollingEvents();
    void helpClicked();

private:
    friend struct InterfaceTestAccess;

    // Construction, in the order the constructor runs them.
    void buildMenus();
    void buildControls();
    void buildDials();
    void buildLayout();

    // Opening and the controls that say whether a file is held.
    void setFileControlsEnabled(bool enabled);
    void applyControlStates();
    // The play button's icon, tooltip and checked state for the processor's
    // playing state, whatever toggled it.
    void showPlayState();
    void showOpenFailure(const QString &path, const QString &reason);
    // Puts the play position on the bar now, not at the next poll.
    void showPlayPosition();

    // Ratio and pitch.
    int64_t sourceFrames() const;
    double sourceDuration() const;
    void showFileLength();
    void setTimeRatio(double ratio, QWidget *cause);
    void updateRatioWidgets(QWidget *cause);
    void setRatioBox(QDoubleSpinBox *box, double value);
    void updatePitchScaleFromWidgets();
    void updatePitchWidgets(QWidget *cause);
    void updatePitchDialCaptions();
    void pitchDialStepped(int steps);
    void showPitchParts(const PitchParts &parts);

    // Tempo.
    void estimateTempo();
    void rebuildTempoMenu(float current);
    void setSourceTempoKeepingTarget(double from);
    double getLastSourceTempo(float defaultTempo) const;
    void setLastSourceTempo(float tempo);

    // Help and about.
    void showHelp(bool batchPage);
    void showAbout();
    // Closing the main window ends the program: the help window and every
    // other window of ours close with it, so that none keeps it running.
    void closeOtherWindows();

    Processor *m_processor = nullptr;

    Vortel::AlternativeDial *m_speedDial = nullptr;
    QDoubleSpinBox *m_bpmFrom = nullptr;
    QDoubleSpinBox *m_bpmTo = nullptr;
    QPushButton *m_bpmLock = nullptr;
    QPushButton *m_tapTempo = nullptr;
    QPushButton *m_bpmMenuButton = nullptr;
    // No parent, so that it pops up as a menu of its own; owned here.
    std::unique_ptr<QMenu> m_bpmMenu;
    QLineEdit *m_durFrom = nullptr;
    QDoubleSpinBox *m_durTo = nullptr;
    Vortel::AlternativeDial *m_pitchDial = nullptr;
    QSpinBox *m_pitchCents = nullptr;
    QSpinBox *m_pitchSemis = nullptr;
    QSpinBox *m_pitchOcts = nullptr;
    QCheckBox *m_formant = nullptr;
    Vortel::ComboThing *m_crispness = nullptr;
    Vortel::ComboThing *m_stereo = nullptr;
    Vortel::ComboThing *m_appearance = nullptr;
    QPushButton *m_openButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_batchButton = nullptr;
    QPushButton *m_playButton = nullptr;
    QPushButton *m_loopButton = nullptr;
    QIcon m_playIcon;
    Vortel::DraggableProgressBar *m_playProgress = nullptr;
    QPushButton *m_dragButton = nullptr;
    Vortel::DragLabel *m_dragLabel = nullptr;
    QProgressBar *m_dragProgress = nullptr;
    QFrame *m_extras = nullptr;
    QLabel *m_extrasBar = nullptr;
    QTimer *m_timer = nullptr;
    QMenu *m_helpMenu = nullptr;
    QAction *m_openAction = nullptr;
    QAction *m_saveAction = nullptr;
    QDialog *m_helpDialog = nullptr;

    // The candidate tempi and the estimator's own tempo.
    std::unique_ptr<TempoCandidates> m_tempoCandidates;
    std::unique_ptr<TapTempo> m_tapTempoClock;

    // The target tempo as the ratio and the source tempo make it, before the
    // box rounds it to 0.1 bpm: a new source tempo with the lock on scales R
    // by the ratio of the tempos only when it is divided by this.
    double m_targetTempo = 120.0;

    int m_schemeIndex = 0;
    int m_compactWidth = 0;
    bool m_dragExportCancelled = false;
    bool m_tooLargeShown = false;
    // The duration boxes show the decoded length, not the one the file stated.
    bool m_durationFinal = false;
    bool m_hasFile = false;
    bool m_newerVersionShown = false;
    QThingProgressReporter *m_reporter = nullptr;
    std::unique_ptr<Vortel::VersionCheck> m_versionCheck;
};

}
