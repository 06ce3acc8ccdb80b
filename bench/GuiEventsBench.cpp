// Cost of the application object's event dispatch per event, at the logging level of
// the default settings; paired with Qt's own dispatch of the same events.
#include "Bench.h"
#include "OffscreenApp.h"

#include "orvane/gui/qt/OrvaneApp.h"
#include "util/log/Log.h"

#include <QEvent>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

// Counts the events that reach it, so the bench can check that neither dispatch path dropped one.
class Sink : public QObject {
public:
    long seen = 0;
    bool event(QEvent* e) override
    {
        ++seen;
        return QObject::event(e);
    }
};

int guiEventsBench(const hm::bench::Args& args)
{
    const long n = hm::bench::positiveCount(hm::bench::option(args, "--events", "1000000"), "--events");
    hm::bench::OffscreenApp app;
    Sink sink;
    QEvent event(QEvent::User);

    // Mean time per call over n calls; the loop's own overhead is in both figures.
    const auto nsPerEvent = [&](auto&& dispatch) {
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < n; ++i)
            dispatch();
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / n;
    };
    std::vector<double> ours, qts;
    for (int round = 0; round < 5; ++round) {
        // sendEvent goes through the application's virtual notify; the qualified call below
        // bypasses an override and runs Qt's own. Alternating them spreads passing load over both.
        ours.push_back(nsPerEvent([&] { QCoreApplication::sendEvent(&sink, &event); }));
        qts.push_back(nsPerEvent([&] { (*app).QApplication::notify(&sink, &event); }));
    }
    hm::bench::print("notify_ns", hm::bench::median(ours), "ns/event");
    hm::bench::print("qt_notify_ns", hm::bench::median(qts), "ns/event");
    // Five rounds of two loops: with --events 1000 the sink must have seen 10000, otherwise the
    // run returns 1.
    return sink.seen == 10 * n ? 0 : 1;
}

const hm::bench::Register reg("gui-events", guiEventsBench);

} // namespace
