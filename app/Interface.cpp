// Building the main window: menus, controls, dials, layout, connections,
// the poll timer, the stored appearance and the update check.

#include "Interface.h"
#include "InterfacePrivate.h"

#include "DialogCentring.h"
#include "NumberBoxKeys.h"
#include "Processor.h"
#include "QThingProgressReporter.h"
#include "TapTempo.h"
#include "TempoCandidates.h"
#include "VersionCheck.h"

#include "widgets/AlternativeDial.h"
#include "widgets/ComboThing.h"
#include "widgets/DragLabel.h"
#include "widgets/DraggableProgressBar.h"
#include "widgets/PlaySpeedRangeMapper.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>

namespace TAVO {

namespace {

// Makes the bold, left-aligned heading that starts a row in the extras boxes; weight 75 is Qt's
// bold.
QLabel *sectionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font = label->font();
    font.setWeight(75);
    label->setFont(font);
    return label;
}

// Right-aligned so that connecting words such as "from" and "to" sit against the control after
// them.
QLabel *connectorLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Makes an icon-only flat button capped at 20 by 20 pixels. Icon path and object name are Latin-1
// literals.
QPushButton *smallFlatButton(const char *icon, const char *objectName, QWidget *parent)
{
    auto *button = new QPushButton(QIcon(QString::fromLatin1(icon)), QString(), parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setFlat(true);
    button->setMaximumSize(20, 20);
    return button;
}

// Gives the widget a grid with the same margin on all four sides.
QGridLayout *gridOn(QWidget *widget, int margin, int spacing)
{
    auto *grid = new QGridLayout(widget);
    grid->setContentsMargins(margin, margin, margin, margin);
    grid->setSpacing(spacing);
    return grid;
}

}

// With CustomizeWindowHint, only the listed hints apply: title, system menu, minimise and close,
// so the window gets no maximise button.
Interface::Interface(Processor *processor, QWidget *parent)
    : QMainWindow(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                              | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint),
      m_processor(processor),
      m_tempoCandidates(std::make_unique<TempoCandidates>()),
      m_tapTempoClock(std::make_unique<TapTempo>())
{
    setObjectName(QStringLiteral("tavo"));
    setWindowTitle(tr("Malleo"));

    // The order matters. buildDials configures dials that buildControls creates, and buildLayout
    // places widgets from buildControls, finding the rewind button only by its object name.
    buildMenus();
    buildControls();
    buildDials();
    buildLayout();

    QList<QKeySequence> playKeys;
    // Both play keys are translatable. Each gets its own shortcut that toggles playback, and the
    // list is kept for NumberBoxKeys.
    for (const QString &key : { tr(" "), tr("p") }) {
        playKeys << QKeySequence(key);
        auto *shortcut = new QShortcut(playKeys.last(), this);
        connect(shortcut, &QShortcut::activated, this, &Interface::togglePlay);
    }
    auto *boxKeys = new NumberBoxKeys(this, playKeys);
    for (QAbstractSpinBox *box : std::initializer_list<QAbstractSpinBox *>{
             m_bpmFrom, m_bpmTo, m_durTo, m_pitchCents, m_pitchSemis, m_pitchOcts }) {
        boxKeys->watch(box);
    }

    // Queued, so pause runs from the event loop after the processor's signal has returned, not
    // inside it.
    connect(m_processor, &Processor::playEnded, this, &Interface::pause, Qt::QueuedConnection);

    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("General"));
        // The appearance box has only 0 (Day) and 1 (Night), so any other stored value falls back
        // to 0 before setStylesheet sees it.
        int scheme = settings.value(QStringLiteral("last-scheme"), 0).toInt();
        if (scheme < 0 || scheme > 1) scheme = 0;
        settings.endGroup();
        setStylesheet(scheme);
    }

    // The play and loop buttons start out matching the processor's current state rather than their
    // unchecked defaults.
    m_playButton->setChecked(m_processor->isPlaying());
    m_loopButton->setChecked(m_processor->isLooping());

    // Created but not started here, so timerElapsed does not run until the timer is started.
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &Interface::timerElapsed);

    setAcceptDrops(true);

    // Every box and dialog of the window opens centred on it.
    new DialogCentring(this);

    // Connected before checkVersion is called, so a newerVersionFound emitted during the check is
    // not missed.
    m_versionCheck = std::make_unique<Vortel::VersionCheck>(Vortel::VersionCheck::versionFileUrl(),
                                                            QString::fromLatin1(InterfaceDetail::runningVersion));
    connect(m_versionCheck.get(), &Vortel::VersionCheck::newerVersionFound, this,
            &Interface::newerVersionFound);
    m_versionCheck->checkVersion();
}

