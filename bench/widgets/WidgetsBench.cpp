// The dial's mouse tracking and painting, and the speed mapper's conversions.
// Widgets run on Qt's offscreen platform unless another one is set.

#include "widgets/AlternativeDial.h"
#include "widgets/PlaySpeedRangeMapper.h"

#include <QApplication>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <set>

namespace {

// Builds the QApplication once per process, on the first call, and never deletes it. argc and argv
// are static because Qt keeps references to them for the application's lifetime.
QApplication &application()
{
    static int argc = 1;
    static char name[] = "bench_widgets";
    static char *argv[] = { name, nullptr };
    // The platform is fixed when the QApplication is constructed, so this must run before the
    // first construction below. Later calls still check it but construct nothing.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

// Dial range 0–200 with default 100, matching the mapper's 0–200.
void makeSpeedDial(Vortel::AlternativeDial &dial)
{
    dial.setMinimum(0);
    dial.setMaximum(200);
    dial.setValue(100);
    dial.setDefaultValue(100);
    dial.setPageStep(10);
    dial.setNotchesVisible(true);
    dial.setNotchesActive(true);
    dial.setFixedSize(140, 165);
    dial.setRangeMapper(new Vortel::PlaySpeedRangeMapper(0, 200));
    dial.setTitle(QStringLiteral("SPEED"));
    dial.setMajorNotches(std::set<int>{ 0, 50, 100, 150, 200 });
}

// Mouse tracking over the speed dial's 21 cached notch regions.
void DialHoverMove(benchmark::State &state)
{
    application();
    Vortel::AlternativeDial dial;
    makeSpeedDial(dial);
    (void)dial.grab();
    int x = 0;
    for (auto _ : state) {
        // x++ % 120 sweeps x from 10 to 129 and wraps every 120 iterations, crossing the notch
        // regions along y = 20.
        const QPointF at(10 + (x++ % 120), 20);
        QMouseEvent move(QEvent::MouseMove, at, at, at, Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&dial, &move);
    }
}
BENCHMARK(DialHoverMove);

// One full paint of the speed dial into an image.
void DialPaint(benchmark::State &state)
{
    application();
    Vortel::AlternativeDial dial;
    makeSpeedDial(dial);
    // Sized after makeSpeedDial, so the image is the dial's fixed 140 × 165 and each render covers
    // the whole widget.
    QImage target(dial.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        dial.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(DialPaint)->Unit(benchmark::kMicrosecond);

void SpeedMapperRoundTrip(benchmark::State &state)
{
    const Vortel::PlaySpeedRangeMapper mapper(0, 200);
    int position = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mapper.valueToPosition(mapper.positionToValue(position)));
        // Wraps at 201 so every position from 0 to 200 inclusive is converted in turn.
        position = (position + 1) % 201;
    }
}
BENCHMARK(SpeedMapperRoundTrip);

}
