#pragma once
// Keeps the editor's main window on top of the window stack: whenever the window is
// activated it is raised.  Only on activation: raising on deactivation would cover the
// window the user has just chosen.  At most one adjuster exists in a process (the main
// window makes it when it becomes visible and deletes it in its destructor); a second
// one is a program error and ends the process.
//
// Threads: GUI thread.

class QWidget;

namespace hm {

class WindowAdjuster {
public:
    explicit WindowAdjuster(QWidget* window);
    ~WindowAdjuster();
    WindowAdjuster(const WindowAdjuster&) = delete;
    WindowAdjuster& operator=(const WindowAdjuster&) = delete;

private:
    class Filter;
    // The installed event filter; null while no adjuster exists.
    static Filter* filter_;
};

} // namespace hm