Interface::~Interface()
{
    // The check's thread is joined before the widgets it could signal go.
    m_versionCheck.reset();
    // When m_helpDialog is null this delete does nothing.
    delete m_helpDialog;
}

void Interface::buildMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));

    m_openAction = new QAction(tr("&Open..."), this);
    m_openAction->setShortcut(QKeySequence::Open);
    connect(m_openAction, &QAction::triggered, this, &Interface::open);
    file->addAction(m_openAction);

    m_saveAction = new QAction(tr("Save &As..."), this);
    m_saveAction->setObjectName(QStringLiteral("save"));
    m_saveAction->setShortcut(QKeySequence::Save);
    // Starts disabled, like m_saveButton, which shares the object name "save".
    m_saveAction->setEnabled(false);
    connect(m_saveAction, &QAction::triggered, this, &Interface::save);
    file->addAction(m_saveAction);

    // The platform's Close keys, and Ctrl+Q, the usual Quit key on Linux.
    auto *quit = new QAction(tr("&Quit"), this);
    // The Close bindings come first. Each Quit binding and Ctrl+Q is then added only if not
    // already listed, so where Quit is already Ctrl+Q it appears once.
    QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Close);
    for (const QKeySequence &key :
         QKeySequence::keyBindings(QKeySequence::Quit) + QList<QKeySequence>{ QKeySequence(Qt::CTRL + Qt::Key_Q) }) {
        if (!quitKeys.contains(key)) quitKeys.append(key);
    }
    quit->setShortcuts(quitKeys);
    // Quit closes the window through QWidget::close, so it goes through the window's normal close
    // handling.
    connect(quit, &QAction::triggered, this, &QWidget::close);
    file->addAction(quit);

    m_helpMenu = menuBar()->addMenu(tr("&Help"));
    // The application name is filled into %1 at run time.
    auto *help = new QAction(tr("%1 &Help").arg(QCoreApplication::applicationName()), this);
    help->setShortcuts(QKeySequence::HelpContents);
    connect(help, &QAction::triggered, this, &Interface::help);
    m_helpMenu->addAction(help);

    auto *about = new QAction(tr("&About %1").arg(QCoreApplication::applicationName()), this);
    connect(about, &QAction::triggered, this, &Interface::about);
    m_helpMenu->addAction(about);
}

