/*
 * Raises one window on activation through an event filter, whose static pointer also marks that an
 * adjuster exists.
 */
#include "orvane/gui/qt/platform/WindowAdjuster.h"

#include "util/Assert.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace hm {

class WindowAdjuster::Filter : public QObject {
public:
    explicit Filter(QWidget* window) : window_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate && watched == window_)
            window_->raise();
        // False passes the event on, so the window still handles its activation.
        return false;
    }

    // Turns null if the window is destroyed first; the adjuster's destructor then skips removing
    // the filter.
    QPointer<QWidget> window_;
};

WindowAdjuster::Filter* WindowAdjuster::filter_ = nullptr;

WindowAdjuster::WindowAdjuster(QWidget* window)
{
    HM_FATAL_ASSERT(filter_ == nullptr);
    filter_ = new Filter(window);
    window->installEventFilter(filter_);
}

WindowAdjuster::~WindowAdjuster()
{
    if (filter_->window_)
        filter_->window_->removeEventFilter(filter_);
    delete filter_;
    filter_ = nullptr;
}

} // namespace hm
