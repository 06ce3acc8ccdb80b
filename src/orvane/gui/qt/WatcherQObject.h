#pragma once
// The signals through which a TaskWatcher reports to its window.  Lives on the GUI
// thread; the window connects to it with queued connections, so its slots run there
// whatever thread emitted.  Each task signal carries the job's watcher context (its
// glue).

#include <QObject>

namespace hm {

struct WatcherQObject : public QObject {
    Q_OBJECT

signals:
    void engineTaskStarted(QObject* glue);
    void engineTaskDone(QObject* glue);
    void engineTaskCancelled(QObject* glue);
    void engineQueueEmptied();
};

} // namespace hm