void Interface::buildControls()
{
    m_openButton = new QPushButton(tr("Open..."), this);
    m_openButton->setObjectName(QStringLiteral("load"));
    // Open and Save act on press, not on release.
    connect(m_openButton, &QPushButton::pressed, this, &Interface::open);

    m_saveButton = new QPushButton(tr("Save As..."), this);
    m_saveButton->setObjectName(QStringLiteral("save"));
    m_saveButton->setEnabled(false);
    connect(m_saveButton, &QPushButton::pressed, this, &Interface::save);

    m_playProgress = new Vortel::DraggableProgressBar(this);
    m_playProgress->setObjectName(QStringLiteral("playprogress"));
    m_playProgress->setTextVisible(false);
    m_playProgress->setValue(0);
    scaleWidgetFont(m_playProgress);
    // Both a press and each drag step call jumpToProportion, so the play position follows the
    // pointer along the bar.
    connect(m_playProgress, &Vortel::DraggableProgressBar::pressed, this, &Interface::jumpToProportion);
    connect(m_playProgress, &Vortel::DraggableProgressBar::dragged, this, &Interface::jumpToProportion);

    // The rewind button is kept in no member; buildLayout finds it by its object name "rewind".
    auto *rewind = new QPushButton(QIcon(QStringLiteral(":rewind.png")), QString(), this);
    rewind->setObjectName(QStringLiteral("rewind"));
    rewind->setToolTip(tr("Rewind to start"));
    rewind->setIconSize(QSize(22, 22));
    connect(rewind, &QPushButton::pressed, this, &Interface::rewind);

    m_playButton = new QPushButton(this);
    m_playButton->setObjectName(QStringLiteral("play"));
    m_playButton->setToolTip(tr("Play"));
    m_playButton->setCheckable(true);
    m_playButton->setEnabled(false);
    m_playButton->setIconSize(QSize(24, 24));
    connect(m_playButton, &QPushButton::pressed, this, &Interface::togglePlay);
    // The button toggles its own checked state on release, after the press
    // has already toggled playback: show the playing state again.
    connect(m_playButton, &QPushButton::clicked, this, &Interface::showPlayState);

    m_loopButton = new QPushButton(QIcon(QStringLiteral(":loop.png")), QString(), this);
    m_loopButton->setObjectName(QStringLiteral("loop"));
    m_loopButton->setToolTip(tr("Loop"));
    m_loopButton->setCheckable(true);
    m_loopButton->setIconSize(QSize(22, 22));
    connect(m_loopButton, &QPushButton::pressed, this, &Interface::toggleLoop);

    // Only connected here; the range, default and notches are set in buildDials.
    m_speedDial = new Vortel::AlternativeDial(this);
    connect(m_speedDial, &Vortel::AlternativeDial::valueChanged, this, &Interface::speedChange);
    connect(m_speedDial, &Vortel::AlternativeDial::doubleClicked, this, &Interface::speedDoubleClicked);

    m_bpmFrom = new QDoubleSpinBox(this);
    // The source tempo runs from 10 to 600 bpm and the target from 10 to 2400. Both start at 120
    // with one decimal place.
    m_bpmFrom->setRange(10, 600);
    m_bpmFrom->setValue(120);
    m_bpmFrom->setDecimals(1);
    connect(m_bpmFrom, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &Interface::bpmFromChange);

    m_bpmTo = new QDoubleSpinBox(this);
    m_bpmTo->setRange(10, 2400);
    m_bpmTo->setValue(120);
    m_bpmTo->setDecimals(1);
    m_bpmTo->setSuffix(tr(" bpm"));
    connect(m_bpmTo, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &Interface::bpmToChange);

    m_tapTempo = smallFlatButton(":drum-12.png", "taptempo", this);
    m_tapTempo->setToolTip(tr("Tap Tempo: Click here in time with the tempo you want to set"));
    connect(m_tapTempo, &QPushButton::pressed, this, &Interface::tapTempoPressed);

    // Checkable and starting unlocked. Nothing is connected to it here, so only its checked state
    // is used.
    m_bpmLock = smallFlatButton(":lock-black-11x14.png", "bpmLock", this);
    m_bpmLock->setCheckable(true);
    m_bpmLock->setChecked(false);
    m_bpmLock->setToolTip(tr("Lock the target tempo\nwhen changing source tempo\nor loading a new file"));

    m_bpmMenuButton = smallFlatButton(":down.xpm", "bpmMenuButton", this);
    m_bpmMenuButton->setEnabled(false);
    connect(m_bpmMenuButton, &QPushButton::clicked, this, &Interface::bpmMenuButtonClicked);

    // The tempo menu has no parent widget; the unique_ptr owns it and deletes it with the window.
    m_bpmMenu = std::make_unique<QMenu>();
    m_bpmMenu->setObjectName(QStringLiteral("bpmMenu"));

    m_durFrom = new QLineEdit(this);
    m_durFrom->setObjectName(QStringLiteral("durfrom"));
    // The source duration is only shown. The target duration in m_durTo is the editable one, from
    // 0.01 to 9999 seconds with four decimals.
    m_durFrom->setReadOnly(true);

    m_durTo = new QDoubleSpinBox(this);
    m_durTo->setRange(0.01, 9999);
    m_durTo->setDecimals(4);
    m_durTo->setValue(1);
    m_durTo->setSuffix(tr(" sec"));
    connect(m_durTo, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &Interface::durToChange);

    // Pitch is split over three boxes: cents −50..50, semitones −12..12 and octaves −2..2.
    // Together they reach 2 × 12 + 12 = 36 semitones either way.
    m_pitchCents = new QSpinBox(this);
    m_pitchCents->setRange(-50, 50);
    connect(m_pitchCents, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &Interface::pitchCentsSpinChange);

    m_pitchDial = new Vortel::AlternativeDial(this);
    // Steps, not positions: the dial's -12..12 is a window onto -36..36.
    connect(m_pitchDial, &Vortel::AlternativeDial::stepped, this, &Interface::pitchDialStepped);
    connect(m_pitchDial, &Vortel::AlternativeDial::doubleClicked, this,
            &Interface::pitchSemisDoubleClicked);

    m_pitchSemis = new QSpinBox(this);
    m_pitchSemis->setRange(-12, 12);
    connect(m_pitchSemis, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &Interface::pitchSemisSpinChange);

    m_pitchOcts = new QSpinBox(this);
    m_pitchOcts->setRange(-2, 2);
    connect(m_pitchOcts, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &Interface::pitchOctsSpinChange);

    m_formant = new QCheckBox(tr("Formant preserving  "), this);
    m_formant->setChecked(false);
    connect(m_formant, &QCheckBox::toggled, this, &Interface::formantChanged);

    m_crispness = new Vortel::ComboThing(this);
    for (const QString &item : { tr("0. Mushy"), tr("1. Piano"), tr("2. Smooth"), tr("3. Multitimbral"),
                                 tr("4. Two sources"), tr("5. Standard"), tr("6. Percussive") }) {
        m_crispness->addItem(item);
    }
    // Index 5 makes "5. Standard" the starting crispness.
    m_crispness->setCurrentIndex(5);
    connect(m_crispness, &Vortel::ComboThing::activated, this, &Interface::crispOptChanged);

    m_stereo = new Vortel::ComboThing(this);
    m_stereo->addItem(tr("Normal"));
    m_stereo->addItem(tr("Center Focus"));
    m_stereo->setCurrentIndex(0);
    connect(m_stereo, &Vortel::ComboThing::activated, this, &Interface::stereoOptChanged);

    m_appearance = new Vortel::ComboThing(this);
    m_appearance->addItem(tr("Day"));
    m_appearance->addItem(tr("Night"));
    m_appearance->setCurrentIndex(0);
    // The item index goes straight to setStylesheet, so the items must stay in scheme order (0
    // Day, 1 Night). This is the same 0..1 range the constructor accepts from the settings.
    connect(m_appearance, &Vortel::ComboThing::activated, this, &Interface::setStylesheet);

    m_batchButton = new QPushButton(tr("Batch..."), this);
    m_batchButton->setObjectName(QStringLiteral("batch"));
    connect(m_batchButton, &QPushButton::pressed, this, &Interface::batch);

    // Starts hidden; buildLayout puts it in the same grid cell as the drag label.
    m_dragProgress = new QProgressBar(this);
    m_dragProgress->setObjectName(QStringLiteral("dragprogress"));
    scaleWidgetFont(m_dragProgress);
    m_dragProgress->hide();

    m_dragLabel = new Vortel::DragLabel(this);
    m_dragLabel->setObjectName(QStringLiteral("draglabel"));
    m_dragLabel->setText(QString());
    // 16 pixels holds the text at 96 dpi, not at larger fonts.
    m_dragLabel->setFixedHeight(std::max(16, m_dragLabel->fontMetrics().height()));

    m_dragButton = new QPushButton(QIcon(QStringLiteral(":ping-16.png")), QString(), this);
    m_dragButton->setObjectName(QStringLiteral("dragbutton"));
    m_dragButton->setFlat(true);
    m_dragButton->setFixedSize(22, 22);
    m_dragButton->setToolTip(tr("Click to create a file ready\nto drag-and-drop out of this program"));
    m_dragButton->setEnabled(false);
    // Uses clicked, so the drag file is made on release rather than on press.
    connect(m_dragButton, &QPushButton::clicked, this, &Interface::dragClicked);
}

