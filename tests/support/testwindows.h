#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Acts on the modal windows of type T (a dialog shown with exec(), which does not return until it
// is closed) from a test: while a watcher lives, it looks every 20 ms for such a window and runs
// `act` on each one it finds, which must close it. count() tells how many were found.
template<class T> class ModalWatcher
{
public:
    explicit ModalWatcher(std::function<void(T &)> act)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this, act = std::move(act)] {
            auto *window = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!window || window == m_current)
                return;
            ++m_count;
            m_current = window;
            act(*window);
            m_current = nullptr;
        });
        m_timer.start();
    }
    int count() const { return m_count; }

private:
    QTimer m_timer;
    int m_count = 0;
    T *m_current = nullptr; // the window `act` is busy with (it may open further windows)
};

// Runs `act` once, on the next modal window of type T, as soon as one is open.
template<class T> void whenModal(std::function<void(T &)> act)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act = std::move(act)] {
        if (auto *window = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(*window);
        }
    });
    timer->start();
}