void Interface::buildDials()
{
    // Positions run from 0 to 200, with 100 as the start and the double-click default. The range
    // mapper is given the same 0 to 200 span.
    m_speedDial->setBorderColour(QColor(QStringLiteral("#2a6da4")));
    m_speedDial->setMinimum(0);
    m_speedDial->setMaximum(200);
    m_speedDial->setValue(100);
    m_speedDial->setDefaultValue(100);
    m_speedDial->setSingleStep(1);
    m_speedDial->setPageStep(10);
    m_speedDial->setNotchesVisible(true);
    m_speedDial->setNotchesActive(true);
    // 140 by 165 at the 96-dpi font; larger fonts grow the dial with them.
    m_speedDial->setFixedSizeAtReferenceFont(QSize(140, 165));
    m_speedDial->setRangeMapper(new Vortel::PlaySpeedRangeMapper(0, 200));
    m_speedDial->setTitle(tr("SPEED"));
    const QChar dot(0x00B7);
    QMap<int, QString> speedNotches;
    // The labels use a middle dot as the decimal mark: position 100 reads 1·0, and the ends read
    // 0·2 and 5·0. The same map sets both the major notch positions and their labels.
    speedNotches[0] = QStringLiteral("0") + dot + QStringLiteral("2");
    speedNotches[50] = QStringLiteral("0") + dot + QStringLiteral("5");
    speedNotches[100] = QStringLiteral("1") + dot + QStringLiteral("0");
    speedNotches[150] = QStringLiteral("2") + dot + QStringLiteral("0");
    speedNotches[200] = QStringLiteral("5") + dot + QStringLiteral("0");
    m_speedDial->setMajorNotches(speedNotches);
    m_speedDial->setNotchLabels(speedNotches);

    m_pitchDial->setBorderColour(QColor(QStringLiteral("#2482b1")));
    m_pitchDial->setMinimum(-12);
    m_pitchDial->setMaximum(12);
    m_pitchDial->setValue(0);
    m_pitchDial->setSingleStep(1);
    // A page step of 1 makes a page move one semitone, the same as a single step.
    m_pitchDial->setPageStep(1);
    m_pitchDial->setFixedSizeAtReferenceFont(QSize(140, 165));
    m_pitchDial->setTitle(tr("PITCH"));
    // Labels appear only at the two ends and the centre, while major notches also mark ±5 and ±8.
    m_pitchDial->setNotchLabelPositions({ -12, 0, 12 });
    m_pitchDial->setMajorNotches(std::set<int>{ -12, -8, -5, 0, 5, 8, 12 });
    m_pitchDial->setNotchesVisible(true);
    m_pitchDial->setNotchesActive(true);
}

void Interface::buildLayout()
{
    auto *mainFrame = new QFrame(this);
    mainFrame->setObjectName(QStringLiteral("mainframe"));
    setCentralWidget(mainFrame);
    // The frame grid has five columns, each spanning every row (-1): the picture strip, a 5-pixel
    // bar, the main panel, a 3-pixel bar and the extras panel.
    QGridLayout *frameGrid = gridOn(mainFrame, 0, 0);

    auto *strip = new QLabel(mainFrame);
    strip->setObjectName(QStringLiteral("strip"));
    strip->setPixmap(QPixmap(QStringLiteral(":malleo-h1-vertical.png")));
    strip->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    frameGrid->addWidget(strip, 0, 0, -1, 1, Qt::AlignLeft);

    auto *bar = new QLabel(mainFrame);
    bar->setObjectName(QStringLiteral("bar"));
    bar->setFixedWidth(5);
    frameGrid->addWidget(bar, 0, 1, -1, 1, Qt::AlignLeft);

    auto *mainPanel = new QFrame(mainFrame);
    frameGrid->addWidget(mainPanel, 0, 2, -1, 1);

    m_extrasBar = new QLabel(mainFrame);
    // Shares the object name "bar" with the first bar, so a lookup or style rule by that name
    // matches both.
    m_extrasBar->setObjectName(QStringLiteral("bar"));
    m_extrasBar->setFixedWidth(3);
    frameGrid->addWidget(m_extrasBar, 0, 3, -1, 1, Qt::AlignLeft);

    m_extras = new QFrame(mainFrame);
    frameGrid->addWidget(m_extras, 0, 4, -1, 1);

    // The main panel: dials, transport, progress, open and save.
    QGridLayout *mainGrid = gridOn(mainPanel, 11, 4);
    mainGrid->addWidget(m_speedDial, 1, 0, 1, 6, Qt::AlignCenter);
    mainGrid->addWidget(m_pitchDial, 2, 0, 1, 6, Qt::AlignCenter);
    // Finds the button buildControls made; if its object name changes, this returns null and the
    // button is never placed.
    QPushButton *rewind = findChild<QPushButton *>(QStringLiteral("rewind"));
    mainGrid->addWidget(rewind, 3, 0, 1, 2, Qt::AlignLeft);
    mainGrid->addWidget(m_playButton, 3, 2, 1, 2, Qt::AlignCenter);
    mainGrid->addWidget(m_loopButton, 3, 4, 1, 2, Qt::AlignRight);

    auto *progMore = new QWidget(mainPanel);
    progMore->setObjectName(QStringLiteral("progmore"));
    QGridLayout *progGrid = gridOn(progMore, 0, 4);
    // Column 0 takes the stretch, so the progress bar fills the row and the more button stays at
    // the right.
    progGrid->setColumnStretch(0, 20);
    progGrid->addWidget(m_playProgress, 0, 0, Qt::AlignBottom);
    auto *more = new QPushButton(QIcon(QStringLiteral(":options-12.png")), QString(), progMore);
    more->setObjectName(QStringLiteral("more"));
    more->setToolTip(tr("Show lots more options"));
    more->setCheckable(true);
    more->setChecked(false);
    more->setFlat(true);
    // The more button toggles the extras panel, which starts hidden at the end of this method.
    connect(more, &QPushButton::pressed, this, &Interface::toggleExtras);
    progGrid->addWidget(more, 0, 1, Qt::AlignRight | Qt::AlignBottom);
    mainGrid->addWidget(progMore, 5, 0, 1, 6);

    mainGrid->addWidget(m_openButton, 6, 0, 1, 3);
    mainGrid->addWidget(m_saveButton, 6, 3, 1, 3);

    // The extras panel: speed, pitch, options and drag boxes, and batch.
    QGridLayout *extrasGrid = gridOn(m_extras, 11, 4);

    auto *speedBox = new QGroupBox(m_extras);
    speedBox->setObjectName(QStringLiteral("speedbox"));
    // 150 pixels at 96 dpi; at larger fonts the box takes what its rows need.
    speedBox->setMinimumHeight(150);
    speedBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QGridLayout *speedGrid = gridOn(speedBox, 8, 2);
    // Row 5 lies below the rows in use, so extra height gathers there rather than between rows;
    // the pitch and options boxes do the same with rows 4 and 3.
    speedGrid->setRowStretch(5, 20);
    speedGrid->addWidget(sectionLabel(tr("Tempo: "), speedBox), 0, 0);
    speedGrid->addWidget(connectorLabel(tr(" from"), speedBox), 0, 1, 1, 2);
    speedGrid->addWidget(m_bpmMenuButton, 0, 3);
    speedGrid->addWidget(m_bpmFrom, 0, 4);
    speedGrid->addWidget(m_tapTempo, 0, 5);
    speedGrid->addWidget(connectorLabel(tr(" to "), speedBox), 1, 0, 1, 4);
    speedGrid->addWidget(m_bpmTo, 1, 4);
    speedGrid->addWidget(m_bpmLock, 1, 5);
    speedGrid->addItem(new QSpacerItem(0, 4), 2, 0);
    speedGrid->addWidget(sectionLabel(tr("Duration: "), speedBox), 3, 0, 1, 2);
    speedGrid->addWidget(connectorLabel(tr(" from "), speedBox), 3, 2, 1, 2);
    speedGrid->addWidget(m_durFrom, 3, 4);
    speedGrid->addWidget(connectorLabel(tr(" to "), speedBox), 4, 2, 1, 2);
    speedGrid->addWidget(m_durTo, 4, 4);
    extrasGrid->addWidget(speedBox, 0, 0);

    auto *pitchBox = new QGroupBox(m_extras);
    pitchBox->setObjectName(QStringLiteral("pitchbox"));
    QGridLayout *pitchGrid = gridOn(pitchBox, 8, 2);
    pitchGrid->setRowStretch(4, 20);
    pitchGrid->addWidget(sectionLabel(tr("Pitch change:   "), pitchBox), 0, 0, 1, 2);
    pitchGrid->addWidget(connectorLabel(tr("cents "), pitchBox), 0, 2);
    pitchGrid->addWidget(m_pitchCents, 0, 3);
    pitchGrid->addWidget(connectorLabel(tr("semitones "), pitchBox), 1, 1, 1, 2);
    pitchGrid->addWidget(m_pitchSemis, 1, 3);
    pitchGrid->addWidget(connectorLabel(tr("octaves "), pitchBox), 2, 1, 1, 2);
    pitchGrid->addWidget(m_pitchOcts, 2, 3);
    pitchGrid->addItem(new QSpacerItem(18, 16), 2, 3);
    pitchGrid->addWidget(m_formant, 3, 2, 1, 3, Qt::AlignLeft | Qt::AlignVCenter);
    extrasGrid->addWidget(pitchBox, 1, 0);

    auto *optBox = new QGroupBox(m_extras);
    optBox->setObjectName(QStringLiteral("optbox"));
    QGridLayout *optGrid = gridOn(optBox, 8, 2);
    optGrid->setRowStretch(3, 20);
    optGrid->addWidget(sectionLabel(tr("Crispness: "), optBox), 0, 0);
    optGrid->addWidget(m_crispness, 0, 1);
    optGrid->addWidget(sectionLabel(tr("Stereo focus: "), optBox), 1, 0);
    optGrid->addWidget(m_stereo, 1, 1);
    QLabel *appearanceLabel = sectionLabel(tr("Appearance: "), optBox);
    optGrid->addWidget(appearanceLabel, 2, 0);
    optGrid->addWidget(m_appearance, 2, 1);
    optGrid->addItem(new QSpacerItem(18, 16), 2, 2);
    extrasGrid->addWidget(optBox, 2, 0);
    // Extra height in the extras panel goes to the options box.
    extrasGrid->setRowStretch(2, 20);

    auto *dragBox = new QGroupBox(m_extras);
    dragBox->setObjectName(QStringLiteral("dragbox"));
    QGridLayout *dragGrid = gridOn(dragBox, 8, 2);
    QLabel *dragOutput = sectionLabel(tr("Drag output: "), dragBox);
    // Fixed to the Appearance label's width so the drag box's label column lines up with the
    // options box above it.
    dragOutput->setFixedWidth(appearanceLabel->sizeHint().width());
    dragGrid->addWidget(dragOutput, 0, 0);
    dragGrid->addWidget(m_dragButton, 0, 1);
    dragGrid->addWidget(m_dragLabel, 0, 2, Qt::AlignLeft | Qt::AlignVCenter);
    // The progress bar shares cell 0,2 with the drag label; it was hidden in buildControls, so the
    // label is what shows at first.
    dragGrid->addWidget(m_dragProgress, 0, 2, Qt::AlignLeft | Qt::AlignVCenter);
    extrasGrid->addWidget(dragBox, 3, 0);

    extrasGrid->addWidget(m_batchButton, 4, 0, Qt::AlignRight);

    // Both the extras bar and the extras panel start hidden, so the window opens with the main
    // panel only.
    m_extrasBar->hide();
    m_extras->hide();
}

}
